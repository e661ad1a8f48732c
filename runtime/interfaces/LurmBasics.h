// LurmBasics: the block moves and field operations compiled code calls, as an interface.
// Counts of words are 32-bit words; bit offsets may be negative (see LurmBasicsImpl).
#pragma once

#include "runtime/iface.h"

namespace LurmBasics {
// The interface has thirteen procedure slots, indices 0 to 12, each declared below.
inline constexpr tavro::Interface kInterface{"LurmBasics", 13};

inline constexpr tavro::ProcSlot<void(void* dst, const void* src, Word count)> MoveWords{0};
// Takes the same arguments as MoveWords.
inline constexpr tavro::ProcSlot<void(void* dst, const void* src, Word count)>
    MoveWordsDisjoint{1};
// Returns a word result for the two blocks of count words.
inline constexpr tavro::ProcSlot<Word(const void* a, const void* b, Word count)> EqualWords{2};
// Byte counterparts of the word moves, with the same argument shapes.
inline constexpr tavro::ProcSlot<void(void* dst, const void* src, Word count)> MoveBytes{3};
inline constexpr tavro::ProcSlot<void(void* dst, const void* src, Word count)>
    MoveBytesDisjoint{4};
// Field operations address a field by a base pointer, a bit offset and a bit count.
inline constexpr tavro::ProcSlot<Word(const void* base, Word bit, Word count)> ExtractField{5};
inline constexpr tavro::ProcSlot<void(void* base, Word bit, Word count, Word value)>
    DepositField{6};
// Source and destination each have their own bit offset, and one count applies to both.
inline constexpr tavro::ProcSlot<void(void* dst, Word dstBit, const void* src, Word srcBit,
                                      Word count)>
    MoveField{7};
inline constexpr tavro::ProcSlot<Word(const void* a, Word aBit, const void* b, Word bBit,
                                      Word count)>
    EqualFields{8};
// Writes value into times consecutive fields of bitCount bits each, starting at dstBit.
inline constexpr tavro::ProcSlot<void(void* dst, Word dstBit, Word bitCount, Word times,
                                      Word value)>
    FillFields{9};
// Like FillFields, but the repeated value is a field read at srcBit in src.
inline constexpr tavro::ProcSlot<void(void* dst, Word dstBit, const void* src, Word srcBit,
                                      Word bitCount, Word times)>
    FillLongFields{10};
inline constexpr tavro::ProcSlot<void(void* dst, Word count, Word value)> FillWords{11};
// Repeats an item of wordsPerItem words, times over.
inline constexpr tavro::ProcSlot<void(void* dst, const void* item, Word wordsPerItem,
                                      Word times)>
    FillLongWords{12};
}  // namespace LurmBasics
