// Rope: the system's immutable strings. Only the slots callers in the tree use so far;
// a ROPE travels as its word.
#pragma once

#include "runtime/iface.h"

namespace Rope {
inline constexpr tavro::Interface kInterface{"Rope", 43};

inline constexpr tavro::ProcSlot<Word(Word r1, Word r2, Word r3, Word r4, Word r5)> Cat{1};
inline constexpr tavro::ProcSlot<Word(Word base, Word rest)> Concat{2};
inline constexpr tavro::ProcSlot<Word(Word c)> FromChar{33};
}  // namespace Rope
