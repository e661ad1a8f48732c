// AtomPrivate: atoms made from raw text records {length, maxLength, characters}, as REF
// literals and the processor face make them. The record is copied, never kept.
#pragma once

#include "base/interfaces/Atom.h"

namespace AtomPrivate {

inline constexpr tavro::Interface kInterface{"AtomPrivate", 2};

inline constexpr tavro::ProcSlot<ATOM(const TextRec* text)> UnsafeMakeAtom{0};
inline constexpr tavro::ProcSlot<ATOM(const TextRec* s)> UnsafeMakeAtomFromString{1};

}  // namespace AtomPrivate
