// AtomPrivate: making atoms from raw text records. Only the slots callers in the tree use
// so far.
#pragma once

#include "runtime/iface.h"

namespace AtomPrivate {
inline constexpr tavro::Interface kInterface{"AtomPrivate", 2};

// The interned atom with the characters of the string record at `from`.
inline constexpr tavro::ProcSlot<Word(Word from)> UnsafeMakeAtomFromString{1};
}  // namespace AtomPrivate
