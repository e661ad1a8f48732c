// ZTN: this host's network address, taken from the processor identifier.
#pragma once

#include "runtime/interfaces/ProcessorFace.h"

namespace ZTN {
inline constexpr tavro::Interface kInterface{"ZTN", 2};

using Host = ProcessorFace::ProcessorID;  // eight bytes

// A copy of ProcessorFace's processor identifier.
inline constexpr tavro::ProcSlot<void(Host* out)> GetThisHost{
    .index = 0, .resultBytes = 8, .argumentBytes = 0, .parameterCount = 0};
// The lowest bit of the host's first byte.
inline constexpr tavro::ProcSlot<bool(const Host* host)> IsMulticastHost{
    .index = 1, .resultBytes = 4, .argumentBytes = 8, .parameterCount = 1};
}  // namespace ZTN
