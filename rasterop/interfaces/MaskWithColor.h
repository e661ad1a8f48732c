// Interface MaskWithColor: painting a colour through a one-bit mask or along runs, and
// encoding masks as runs.
#pragma once

#include "runtime/iface.h"

namespace MaskWithColor {

// Short runs: a native count N, then N run bytes starting at byte offset 4.
// Run byte: (length - 1) * 4 + paint * 2 + endOfLine, length 1..64.
struct RunSequence {
  uint32_t count;
  uint8_t runs[4];  // really `count` bytes
};
// Long runs: a native count N, then N native words start*65536 + endOfLine*32768 + length.
struct LongRunSequence {
  uint32_t count;
  uint32_t runs[1];  // really `count` words
};

constexpr Word kSlots = 7;
constexpr Word kMakeColorWord = 0;
constexpr Word kStoreWithColorMask = 1;
constexpr Word kStoreWithColorRuns = 2;
constexpr Word kStoreWithLongColorRuns = 3;
constexpr Word kRunCountMismatch = 4;  // ERROR variable
constexpr Word kMaskToRun = 5;
constexpr Word kMaskToLongRun = 6;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("MaskWithColor"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline uint32_t MakeColorWord(const InterfaceRecord* r, uint32_t value, Word lgBitsPerPixel) {
  return uint32_t(tavro::CallSlot(r, kMakeColorWord, Word(value), lgBitsPerPixel));
}
inline void StoreWithColorMask(const InterfaceRecord* r, const void* mask, Word maskBit,
                               int32_t maskWordsPerLine, void* dst, Word dstPixel,
                               int32_t dstWordsPerLine, Word height, Word width,
                               Word lgBitsPerPixel, uint32_t colorWord) {
  tavro::CallSlot(r, kStoreWithColorMask, mask, maskBit, Word(uint32_t(maskWordsPerLine)), dst,
                  dstPixel, Word(uint32_t(dstWordsPerLine)), height, width, lgBitsPerPixel,
                  Word(colorWord));
}
inline void StoreWithColorRuns(const InterfaceRecord* r, const RunSequence* runs, void* dst,
                               Word startPixel, int32_t dstWordsPerLine, Word lgBitsPerPixel,
                               uint32_t colorWord) {
  tavro::CallSlot(r, kStoreWithColorRuns, runs, dst, startPixel,
                  Word(uint32_t(dstWordsPerLine)), lgBitsPerPixel, Word(colorWord));
}
inline void StoreWithLongColorRuns(const InterfaceRecord* r, const LongRunSequence* runs,
                                   void* dst, Word startPixel, int32_t dstWordsPerLine,
                                   Word lgBitsPerPixel, uint32_t colorWord) {
  tavro::CallSlot(r, kStoreWithLongColorRuns, runs, dst, startPixel,
                  Word(uint32_t(dstWordsPerLine)), lgBitsPerPixel, Word(colorWord));
}
// The identity of the RunCountMismatch ERROR.
inline SignalId RunCountMismatch(const InterfaceRecord* r) { return r->slots[kRunCountMismatch]; }
inline uint32_t MaskToRun(const InterfaceRecord* r, RunSequence* runs, const void* mask,
                          Word maskBit, int32_t maskWordsPerLine, Word height, Word width) {
  return uint32_t(tavro::CallSlot(r, kMaskToRun, runs, mask, maskBit,
                                  Word(uint32_t(maskWordsPerLine)), height, width));
}
inline uint32_t MaskToLongRun(const InterfaceRecord* r, LongRunSequence* runs,
                              const void* mask, Word maskBit, int32_t maskWordsPerLine,
                              Word height, Word width) {
  return uint32_t(tavro::CallSlot(r, kMaskToLongRun, runs, mask, maskBit,
                                  Word(uint32_t(maskWordsPerLine)), height, width));
}

}  // namespace MaskWithColor
