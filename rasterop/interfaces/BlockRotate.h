// Interface BlockRotate: quarter turns of 32 x 32 bit blocks. Each procedure returns a
// nonzero word exactly when the block held a one-bit.
#pragma once

#include "runtime/iface.h"

namespace BlockRotate {

constexpr Word kSlots = 3;
constexpr Word kRotateLeft = 0;
constexpr Word kRotateRight = 1;
constexpr Word kRotate8x32 = 2;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("BlockRotate"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline uint32_t RotateLeft(const InterfaceRecord* r, const void* src, int32_t srcBytesPerLine,
                           void* dst, int32_t dstBytesPerLine) {
  return uint32_t(tavro::CallSlot(r, kRotateLeft, src, Word(uint32_t(srcBytesPerLine)), dst,
                                  Word(uint32_t(dstBytesPerLine))));
}
inline uint32_t RotateRight(const InterfaceRecord* r, const void* src, int32_t srcBytesPerLine,
                            void* dst, int32_t dstBytesPerLine) {
  return uint32_t(tavro::CallSlot(r, kRotateRight, src, Word(uint32_t(srcBytesPerLine)), dst,
                                  Word(uint32_t(dstBytesPerLine))));
}
inline uint32_t Rotate8x32(const InterfaceRecord* r, const void* src, Word q,
                           int32_t srcBytesPerLine, void* dst, int32_t dstBytesPerLine) {
  return uint32_t(tavro::CallSlot(r, kRotate8x32, src, q, Word(uint32_t(srcBytesPerLine)), dst,
                                  Word(uint32_t(dstBytesPerLine))));
}

}  // namespace BlockRotate
