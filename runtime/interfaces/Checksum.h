// Checksum: the 16-bit ones'-complement add-and-rotate checksum over 16-bit words.
#pragma once

#include "runtime/iface.h"

namespace Checksum {
constexpr Word kSlots = 3;
constexpr Word kComputeChecksum = 0;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("Checksum"), 0);
  return KR_GetTypeIndexS(t.get());
}

// The checksum, from c, of the count big-endian 16-bit words at base + 2 x i for i from
// first on.
inline uint16_t ComputeChecksum(const InterfaceRecord* r, Word c, Word count,
                                const void* base, Word first) {
  return uint16_t(tavro::CallSlot(r, kComputeChecksum, c, count, base, first));
}
}  // namespace Checksum
