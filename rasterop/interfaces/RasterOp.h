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

constexpr Word kSlots = 8;
constexpr Word kPack = 0;
constexpr Word kUnpack = 1;
constexpr Word kFillWords = 2;
constexpr Word kTileTable = 3;     // variable: 8 tile procedures by raster function
constexpr Word kForwardTable = 4;  // variable: 8 forward procedures by raster function
constexpr Word kOrBlt = 6;
constexpr Word kAndCBlt = 7;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("RasterOp"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline void Pack(const InterfaceRecord* r, BitLocation* dst, const uint32_t* samples,
                 Word bitsPerSample, Word count) {
  tavro::CallSlot(r, kPack, dst, samples, bitsPerSample, count);
}
inline void Unpack(const InterfaceRecord* r, uint32_t* samples, BitLocation* src,
                   Word bitsPerSample, Word count) {
  tavro::CallSlot(r, kUnpack, samples, src, bitsPerSample, count);
}
inline void FillWords(const InterfaceRecord* r, void* dst, int32_t count, uint32_t value) {
  tavro::CallSlot(r, kFillWords, dst, Word(uint32_t(count)), Word(value));
}
inline void OrBlt(const InterfaceRecord* r, const void* glyph, void* dst, Word bit,
                  Word width, int32_t dstBytesPerLine, int32_t height) {
  tavro::CallSlot(r, kOrBlt, glyph, dst, bit, width, Word(uint32_t(dstBytesPerLine)),
                  Word(uint32_t(height)));
}
inline void AndCBlt(const InterfaceRecord* r, const void* glyph, void* dst, Word bit,
                    Word width, int32_t dstBytesPerLine, int32_t height) {
  tavro::CallSlot(r, kAndCBlt, glyph, dst, bit, width, Word(uint32_t(dstBytesPerLine)),
                  Word(uint32_t(height)));
}

// The two procedure tables, each 8 descriptor addresses indexed by raster function.
inline const Word* ForwardTable(const InterfaceRecord* r) {
  return tavro::SlotVar<Word>(r, kForwardTable);
}
inline const Word* TileTable(const InterfaceRecord* r) {
  return tavro::SlotVar<Word>(r, kTileTable);
}

// Forward transfer with function f (0..7) through the exported table.
inline void Forward(const InterfaceRecord* r, unsigned f, BitLocation* dst, BitLocation* src,
                    uint32_t dstBitsPerLine, uint32_t srcBitsPerLine, uint32_t height,
                    uint32_t width) {
  tavro::CallDesc(reinterpret_cast<const ProcDescriptor*>(ForwardTable(r)[f]), dst, src,
                  Word(dstBitsPerLine), Word(srcBitsPerLine), Word(height), Word(width));
}
// Pattern tile with function f (0..7) through the exported table.
inline void Tile(const InterfaceRecord* r, unsigned f, BitLocation* dst, const void* pattern,
                 uint32_t dstBitsPerLine, uint32_t patternStart, uint32_t patternHeight,
                 uint32_t height, uint32_t width) {
  tavro::CallDesc(reinterpret_cast<const ProcDescriptor*>(TileTable(r)[f]), dst, pattern,
                  Word(dstBitsPerLine), Word(patternStart), Word(patternHeight), Word(height),
                  Word(width));
}

}  // namespace RasterOp
