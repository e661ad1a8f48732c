// RasterOpCharBltImpl: painting character glyphs (OR, AND NOT) and filling words.
#include "rasterop/raster.h"
#include "runtime/unit.h"

namespace tavro::raster {
namespace {

template <bool kOr>
inline void Apply(uint8_t* p, uint32_t v) {
  // The OR form sets the glyph's bits in the destination word; the other form clears them (AND
  // NOT).
  if constexpr (kOr)
    St(p, Ld(p) | v);
  else
    St(p, Ld(p) & ~v);
}

// Glyph lines are ceil(width/32) whole words each, packed one after the other; line k of
// the destination starts at bit `bit` of the word dst + k * dstBytesPerLine.
template <bool kOr>
void Blt(const void* glyph, void* dst, uint32_t bit, uint32_t width, int32_t dstBytesPerLine,
         int32_t height) {
  // Zero width or a non-positive height paints nothing. Otherwise d moves to the word holding the
  // first bit, and bit becomes 0..31.
  if (height <= 0 || width == 0) return;
  const uint8_t* g = static_cast<const uint8_t*>(glyph);
  uint8_t* d = static_cast<uint8_t*>(dst) + (bit >> 5) * 4;
  bit &= 31;
  const ptrdiff_t pitch = dstBytesPerLine;
  int32_t h = height;
  if (width <= 32) {
    if (bit + width <= 32) {
      // A glyph line that fits one destination word uses one 4-byte glyph word per line, four
      // lines per iteration.
      for (; h >= 4; h -= 4, g += 16, d += 4 * pitch) {
        Apply<kOr>(d, Ld(g) >> bit);
        Apply<kOr>(d + pitch, Ld(g + 4) >> bit);
        Apply<kOr>(d + 2 * pitch, Ld(g + 8) >> bit);
        Apply<kOr>(d + 3 * pitch, Ld(g + 12) >> bit);
      }
      for (; h > 0; h--, g += 4, d += pitch) Apply<kOr>(d, Ld(g) >> bit);
    } else {
      // The line straddles two words: the high part goes into d, and the bits shifted out land at
      // the top of d + 4.
      const uint32_t back = 32 - bit;  // bit > 0 here
      for (; h > 0; h--, g += 4, d += pitch) {
        const uint32_t v = Ld(g);
        Apply<kOr>(d, v >> bit);
        Apply<kOr>(d + 4, v << back);
      }
    }
    return;
  }
  // Wide glyphs have gw glyph words per line and touch nd destination words. Example: bit 28 and
  // width 40 give gw 2 and nd 3; the third step reads no glyph word and writes only the carry.
  const uint32_t gw = (width + 31) >> 5;
  const uint32_t nd = (bit + width + 31) >> 5;
  if (bit == 0) {
    for (; h > 0; h--, g += 4 * gw, d += pitch)
      for (uint32_t j = 0; j < gw; j++) Apply<kOr>(d + 4 * j, Ld(g + 4 * j));
    return;
  }
  const uint32_t back = 32 - bit;
  for (; h > 0; h--, g += 4 * gw, d += pitch) {
    uint32_t carry = 0;  // bits shifted out of the previous glyph word
    for (uint32_t j = 0; j < nd; j++) {
      const uint32_t v = j < gw ? Ld(g + 4 * j) : 0;
      Apply<kOr>(d + 4 * j, (v >> bit) | carry);
      carry = v << back;
    }
  }
}

}  // namespace

void OrBlt(const void* glyph, void* dst, uint32_t bit, uint32_t width, int32_t dstBytesPerLine,
           int32_t height) {
  Blt<true>(glyph, dst, bit, width, dstBytesPerLine, height);
}

void AndCBlt(const void* glyph, void* dst, uint32_t bit, uint32_t width,
             int32_t dstBytesPerLine, int32_t height) {
  Blt<false>(glyph, dst, bit, width, dstBytesPerLine, height);
}

void FillWords(void* dst, int32_t count, uint32_t value) {
  if (count <= 0) return;
  uint8_t* d = static_cast<uint8_t*>(dst);
  // Each raw 8-byte store writes two byte-swapped copies of value; an odd last word goes through
  // St.
  const uint64_t v = __builtin_bswap32(value);
  const uint64_t vv = (v << 32) | v;
  const size_t n = size_t(count) * 4;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) PutRaw64(d + i, vv);
  if (i < n) St(d + i, value);
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"RasterOpCharBltImpl"};

struct Frame {
  InterfaceRecord* rasterOp;
} F;
}  // namespace

extern "C" Word KR_install_RasterOpCharBltImpl(Word x) {
  using tavro::ExportProc;
  kModule.Declare(&F);
  F.rasterOp = tavro::Export(RasterOp::kInterface);
  ExportProc<RasterOp::FillWords, tavro::raster::FillWords>(F.rasterOp);
  ExportProc<RasterOp::OrBlt, tavro::raster::OrBlt>(F.rasterOp);
  ExportProc<RasterOp::AndCBlt, tavro::raster::AndCBlt>(F.rasterOp);
  return x;
}

TAVRO_MODULE_RUN(RasterOpCharBltImpl, F)
