// RasterOpForwardImpl: bit-block transfer with the eight raster functions, reached through
// the exported variable RasterOp.forwardTable.
//
// Each line is a run of bytes of the most-significant-bit-first stream: its first and last
// destination bytes, which may hold bits outside the line, are combined under a mask one
// at a time, and the whole bytes between them a few vector blocks at a time by the loops
// of the path chosen once per call (runtime/basics/vector_moves.h). Only bytes that hold
// line bits are read or written.
#include "rasterop/raster.h"
#include "runtime/basics/vector_moves.h"
#include "runtime/unit.h"

namespace tavro::raster {
namespace {

// A line pair in bytes of the most-significant-bit-first stream, from the destination
// line's first byte d and the source byte s paired with it: destination byte j takes the
// source stream t bits into s + j. The same for every line when both pitches are whole
// bytes.
struct LineShape {
  uint32_t n;         // destination bytes holding line bits
  unsigned t;         // 0..7
  uint8_t firstMask;  // the line's bits in byte 0 (in byte n-1 too when n = 1)
  uint8_t lastMask;   // the line's bits in byte n-1
  // Whether s[0], s[1] (for byte 0) and s[n] (for byte n-1) hold line bits: the edge
  // bytes read no other. s[1] .. s[n-1] always do when n >= 2.
  bool firstLo, firstHi, lastHi;
};

// The shape of a line that starts at bit b (0..7) of its first byte.
inline LineShape Shape(unsigned b, unsigned t, uint32_t width) {
  LineShape L;
  const uint64_t end = uint64_t(b) + width;  // one past the line's last bit, from d's bit 0
  const unsigned e = unsigned((end - 1) & 7);  // the last bit's place in byte n-1
  L.n = uint32_t((end + 7) >> 3);
  L.t = t;
  L.firstMask = uint8_t(0xFF >> b);
  L.lastMask = uint8_t(0xFF << (7 - e));
  if (L.n == 1) L.firstMask &= L.lastMask;
  // s[k] << t gives bits 0 .. 7-t of destination byte k, s[k+1] >> (8-t) bits 8-t .. 7.
  L.firstLo = b + t <= 7;
  L.firstHi = t > 0 && (L.n == 1 ? e : 7) >= 8 - t;
  L.lastHi = t > 0 && e >= 8 - t;
  return L;
}

// Combines into d[0], under mask m, the stream byte that starts t bits into s; reads s[0]
// only when lo and s[1] only when hi (otherwise the bits they give lie outside m).
template <unsigned F>
[[gnu::always_inline]] inline void EdgeByte(uint8_t* d, const uint8_t* s, unsigned t, bool lo,
                                            bool hi, uint8_t m) {
  const unsigned pair = (lo ? unsigned(s[0]) << 8 : 0u) | (hi ? s[1] : 0u);
  const uint8_t v = uint8_t((pair << t) >> 8), old = d[0];
  d[0] = uint8_t((old & ~m) | (vec::Combine<F>(old, v) & m));
}

// One line: its first byte, the whole bytes between (a few vector blocks), its last byte;
// from the right for a destination after its source (Back), so that no source byte is
// overwritten before it is read.
template <typename V, unsigned F, bool Back>
[[gnu::always_inline]] inline void DoLine(uint8_t* d, const uint8_t* s, const LineShape& L) {
  if (L.n == 1) {
    EdgeByte<F>(d, s, L.t, L.firstLo, L.firstHi, L.firstMask);
    return;
  }
  const size_t last = L.n - 1;
  if constexpr (!Back)
    EdgeByte<F>(d, s, L.t, L.firstLo, L.firstHi, L.firstMask);
  else
    EdgeByte<F>(d + last, s + last, L.t, true, L.lastHi, L.lastMask);
  vec::CombineRun<V, F, Back>(d + 1, s + 1, last - 1, L.t);
  if constexpr (!Back)
    EdgeByte<F>(d + last, s + last, L.t, true, L.lastHi, L.lastMask);
  else
    EdgeByte<F>(d, s, L.t, L.firstLo, L.firstHi, L.firstMask);
}

// The lines from the first, or from the last with Back. dw, sw: the words of the first
// lines' first bits, db, sb: those bits (0..31).
template <typename V, unsigned F, bool Back>
[[gnu::always_inline]] inline void DoRect(uint8_t* dw, uint32_t db, const uint8_t* sw,
                                          uint32_t sb, uint32_t dbpl, uint32_t sbpl,
                                          uint32_t height, uint32_t width) {
  const bool sameShape = ((dbpl | sbpl) & 7) == 0;
  LineShape L = Shape(db & 7, (sb - db) & 7, width);
  for (uint32_t k = 0; k < height; k++) {
    const uint64_t i = Back ? height - 1 - k : k;
    const uint64_t dOff = db + i * dbpl;
    // The source bit paired with bit 0 of the line's first destination byte: up to 7 bits
    // before the source line.
    const int64_t sOff = int64_t(sb + i * sbpl) - int64_t(dOff & 7);
    if (!sameShape) L = Shape(unsigned(dOff & 7), unsigned(sOff & 7), width);
    DoLine<V, F, Back>(dw + (dOff >> 3), sw + (sOff >> 3), L);
  }
}

}  // namespace

template <unsigned F>
void ForwardF(BitLocation* dst, BitLocation* src, uint32_t dstBitsPerLine,
              uint32_t srcBitsPerLine, uint32_t height, uint32_t width) {
  if (height == 0 || width == 0) return;
  uint8_t* dw = reinterpret_cast<uint8_t*>(dst->word) + (dst->bit >> 5) * 4;
  const uint8_t* sw = reinterpret_cast<const uint8_t*>(src->word) + (src->bit >> 5) * 4;
  const uint32_t db = uint32_t(dst->bit & 31), sb = uint32_t(src->bit & 31);
  // A destination that starts inside the source area after its start is written from
  // the last line and the last byte backwards, so no source bit is overwritten first.
  const uint64_t dS = uint64_t(reinterpret_cast<uintptr_t>(dw)) * 8 + db;
  const uint64_t sS = uint64_t(reinterpret_cast<uintptr_t>(sw)) * 8 + sb;
  const uint64_t sE = sS + uint64_t(height - 1) * srcBitsPerLine + width;
  const bool back = dS > sS && dS < sE;
  // The vector path is chosen once for the whole rectangle.
  vec::WithWidestVector([&](auto lanes) __attribute__((always_inline)) {
    using V = typename decltype(lanes)::type;
    if (back)
      DoRect<V, F, true>(dw, db, sw, sb, dstBitsPerLine, srcBitsPerLine, height, width);
    else
      DoRect<V, F, false>(dw, db, sw, sb, dstBitsPerLine, srcBitsPerLine, height, width);
  });
}

template void ForwardF<0>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<1>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<2>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<3>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<4>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<5>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<6>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
template void ForwardF<7>(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);

void Forward(unsigned f, BitLocation* dst, BitLocation* src, uint32_t dstBitsPerLine,
             uint32_t srcBitsPerLine, uint32_t height, uint32_t width) {
  using Fn = void (*)(BitLocation*, BitLocation*, uint32_t, uint32_t, uint32_t, uint32_t);
  static constexpr Fn kTable[8] = {ForwardF<0>, ForwardF<1>, ForwardF<2>, ForwardF<3>,
                                   ForwardF<4>, ForwardF<5>, ForwardF<6>, ForwardF<7>};
  kTable[f & 7](dst, src, dstBitsPerLine, srcBitsPerLine, height, width);
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"RasterOpForwardImpl"};

struct Frame {
  Word forwardTable[8];  // exported as RasterOp.forwardTable
  InterfaceRecord* rasterOp;
} F;

void MainBody() {
  [&]<unsigned... Fn>(std::integer_sequence<unsigned, Fn...>) {
    ((F.forwardTable[Fn] = tavro::W(&tavro::ProcOf<tavro::raster::ForwardF<Fn>>)), ...);
  }(std::make_integer_sequence<unsigned, 8>());
}
static_assert(std::is_same_v<decltype(tavro::raster::ForwardF<0>), RasterOp::ForwardProc>);
}  // namespace

extern "C" Word KR_install_RasterOpForwardImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.rasterOp = tavro::Export(RasterOp::kInterface);
  tavro::ExportVar(F.rasterOp, RasterOp::ForwardTable, F.forwardTable);
  return x;
}

TAVRO_MODULE_RUN(RasterOpForwardImpl, F)
