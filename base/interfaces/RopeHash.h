// RopeHash: the 16-bit hash of a text or a rope range: the ones'-complement add-and-rotate
// checksum of the characters taken as big-endian 16-bit words, from a seed (callers in the
// system pass 31415). Hashing no characters gives the seed back.
#pragma once

#include "base/interfaces/Rope.h"

namespace RopeHash {

inline constexpr tavro::Interface kInterface{"RopeHash", 2};
constexpr uint32_t kSeed = 31415;

inline constexpr tavro::ProcSlot<uint32_t(TEXT t, uint32_t seed)> FromRefText{0};
inline constexpr tavro::ProcSlot<uint32_t(ROPE rope, bool caseMatters, int32_t start,
                                          int32_t len, uint32_t seed)>
    FromRope{1};

}  // namespace RopeHash
