// RasterOpTollvaneImpl: packing right-justified samples into an MSB-first bit stream and
// unpacking them again.
#include "rasterop/raster.h"
#include "runtime/unit.h"

namespace tavro::raster {

// Sample widths of 1..32 bits are handled; any other width, or a count of 0, touches
// nothing.
void Pack(const BitLocation* dst, const uint32_t* samples, uint32_t n, uint32_t count) {
  if (count == 0 || n == 0 || n > 32) return;
  uint8_t* w = reinterpret_cast<uint8_t*>(dst->word) + (dst->bit >> 5) * 4;
  const uint32_t b = uint32_t(dst->bit & 31);
  const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  // acc holds e stream bits not yet stored, right-justified; the first word's bits
  // before the stream start it off.
  uint64_t acc = b ? (Ld(w) >> (32 - b)) : 0;
  uint32_t e = b;
  for (uint32_t k = 0; k < count; k++) {
    acc = (acc << n) | (samples[k] & mask);
    e += n;
    if (e >= 32) {
      e -= 32;
      St(w, uint32_t(acc >> e));
      w += 4;
    }
  }
  if (e != 0) St(w, (uint32_t(acc) << (32 - e)) | (Ld(w) & (0xFFFFFFFFu >> e)));
}

void Unpack(uint32_t* samples, const BitLocation* src, uint32_t n, uint32_t count) {
  if (count == 0 || n == 0 || n > 32) return;
  const uint8_t* w = reinterpret_cast<const uint8_t*>(src->word) + (src->bit >> 5) * 4;
  const uint32_t b = uint32_t(src->bit & 31);
  if (n == 8 && (b & 7) == 0) {
    // Byte-aligned bytes: the stream read byte by byte.
    const uint8_t* p = w + b / 8;
    for (uint32_t k = 0; k < count; k++) samples[k] = p[k];
    return;
  }
  const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  // buf holds r unread stream bits, right-justified; a word is read only when a sample
  // needs its bits.
  uint64_t buf = Ld(w);
  uint32_t r = 32 - b;
  w += 4;
  for (uint32_t k = 0; k < count; k++) {
    if (r < n) {
      buf = (buf << 32) | Ld(w);
      w += 4;
      r += 32;
    }
    r -= n;
    samples[k] = uint32_t(buf >> r) & mask;
  }
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"RasterOpTollvaneImpl"};

struct Frame {
  InterfaceRecord* rasterOp;
} F;
}  // namespace

extern "C" Word KR_install_RasterOpTollvaneImpl(Word x) {
  using tavro::ExportProc;
  kModule.Declare(&F);
  F.rasterOp = tavro::Export(RasterOp::kInterface);
  ExportProc<RasterOp::Pack, tavro::raster::Pack>(F.rasterOp);
  ExportProc<RasterOp::Unpack, tavro::raster::Unpack>(F.rasterOp);
  return x;
}

TAVRO_MODULE_RUN(RasterOpTollvaneImpl, F)
