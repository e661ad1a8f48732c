// BlockRotateImpl: quarter turns of 32 x 32 bit blocks, one byte column at a time.
#include "rasterop/raster.h"
#include "runtime/unit.h"

namespace tavro::raster {
namespace {

// Exchanges the bits of x at positions with bit s set with those of y at positions with
// bit s clear, in every byte (m selects the positions with bit s clear).
inline void Exchange(uint32_t& x, uint32_t& y, uint32_t s, uint32_t m) {
  const uint32_t t = ((x >> s) ^ y) & m;
  y ^= t;
  x ^= t << s;
}

}  // namespace

uint32_t Rotate8x32(const void* src, uint32_t q, int32_t srcBytesPerLine, void* dst,
                    int32_t dstBytesPerLine) {
  const uint8_t* s = static_cast<const uint8_t*>(src) + q;
  const ptrdiff_t sp = srcBytesPerLine, dp = dstBytesPerLine;
  uint8_t* d = static_cast<uint8_t*>(dst);
  // Word j holds the bytes of lines j, j+8, j+16, j+24 from its low byte up.
  uint32_t w[8];
  for (int j = 0; j < 8; j++)
    w[j] = uint32_t(s[j * sp]) | uint32_t(s[(j + 8) * sp]) << 8 |
           uint32_t(s[(j + 16) * sp]) << 16 | uint32_t(s[(j + 24) * sp]) << 24;
  const uint32_t any = w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7];
  if (any == 0) {
    for (int j = 0; j < 8; j++) St(d + j * dp, 0);
    return 0;
  }
  // Transpose the four 8 x 8 matrices side by side: afterwards bit r of byte p of word t
  // is bit t of byte p of the old word r (bits counted from the least significant).
  for (int i = 0; i < 8; i += 2) Exchange(w[i], w[i + 1], 1, 0x55555555u);
  for (int i : {0, 1, 4, 5}) Exchange(w[i], w[i + 2], 2, 0x33333333u);
  for (int i = 0; i < 4; i++) Exchange(w[i], w[i + 4], 4, 0x0F0F0F0Fu);
  // Line j takes bit j (MSB-first) of every byte: source line k lands at value 2^k.
  for (int j = 0; j < 8; j++) St(d + j * dp, w[7 - j]);
  return any;
}

uint32_t RotateRight(const void* src, int32_t srcBytesPerLine, void* dst,
                     int32_t dstBytesPerLine) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  uint32_t r = 0;
  for (uint32_t q = 0; q < 4; q++)
    r |= Rotate8x32(src, q, srcBytesPerLine, d + ptrdiff_t(8 * q) * dstBytesPerLine,
                    dstBytesPerLine);
  return r;
}

uint32_t RotateLeft(const void* src, int32_t srcBytesPerLine, void* dst,
                    int32_t dstBytesPerLine) {
  const uint8_t* s = static_cast<const uint8_t*>(src) + ptrdiff_t(31) * srcBytesPerLine;
  uint8_t* d = static_cast<uint8_t*>(dst);
  uint32_t r = 0;
  for (uint32_t q = 0; q < 4; q++)
    r |= Rotate8x32(s, q, -srcBytesPerLine, d + ptrdiff_t(31 - 8 * q) * dstBytesPerLine,
                    -dstBytesPerLine);
  return r;
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"BlockRotateImpl"};

struct Frame {
  InterfaceRecord* blockRotate;
} F;

uint32_t Rotate8x32(const void* src, Word q, int32_t srcBytesPerLine, void* dst,
                    int32_t dstBytesPerLine) {
  return tavro::raster::Rotate8x32(src, uint32_t(q) & 3, srcBytesPerLine, dst, dstBytesPerLine);
}
}  // namespace

extern "C" Word KR_install_BlockRotateImpl(Word x) {
  using tavro::ExportProc;
  kModule.Declare(&F);
  F.blockRotate = tavro::Export(BlockRotate::kInterface);
  ExportProc<BlockRotate::RotateLeft, tavro::raster::RotateLeft>(F.blockRotate);
  ExportProc<BlockRotate::RotateRight, tavro::raster::RotateRight>(F.blockRotate);
  ExportProc<BlockRotate::Rotate8x32, Rotate8x32>(F.blockRotate);
  return x;
}

TAVRO_MODULE_RUN(BlockRotateImpl, F)
