// RasterOpForwardImpl: bit-block transfer with the eight raster functions, reached through
// the exported variable RasterOp.forwardTable.
#include "rasterop/raster.h"
#include "runtime/basics/vector_moves.h"
#include "runtime/unit.h"

namespace tavro::raster {
namespace {

// Shape of one line pair: where it starts in its first words and how many words it spans.
struct LineShape {
  uint32_t nDst;   // destination words holding line bits
  uint32_t nSrc;   // source words holding line bits
  uint32_t lm;     // mask of the first destination word
  uint32_t rm;     // mask of the last destination word
  int32_t delta;   // source bit - destination bit: -31..31
};

inline LineShape Shape(uint32_t db, uint32_t sb, uint32_t width) {
  LineShape s;
  s.nDst = uint32_t((uint64_t(db) + width + 31) >> 5);
  s.nSrc = uint32_t((uint64_t(sb) + width + 31) >> 5);
  s.lm = LeftMask(db);
  s.rm = RightMask(uint32_t((uint64_t(db) + width) & 31));
  s.delta = int32_t(sb) - int32_t(db);
  return s;
}

// The 32 source bits at signed bit position q of the source line (q >= -32); words
// outside the line's nSrc words count as zero and are not read.
inline uint32_t FetchGuarded(const uint8_t* s, int64_t q, uint32_t nSrc) {
  int64_t j = q >> 5;
  uint32_t sh = uint32_t(q & 31);
  uint32_t a = (j >= 0 && j < int64_t(nSrc)) ? Ld(s + 4 * j) : 0;
  if (sh == 0) return a;
  uint32_t b = (j + 1 >= 0 && j + 1 < int64_t(nSrc)) ? Ld(s + 4 * (j + 1)) : 0;
  return (a << sh) | (b >> (32 - sh));
}

// n bytes of whole destination words combined with the source stream that starts t bits
// into s (t = 0..7; with t > 0 s[n] is read too), in ascending order, with the vector
// loops of the active path.
template <unsigned F>
void CombineStream(uint8_t* d, const uint8_t* s, size_t n, unsigned t) {
  vec::WithWidestVector([&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    if (t == 0)
      vec::CombineUp<V, F>(d, s, n);
    else
      vec::ShiftedUp<V, F>(d, s, n, t);
  });
}

// Whole words of an aligned line: n bytes, a multiple of 4.
template <unsigned F, bool Back>
inline void MiddleAligned(uint8_t* d, const uint8_t* s, size_t n) {
  if constexpr (F == 0) {
    std::memmove(d, s, n);
  } else if constexpr (!Back) {
    CombineStream<F>(d, s, n, 0);
  } else {
    size_t i = n;
    if (n & 4) {
      i -= 4;
      uint32_t dv, sv;
      std::memcpy(&dv, d + i, 4);
      std::memcpy(&sv, s + i, 4);
      dv = Comb<F>(dv, sv);
      std::memcpy(d + i, &dv, 4);
    }
    while (i >= 8) {
      i -= 8;
      PutRaw64(d + i, Comb<F>(Raw64(d + i), Raw64(s + i)));
    }
  }
}

// Whole words 1 .. nDst-2 of a shifted line: destination word 1 starts 32 + delta bits
// into the line's first source word, and the source bits of the middle words all lie
// inside the line, so every source byte read holds line bits.
template <unsigned F>
inline void MiddleShifted(uint8_t* d, const uint8_t* s, const LineShape& L) {
  const uint32_t q = uint32_t(32 + L.delta);  // 1 .. 63
  CombineStream<F>(d + 4, s + (q >> 3), size_t(L.nDst - 2) * 4, q & 7);
}

// The same walked from right to left, for a destination after an overlapping source.
template <unsigned F>
inline void MiddleShiftedBack(uint8_t* d, const uint8_t* s, const LineShape& L) {
  const uint32_t sh = uint32_t(L.delta) & 31;
  for (uint32_t k = L.nDst - 2; k >= 1; k--) {
    const uint8_t* sp = s + 4 * ((int64_t(L.delta) >> 5) + k);
    uint32_t v = uint32_t(Ld64(sp) >> (32 - sh));
    St(d + 4 * k, Comb<F>(Ld(d + 4 * k), v));
  }
}

template <unsigned F, bool Back>
inline void DoLine(uint8_t* d, const uint8_t* s, const LineShape& L) {
  if (L.nDst == 1) {
    CombMasked<F>(d, FetchGuarded(s, L.delta, L.nSrc), L.lm & L.rm);
    return;
  }
  const uint32_t last = L.nDst - 1;
  if (L.delta == 0) {
    if constexpr (!Back) {
      CombMasked<F>(d, Ld(s), L.lm);
      MiddleAligned<F, false>(d + 4, s + 4, size_t(last - 1) * 4);
      CombMasked<F>(d + 4 * last, Ld(s + 4 * last), L.rm);
    } else {
      CombMasked<F>(d + 4 * last, Ld(s + 4 * last), L.rm);
      MiddleAligned<F, true>(d + 4, s + 4, size_t(last - 1) * 4);
      CombMasked<F>(d, Ld(s), L.lm);
    }
    return;
  }
  const int64_t q0 = L.delta;
  if constexpr (!Back) {
    CombMasked<F>(d, FetchGuarded(s, q0, L.nSrc), L.lm);
    MiddleShifted<F>(d, s, L);
    CombMasked<F>(d + 4 * last, FetchGuarded(s, q0 + 32 * int64_t(last), L.nSrc), L.rm);
  } else {
    CombMasked<F>(d + 4 * last, FetchGuarded(s, q0 + 32 * int64_t(last), L.nSrc), L.rm);
    MiddleShiftedBack<F>(d, s, L);
    CombMasked<F>(d, FetchGuarded(s, q0, L.nSrc), L.lm);
  }
}

template <unsigned F, bool Back>
void DoRect(uint8_t* dw, uint32_t db, const uint8_t* sw, uint32_t sb, uint32_t dbpl,
            uint32_t sbpl, uint32_t height, uint32_t width) {
  if ((dbpl & 31) == 0 && (sbpl & 31) == 0) {
    // Every line has the same alignment: shape the lines once.
    const LineShape L = Shape(db, sb, width);
    const ptrdiff_t dstep = ptrdiff_t(dbpl >> 5) * 4, sstep = ptrdiff_t(sbpl >> 5) * 4;
    if constexpr (!Back) {
      for (uint32_t i = 0; i < height; i++, dw += dstep, sw += sstep) DoLine<F, false>(dw, sw, L);
    } else {
      dw += dstep * ptrdiff_t(height - 1);
      sw += sstep * ptrdiff_t(height - 1);
      for (uint32_t i = 0; i < height; i++, dw -= dstep, sw -= sstep) DoLine<F, true>(dw, sw, L);
    }
    return;
  }
  // Each line has its own alignment.
  for (uint32_t n = 0; n < height; n++) {
    const uint64_t i = Back ? height - 1 - n : n;
    const uint64_t doff = db + i * dbpl, soff = sb + i * sbpl;
    const LineShape L = Shape(uint32_t(doff & 31), uint32_t(soff & 31), width);
    DoLine<F, Back>(dw + (doff >> 5) * 4, sw + (soff >> 5) * 4, L);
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
  // the last line and the last word backwards, so no source bit is overwritten first.
  const uint64_t dS = uint64_t(reinterpret_cast<uintptr_t>(dw)) * 8 + db;
  const uint64_t sS = uint64_t(reinterpret_cast<uintptr_t>(sw)) * 8 + sb;
  const uint64_t sE = sS + uint64_t(height - 1) * srcBitsPerLine + width;
  if (dS > sS && dS < sE)
    DoRect<F, true>(dw, db, sw, sb, dstBitsPerLine, srcBitsPerLine, height, width);
  else
    DoRect<F, false>(dw, db, sw, sb, dstBitsPerLine, srcBitsPerLine, height, width);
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
