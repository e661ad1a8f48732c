// ConvertUnsafe: conversions between ropes and TEXTs and raw string records reached by a
// plain address (the layout of TEXT, not a collected object: how generated code lays out
// its literals). Every character access is checked against the capacity (maxLength) of
// the record or text it reads or writes.
#pragma once

#include "base/interfaces/Rope.h"

namespace ConvertUnsafe {

inline constexpr tavro::Interface kInterface{"ConvertUnsafe", 8};

using StringRecord = TextRec*;

// The characters base.text[offset, offset + length); three words, passed by address.
struct SubString {
  const TextRec* base;
  intptr_t offset;
  intptr_t length;
};

inline constexpr tavro::ProcSlot<void(StringRecord to, TEXT from)> AppendRefText{0};
inline constexpr tavro::ProcSlot<void(StringRecord to, ROPE from)> AppendRope{1};
inline constexpr tavro::ProcSlot<void(StringRecord to, const SubString* from)> AppendSubString{
    .index = 2, .argumentBytes = 16, .parameterCount = 2};
inline constexpr tavro::ProcSlot<void(TEXT to, const SubString* from)> AppendSubStringToRefText{
    .index = 3, .argumentBytes = 16, .parameterCount = 2};
inline constexpr tavro::ProcSlot<TEXT(const TextRec* from)> ToRefText{4};
inline constexpr tavro::ProcSlot<ROPE(const TextRec* from)> ToRope{5};
inline constexpr tavro::ProcSlot<ROPE(const SubString* from)> SubStringToRope{
    .index = 6, .argumentBytes = 12, .parameterCount = 1};
inline constexpr tavro::ProcSlot<bool(const SubString* s1, const SubString* s2, bool caseMatters)>
    EqualSubStrings{.index = 7, .argumentBytes = 28, .parameterCount = 3};

}  // namespace ConvertUnsafe
