// Interface BlockRotate: quarter turns of 32 x 32 bit blocks. Each procedure returns a
// nonzero word exactly when the block held a one-bit.
#pragma once

#include "runtime/iface.h"

namespace BlockRotate {

inline constexpr tavro::Interface kInterface{"BlockRotate", 3};

// Line pitches count bytes.
inline constexpr tavro::ProcSlot<uint32_t(const void* src, int32_t srcBytesPerLine, void* dst,
                                          int32_t dstBytesPerLine)>
    RotateLeft{0};
inline constexpr tavro::ProcSlot<uint32_t(const void* src, int32_t srcBytesPerLine, void* dst,
                                          int32_t dstBytesPerLine)>
    RotateRight{1};
// Only the low two bits of q count.
inline constexpr tavro::ProcSlot<uint32_t(const void* src, Word q, int32_t srcBytesPerLine,
                                          void* dst, int32_t dstBytesPerLine)>
    Rotate8x32{2};

}  // namespace BlockRotate
