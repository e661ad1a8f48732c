// Ieee: exported inside the floating-point package only. Three slots are filled, each with
// a procedure that refuses with RuntimeError.UnnamedError; the others stay unbound.
#pragma once

#include "runtime/iface.h"

namespace Ieee {
inline constexpr tavro::Interface kInterface{"Ieee", 31};

inline constexpr tavro::ProcSlot<void(Word* out, float x)> Unpack{
    .index = 7, .resultBytes = 12, .argumentBytes = 4, .parameterCount = 1};
inline constexpr tavro::ProcSlot<Word(Word x)> Pack{8};
// A 12-byte argument passed by address; a 16-byte result through an address passed first.
inline constexpr tavro::ProcSlot<void(Word* out, const Word* x)> CVExtended{
    .index = 26, .resultBytes = 16, .argumentBytes = 12, .parameterCount = 1};
}  // namespace Ieee
