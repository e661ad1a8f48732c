// Checksum: the 16-bit ones'-complement add-and-rotate checksum over 16-bit words.
#pragma once

#include "runtime/iface.h"

namespace Checksum {
inline constexpr tavro::Interface kInterface{"Checksum", 3};

// The checksum, from c, of the count big-endian 16-bit words at base + 2 x i for i from
// first on.
inline constexpr tavro::ProcSlot<uint16_t(uint16_t c, Word count, const void* base, Word first)>
    ComputeChecksum{0};
}  // namespace Checksum
