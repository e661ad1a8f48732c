// Interface RasterOp: bit-block transfer, pattern tiles, character painting and sample
// packing on MSB-first bitmaps. Exported piecewise by four modules; slot 5 stays unbound.
#pragma once

#include "runtime/iface.h"

namespace RasterOp {

// Names one bit of memory: the word that holds it and its number there (0 = MSB).
// Passed by address; an operation may use the record as its working cursor.
struct BitLocation {
  Word word;
  Word bit;
};

inline constexpr tavro::Interface kInterface{"RasterOp", 8};

// The procedures of the two tables, indexed by raster function (0..7). Line pitches count
// bits.
using ForwardProc = void(BitLocation* dst, BitLocation* src, uint32_t dstBitsPerLine,
                         uint32_t srcBitsPerLine, uint32_t height, uint32_t width);
using TileProc = void(BitLocation* dst, const void* pattern, uint32_t dstBitsPerLine,
                      uint32_t patternStart, uint32_t patternHeight, uint32_t height,
                      uint32_t width);

// A BitLocation argument is one address word that counts as the two words of the record.
inline constexpr tavro::ProcSlot<void(const BitLocation* dst, const uint32_t* samples,
                                      uint32_t bitsPerSample, uint32_t count)>
    Pack{.index = 0, .argumentBytes = 20};
inline constexpr tavro::ProcSlot<void(uint32_t* samples, const BitLocation* src,
                                      uint32_t bitsPerSample, uint32_t count)>
    Unpack{.index = 1, .argumentBytes = 20};
inline constexpr tavro::ProcSlot<void(void* dst, int32_t count, uint32_t value)> FillWords{2};
// Variables: 8 procedure values (descriptor addresses) each, by raster function.
inline constexpr tavro::VarSlot<Word> TileTable{3};
inline constexpr tavro::VarSlot<Word> ForwardTable{4};
// Slot 5 stays unbound. Character painting; the line pitch counts bytes.
inline constexpr tavro::ProcSlot<void(const void* glyph, void* dst, uint32_t bit, uint32_t width,
                                      int32_t dstBytesPerLine, int32_t height)>
    OrBlt{6};
inline constexpr tavro::ProcSlot<void(const void* glyph, void* dst, uint32_t bit, uint32_t width,
                                      int32_t dstBytesPerLine, int32_t height)>
    AndCBlt{7};

// Forward transfer with function f (0..7) through the exported table.
inline void Forward(const InterfaceRecord* r, unsigned f, BitLocation* dst, BitLocation* src,
                    uint32_t dstBitsPerLine, uint32_t srcBitsPerLine, uint32_t height,
                    uint32_t width) {
  tavro::CallAs<ForwardProc>(tavro::As<const ProcDescriptor*>(ForwardTable(r)[f]), dst, src,
                             dstBitsPerLine, srcBitsPerLine, height, width);
}
// Pattern tile with function f (0..7) through the exported table.
inline void Tile(const InterfaceRecord* r, unsigned f, BitLocation* dst, const void* pattern,
                 uint32_t dstBitsPerLine, uint32_t patternStart, uint32_t patternHeight,
                 uint32_t height, uint32_t width) {
  tavro::CallAs<TileProc>(tavro::As<const ProcDescriptor*>(TileTable(r)[f]), dst, pattern,
                          dstBitsPerLine, patternStart, patternHeight, height, width);
}

}  // namespace RasterOp
