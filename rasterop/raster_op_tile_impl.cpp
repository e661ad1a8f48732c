// RasterOpTileImpl: filling rectangles with a one-word-wide pattern, reached through the
// exported variable RasterOp.tileTable.
#include "rasterop/raster.h"
#include "runtime/unit.h"

namespace tavro::raster {

// Fills height lines of width bits, starting at dst, with function F of each destination bit and
// the pattern word for that line; line i takes word (patternStart + i) mod patternHeight, and the
// pattern is read 4 bytes per word.
template <unsigned F>
void TileF(BitLocation* dst, const void* pattern, uint32_t dstBitsPerLine,
           uint32_t patternStart, uint32_t patternHeight, uint32_t height, uint32_t width) {
  // With patternHeight 0 there is no word to take, so this returns before the modulo below could
  // divide by zero.
  if (height == 0 || width == 0 || patternHeight == 0) return;
  const uint8_t* pat = static_cast<const uint8_t*>(pattern);
  // The modulo is needed only when patternStart is out of range: patternStart 5 with patternHeight
  // 3 gives k = 2.
  uint32_t k = patternStart < patternHeight ? patternStart : patternStart % patternHeight;
  uint8_t* dw = reinterpret_cast<uint8_t*>(dst->word) + (dst->bit >> 5) * 4;
  const uint32_t db = uint32_t(dst->bit & 31);
  // A pitch that is a multiple of 32 keeps every line at bit db of its word, so this shape holds
  // for all lines.
  if ((dstBitsPerLine & 31) == 0) {
    // Same alignment on every line: masks and word counts once.
    const uint32_t nDst = uint32_t((uint64_t(db) + width + 31) >> 5);
    const uint32_t lm = LeftMask(db), rm = RightMask(uint32_t((uint64_t(db) + width) & 31));
    const ptrdiff_t step = ptrdiff_t(dstBitsPerLine >> 5) * 4;
    for (uint32_t i = 0;;) {
      PatternLine<F>(dw, Ld(pat + 4 * size_t(k)), nDst, lm, rm);
      // Height is checked before k and dw advance, so nothing moves past the last line.
      if (++i == height) return;
      if (++k == patternHeight) k = 0;
      dw += step;
    }
  }
  // Bit offset from dw's word, kept in 64 bits so that height times an odd pitch cannot wrap.
  uint64_t off = db;
  for (uint32_t i = 0;;) {
    const uint32_t b = uint32_t(off & 31);
    const uint32_t nDst = uint32_t((uint64_t(b) + width + 31) >> 5);
    PatternLine<F>(dw + (off >> 5) * 4, Ld(pat + 4 * size_t(k)), nDst, LeftMask(b),
                   RightMask(uint32_t((uint64_t(b) + width) & 31)));
    if (++i == height) return;
    if (++k == patternHeight) k = 0;
    off += dstBitsPerLine;
  }
}

#define TAVRO_TILE_INST(N)                                                                  \
  template void TileF<N>(BitLocation*, const void*, uint32_t, uint32_t, uint32_t, uint32_t, \
                         uint32_t);
TAVRO_TILE_INST(0)
TAVRO_TILE_INST(1)
TAVRO_TILE_INST(2)
TAVRO_TILE_INST(3)
TAVRO_TILE_INST(4)
TAVRO_TILE_INST(5)
TAVRO_TILE_INST(6)
TAVRO_TILE_INST(7)
#undef TAVRO_TILE_INST

void Tile(unsigned f, BitLocation* dst, const void* pattern, uint32_t dstBitsPerLine,
          uint32_t patternStart, uint32_t patternHeight, uint32_t height, uint32_t width) {
  using Fn = void (*)(BitLocation*, const void*, uint32_t, uint32_t, uint32_t, uint32_t,
                      uint32_t);
  static constexpr Fn kTable[8] = {TileF<0>, TileF<1>, TileF<2>, TileF<3>,
                                   TileF<4>, TileF<5>, TileF<6>, TileF<7>};
  // Only the low three bits of f pick the function, so every f reaches one of the eight.
  kTable[f & 7](dst, pattern, dstBitsPerLine, patternStart, patternHeight, height, width);
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"RasterOpTileImpl"};

struct Frame {
  Word tileTable[8];  // exported as RasterOp.tileTable
  InterfaceRecord* rasterOp;
} F;

void MainBody() {
  [&]<unsigned... Fn>(std::integer_sequence<unsigned, Fn...>) {
    ((F.tileTable[Fn] = tavro::W(&tavro::ProcOf<tavro::raster::TileF<Fn>>)), ...);
  }(std::make_integer_sequence<unsigned, 8>());
}
// Ties TileF's signature to the type the exported table holds.
static_assert(std::is_same_v<decltype(tavro::raster::TileF<0>), RasterOp::TileProc>);
}  // namespace

extern "C" Word KR_install_RasterOpTileImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  // ExportVar below needs this interface record, so the export comes first.
  F.rasterOp = tavro::Export(RasterOp::kInterface);
  tavro::ExportVar(F.rasterOp, RasterOp::TileTable, F.tileTable);
  return x;
}

TAVRO_MODULE_RUN(RasterOpTileImpl, F)
