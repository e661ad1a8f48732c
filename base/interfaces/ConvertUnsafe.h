// ConvertUnsafe: conversions between raw string records and TEXTs or ropes. Only the
// slots callers in the tree use so far.
#pragma once

#include "runtime/iface.h"

namespace ConvertUnsafe {
inline constexpr tavro::Interface kInterface{"ConvertUnsafe", 8};

// A new TEXT / flat rope with the characters of the string record at `from`.
inline constexpr tavro::ProcSlot<Word(Word from)> ToRefText{4};
inline constexpr tavro::ProcSlot<Word(Word from)> ToRope{5};
}  // namespace ConvertUnsafe
