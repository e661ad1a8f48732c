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

using namespace tavro;
namespace {
TAVRO_MODULE_WHAT("RasterOpTollvaneImpl");
constexpr UnitTypeString kFrameType(StampOf("RasterOpTollvaneImpl"), 0);

struct Frame {
  ProcDescriptor main;
  ProcDescriptor pack, unpack;
  InterfaceRecord* rasterOp;
} F;

Word PackProc(Word dst, Word samples, Word n, Word count, Word self) {
  (void)self;
  raster::Pack(As<const RasterOp::BitLocation*>(dst), As<const uint32_t*>(samples),
               uint32_t(n), uint32_t(count));
  return 0;
}
Word UnpackProc(Word samples, Word src, Word n, Word count, Word self) {
  (void)self;
  raster::Unpack(As<uint32_t*>(samples), As<const RasterOp::BitLocation*>(src), uint32_t(n),
                 uint32_t(count));
  return 0;
}
Word MainBody(Word self) {
  (void)self;
  return 0;
}
}  // namespace

extern "C" Word KR_install_RasterOpTollvaneImpl(Word x) {
  F.main = Proc(&MainBody);
  F.pack = Proc(&PackProc);
  F.unpack = Proc(&UnpackProc);
  KR_DeclareGlobalFrame("RasterOpTollvaneImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);
  F.rasterOp = KR_ExportInterface("RasterOp", RasterOp::TypeIndex(), RasterOp::kSlots);
  KR_ExportProcS(F.rasterOp, &F.pack, Packed(0, 20, RasterOp::kPack, 4));
  KR_ExportProcS(F.rasterOp, &F.unpack, Packed(0, 20, RasterOp::kUnpack, 4));
  return x;
}
extern "C" Word KR_run_RasterOpTollvaneImpl(Word x) {
  KR_Start(&F);
  return x;
}
