// UXStrings: conversions between the environment's strings (ROPE, REF TEXT) and the host's
// NUL-terminated byte strings, and a small pool of scratch buffers for short-lived ones.
#pragma once

#include "base/interfaces/Rope.h"

namespace UXStrings {

inline constexpr tavro::Interface kInterface{"UXStrings", 9};

// Raised with one argument word, 0, when a pooled buffer written after its release is
// handed out again.
inline constexpr tavro::ErrorSlot ScratchInUse{0};
// A new string with the characters of a ROPE or REF TEXT and a 0 byte; NIL gives "".
inline constexpr tavro::ProcSlot<char*(ROPE r)> Create{1};
// A new zeroed buffer of n + 1 bytes rounded up to a multiple of 4.
inline constexpr tavro::ProcSlot<char*(int32_t n)> CreateSpace{2};
// The characters before the first 0 byte, at most `max` of them; none gives NIL.
inline constexpr tavro::ProcSlot<ROPE(const char* s, int32_t max)> ToRope{3};
// The address of a TEXT's characters, no copy.
inline constexpr tavro::ProcSlot<char*(TEXT t)> ViewRefText{4};
// As Create, into a scratch buffer.
inline constexpr tavro::ProcSlot<char*(ROPE r)> CreateScratch{5};
// A buffer of at least n + 1 bytes from the pool, or a new one.
inline constexpr tavro::ProcSlot<char*(int32_t n)> ObtainScratch{6};
inline constexpr tavro::ProcSlot<void(char* buffer)> ReleaseScratch{7};
// The characters and a 0 byte into dest; NIL writes only the 0 byte.
inline constexpr tavro::ProcSlot<void(ROPE r, char* dest)> CopyRefToString{8};

}  // namespace UXStrings
