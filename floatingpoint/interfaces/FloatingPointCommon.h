// FloatingPointCommon: the package's shared error and the (minimal) floating-point
// environment: the supported exceptions and sticky flags that are always empty.
#pragma once

#include "runtime/iface.h"

namespace FloatingPointCommon {
inline constexpr tavro::Interface kInterface{"FloatingPointCommon", 5};

// ERROR with one argument word, the code.
inline constexpr tavro::ErrorSlot FloatError{0};
struct FloatErrorArgs {
  Word code;
};
constexpr Word kDomainError = 0;   // an elementary function outside its domain
constexpr Word kOutOfIntRange = 5;  // a conversion outside INT, or a limit below 1

// Exception-flag sets: one word; 0x20, 0x10 and 0x08 are the exceptions the package knows.
inline constexpr tavro::ProcSlot<Word()> SupportedExceptionErrors{1};
inline constexpr tavro::ProcSlot<Word()> SupportedStickyFlags{2};
inline constexpr tavro::ProcSlot<Word()> GetStickyFlags{3};
inline constexpr tavro::ProcSlot<Word(Word newFlags)> SetStickyFlags{4};
}  // namespace FloatingPointCommon

namespace FloatingPointPrivate {
inline constexpr tavro::Interface kInterface{"FloatingPointPrivate", 2};
inline constexpr tavro::VarSlot<Word> State{0};
inline constexpr tavro::ProcSlot<Word(Word newState)> SetState{1};
}  // namespace FloatingPointPrivate
