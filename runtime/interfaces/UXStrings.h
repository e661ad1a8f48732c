// UXStrings: conversions between ropes and NUL-terminated byte strings. Only the slots the
// runtime calls so far.
#pragma once

#include "runtime/iface.h"

namespace UXStrings {
inline constexpr tavro::Interface kInterface{"UXStrings", 9};

// A new NUL-terminated copy of a ROPE or REF TEXT.
inline constexpr tavro::ProcSlot<const char*(Word rope)> Create{1};
// The characters before the first 0 byte, at most `max` of them, as a ROPE.
inline constexpr tavro::ProcSlot<Word(const char* s, Word max)> ToRope{3};
}  // namespace UXStrings
