// Random: streams of pseudo-random integers from a subtractive generator with 55 words of
// state, each with its own range, seed and lock; NIL names the default stream.
#pragma once

#include "runtime/iface.h"

namespace Random {
inline constexpr tavro::Interface kInterface{"Random", 4};

// What a stream REF points at; only the seed is for clients to read.
struct StreamRep {
  Word seed;  // the 32-bit seed actually used
  void* state;
};

// A stream of values in [0, range) (range 0 or less: [0, 2^31)), from seed (0: the
// default seed; negative: a seed from the clock).
inline constexpr tavro::ProcSlot<StreamRep*(int32_t range, int32_t seed)> Create{0};
inline constexpr tavro::ProcSlot<int32_t(StreamRep* stream)> NextInt{1};
// A value in [min, max], every one equally likely.
inline constexpr tavro::ProcSlot<int32_t(StreamRep* stream, int32_t min, int32_t max)>
    ChooseInt{2};
inline constexpr tavro::ErrorSlot BadRange{3};  // ERROR, no arguments
}  // namespace Random
