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

inline constexpr tavro::Interface kInterface{"MaskWithColor", 7};

// Line pitches count 32-bit words.
inline constexpr tavro::ProcSlot<uint32_t(uint32_t value, uint32_t lgBitsPerPixel)>
    MakeColorWord{0};
inline constexpr tavro::ProcSlot<void(const void* mask, uint32_t maskBit,
                                      int32_t maskWordsPerLine, void* dst, uint32_t dstPixel,
                                      int32_t dstWordsPerLine, uint32_t height, uint32_t width,
                                      uint32_t lgBitsPerPixel, uint32_t colorWord)>
    StoreWithColorMask{1};
inline constexpr tavro::ProcSlot<void(const RunSequence* runs, void* dst, uint32_t startPixel,
                                      int32_t dstWordsPerLine, uint32_t lgBitsPerPixel,
                                      uint32_t colorWord)>
    StoreWithColorRuns{2};
inline constexpr tavro::ProcSlot<void(const LongRunSequence* runs, void* dst,
                                      uint32_t startPixel, int32_t dstWordsPerLine,
                                      uint32_t lgBitsPerPixel, uint32_t colorWord)>
    StoreWithLongColorRuns{3};
inline constexpr tavro::ErrorSlot RunCountMismatch{4};  // ERROR, no arguments
inline constexpr tavro::ProcSlot<uint32_t(RunSequence* runs, const void* mask, uint32_t maskBit,
                                          int32_t maskWordsPerLine, uint32_t height,
                                          uint32_t width)>
    MaskToRun{5};
inline constexpr tavro::ProcSlot<uint32_t(LongRunSequence* runs, const void* mask,
                                          uint32_t maskBit, int32_t maskWordsPerLine,
                                          uint32_t height, uint32_t width)>
    MaskToLongRun{6};

}  // namespace MaskWithColor
