// Raster operations as plain procedures: the algorithms behind the RasterOp, UnsafeTile,
// MaskWithColor and BlockRotate interfaces. The modules wrap these; tests and benchmarks
// may call them directly. Memory is an MSB-first bit stream: a 32-bit word in a bitmap is
// big-endian, bit 0 its most significant bit. None of these allocates or locks.
#pragma once

#include <cstdint>
#include <cstring>

#include "rasterop/interfaces/BlockRotate.h"
#include "rasterop/interfaces/MaskWithColor.h"
#include "rasterop/interfaces/RasterOp.h"
#include "rasterop/interfaces/UnsafeTile.h"
#include "runtime/bigendian.h"

namespace tavro::raster {

using RasterOp::BitLocation;
using UnsafeTile::TileRequest;
using MaskWithColor::RunSequence;
using MaskWithColor::LongRunSequence;

// ---- big-endian word access --------------------------------------------------------------

inline uint32_t Ld(const void* p) { return LoadBE32(p); }
inline void St(void* p, uint32_t v) { StoreBE32(p, v); }
inline uint64_t Ld64(const void* p) { return LoadBE64(p); }
inline void St64(void* p, uint64_t v) { StoreBE64(p, v); }
inline uint64_t Raw64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void PutRaw64(void* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Bits b..31 of a word (b = 0..31).
inline uint32_t LeftMask(uint32_t b) { return 0xFFFFFFFFu >> b; }
// Bits 0..e-1 of a word; all 32 when e = 0.
inline uint32_t RightMask(uint32_t e) { return e == 0 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> e); }

// Combines source word s into destination word d with raster function F (0..7):
// 2 x combine + complement; combine 0 replace, 1 AND, 2 OR, 3 XOR. Bitwise, so it works
// the same on words in either byte order.
template <unsigned F, typename T>
inline T Comb(T d, T s) {
  if constexpr ((F & 1) != 0) s = ~s;
  if constexpr ((F >> 1) == 0) {
    (void)d;
    return s;
  } else if constexpr ((F >> 1) == 1) {
    return d & s;
  } else if constexpr ((F >> 1) == 2) {
    return d | s;
  } else {
    return d ^ s;
  }
}
// The same with the function as a run-time value (reference code and setup only).
inline uint32_t CombDyn(unsigned f, uint32_t d, uint32_t s) {
  if (f & 1) s = ~s;
  switch ((f >> 1) & 3) {
    case 0: return s;
    case 1: return d & s;
    case 2: return d | s;
    default: return d ^ s;
  }
}
// Combines v into the big-endian word at p under mask m.
template <unsigned F>
inline void CombMasked(uint8_t* p, uint32_t v, uint32_t m) {
  uint32_t d = Ld(p);
  St(p, (d & ~m) | (Comb<F>(d, v) & m));
}

// Combines the word-grid pattern p (a value, bit 0 = 2^31) into one line of nDst
// destination words: the first under lm, the last under rm, the middle words whole.
template <unsigned F>
inline void PatternLine(uint8_t* d, uint32_t p, uint32_t nDst, uint32_t lm, uint32_t rm) {
  if (nDst == 1) {
    CombMasked<F>(d, p, lm & rm);
    return;
  }
  CombMasked<F>(d, p, lm);
  uint8_t* m = d + 4;
  const size_t n = size_t(nDst - 2) * 4;
  const uint64_t pr = __builtin_bswap32(p);
  const uint64_t pp = (pr << 32) | pr;
  size_t i = 0;
  typedef uint64_t V2 __attribute__((vector_size(16)));
  if constexpr (F == 0 || F == 1) {
    // Stores only: 16 bytes a step, 64 per iteration.
    const V2 pv = {Comb<F>(uint64_t(0), pp), Comb<F>(uint64_t(0), pp)};
    for (; i + 64 <= n; i += 64) {
      std::memcpy(m + i, &pv, 16);
      std::memcpy(m + i + 16, &pv, 16);
      std::memcpy(m + i + 32, &pv, 16);
      std::memcpy(m + i + 48, &pv, 16);
    }
  } else {
    // Read, combine, write: 16 bytes a step, 32 per iteration.
    const V2 pv = {pp, pp};
    for (; i + 32 <= n; i += 32) {
      V2 a, b;
      std::memcpy(&a, m + i, 16);
      std::memcpy(&b, m + i + 16, 16);
      a = Comb<F>(a, pv);
      b = Comb<F>(b, pv);
      std::memcpy(m + i, &a, 16);
      std::memcpy(m + i + 16, &b, 16);
    }
  }
  for (; i + 8 <= n; i += 8) PutRaw64(m + i, Comb<F>(Raw64(m + i), pp));
  if (i < n) {
    uint32_t dv;
    std::memcpy(&dv, m + i, 4);
    dv = Comb<F>(dv, uint32_t(pr));
    std::memcpy(m + i, &dv, 4);
  }
  CombMasked<F>(d + 4 * size_t(nDst - 1), p, rm);
}

// ---- forward transfer (RasterOp.forwardTable) ----------------------------------------------
void Forward(unsigned f, BitLocation* dst, BitLocation* src, uint32_t dstBitsPerLine,
             uint32_t srcBitsPerLine, uint32_t height, uint32_t width);
template <unsigned F>
void ForwardF(BitLocation* dst, BitLocation* src, uint32_t dstBitsPerLine,
              uint32_t srcBitsPerLine, uint32_t height, uint32_t width);

// ---- pattern tiles (RasterOp.tileTable) ---------------------------------------------------
void Tile(unsigned f, BitLocation* dst, const void* pattern, uint32_t dstBitsPerLine,
          uint32_t patternStart, uint32_t patternHeight, uint32_t height, uint32_t width);
template <unsigned F>
void TileF(BitLocation* dst, const void* pattern, uint32_t dstBitsPerLine,
           uint32_t patternStart, uint32_t patternHeight, uint32_t height, uint32_t width);

// ---- general tiles (UnsafeTile) -------------------------------------------------------------
// Each returns false, having written nothing, when the request fails its checks (the
// module raises its tile argument error then).
bool TileOp(const TileRequest* r);
bool TileFast1(const TileRequest* r);
bool TileFast2(const TileRequest* r);
bool TileFast3(const TileRequest* r);
bool TileDumbOp(const TileRequest* r);
// The identity of the error the UnsafeTile procedures raise for a bad request.
SignalId TileArgumentErrorId();

// ---- masking with colour (MaskWithColor) ----------------------------------------------------
enum class RunStatus { kOk, kCountMismatch, kLineTooLong };
uint32_t MakeColorWord(uint32_t value, uint32_t lgBitsPerPixel);
void StoreWithColorMask(const void* mask, uint32_t maskBit, int32_t maskWordsPerLine,
                        void* dst, uint32_t dstPixel, int32_t dstWordsPerLine, uint32_t height,
                        uint32_t width, uint32_t lgBitsPerPixel, uint32_t colorWord);
void StoreWithColorRuns(const RunSequence* runs, void* dst, uint32_t startPixel,
                        int32_t dstWordsPerLine, uint32_t lgBitsPerPixel, uint32_t colorWord);
void StoreWithLongColorRuns(const LongRunSequence* runs, void* dst, uint32_t startPixel,
                            int32_t dstWordsPerLine, uint32_t lgBitsPerPixel,
                            uint32_t colorWord);
// Return the number of runs; *status says whether a given sequence had the wrong count
// (runs that fit are stored first) or a line was too long for long runs (nothing stored).
uint32_t MaskToRun(RunSequence* runs, const void* mask, uint32_t maskBit,
                   int32_t maskWordsPerLine, uint32_t height, uint32_t width,
                   RunStatus* status);
uint32_t MaskToLongRun(LongRunSequence* runs, const void* mask, uint32_t maskBit,
                       int32_t maskWordsPerLine, uint32_t height, uint32_t width,
                       RunStatus* status);

// ---- character painting (RasterOp.OrBlt, AndCBlt, FillWords) -------------------------------
void OrBlt(const void* glyph, void* dst, uint32_t bit, uint32_t width, int32_t dstBytesPerLine,
           int32_t height);
void AndCBlt(const void* glyph, void* dst, uint32_t bit, uint32_t width,
             int32_t dstBytesPerLine, int32_t height);
void FillWords(void* dst, int32_t count, uint32_t value);

// ---- sample packing (RasterOp.Pack, Unpack) -------------------------------------------------
void Pack(const BitLocation* dst, const uint32_t* samples, uint32_t bitsPerSample,
          uint32_t count);
void Unpack(uint32_t* samples, const BitLocation* src, uint32_t bitsPerSample, uint32_t count);

// ---- block rotation (BlockRotate) -----------------------------------------------------------
uint32_t Rotate8x32(const void* src, uint32_t q, int32_t srcBytesPerLine, void* dst,
                    int32_t dstBytesPerLine);
uint32_t RotateRight(const void* src, int32_t srcBytesPerLine, void* dst,
                     int32_t dstBytesPerLine);
uint32_t RotateLeft(const void* src, int32_t srcBytesPerLine, void* dst,
                    int32_t dstBytesPerLine);

}  // namespace tavro::raster
