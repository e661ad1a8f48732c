// ciicheckbufferedseparationimage: 1-bit test rasters held in collected memory, imaged as
// separations (one raster per colour component) and as interleaved samples.
#include <gc.h>

#include <cstring>

#include "imagingtests/cii.h"
#include "imagingtests/cii_affine/cii_affine.h"
#include "imagingtests/programs/program.h"

extern "C" {
// These four are declared extern "C" to give them C linkage, and the run entry calls them in
// order.
CII_RES run_ciicheckbufferedseparationimage_gray(CII_Handle h);
CII_RES run_ciicheckbufferedseparationimage_rgb(CII_Handle h);
CII_RES run_ciicheckbufferedinterleavedimage_gray(CII_Handle h);
CII_RES run_ciicheckbufferedinterleavedimage_rgb(CII_Handle h);
}

namespace {

constexpr int kLinePattern = 1;    // every third scan line, from the first, all ones
constexpr int kColumnPattern = 0;  // every byte 0x0F

// A 1-bit raster of the box [sMin, sMax) x [fMin, fMax), each line rounded up to whole
// 32-bit words; NIL when the collector has no storage.
CII_RasterRep* MakeTestBitMask(int sMin, int sMax, int fMin, int fMax, int pattern) {
  // The header comes from the collector with GC_malloc. The samples come from GC_malloc_atomic
  // because they hold no pointers for the collector to scan.
  CII_RasterRep* r = static_cast<CII_RasterRep*>(GC_malloc(sizeof(CII_RasterRep)));
  if (r == nullptr) return nullptr;
  // Each line's width is rounded up to whole 32-bit words. fMin 60 and fMax 400 give (340 + 31) /
  // 32 * 32 = 352 bits, which is 44 bytes. fMin 0 and fMax 99 give 128 bits, which is 16 bytes.
  const unsigned bitsPerLine = unsigned(fMax - fMin + 31) / 32 * 32;
  const size_t lineBytes = bitsPerLine / 8, lines = size_t(sMax - sMin);
  unsigned char* bits = static_cast<unsigned char*>(GC_malloc_atomic(lineBytes * lines));
  if (bits == nullptr) {
    // The header is released when the samples can't be allocated, so a failure leaves nothing half
    // built.
    GC_free(r);
    return nullptr;
  }
  // Everything is cleared first, so the lines the line pattern skips stay 0.
  std::memset(bits, 0, lineBytes * lines);
  if (pattern == kLinePattern) {
    for (size_t line = 0; line < lines; line += 3) std::memset(bits + line * lineBytes, 0xFF, lineBytes);
  } else {
    // The column pattern overwrites the whole buffer, padding bytes included.
    std::memset(bits, 0x0F, lineBytes * lines);
  }
  r->sMinBox = sMin, r->sMaxBox = sMax, r->fMinBox = fMin, r->fMaxBox = fMax;
  r->bitsPerSample = 1;
  r->bitsPerLine = bitsPerLine;
  // The samples start at the allocation's first byte, so the word pointer needs a bit index of 0.
  r->basePointer = reinterpret_cast<uint32_t*>(bits);
  r->bitIndex = 0;
  r->ref = bits;
  return r;
}

CII_SampleRange WhiteIsOne() { return CII_SampleRange{1, 0}; }

}  // namespace

extern "C" CII_RES run_ciicheckbufferedseparationimage_gray(CII_Handle h) {
  CII_SampleRange range = WhiteIsOne();
  CII_ColorOperator co = nullptr;
  CII_TRY(h->MakeGrayColorOperator(h, &range, 0, nullptr, &co));
  CII_RasterRep* a[1] = {MakeTestBitMask(60, 400, 60, 400, kLinePattern)};
  CII_TRY(h->BufferedSeparationImage(h, a, 1, 60, 280, co, 0));
  CII_TRY(h->BufferedSeparationImage(h, a, 1, 320, 400, co, 0));
  return h->DestroyColorOperator(h, co);
}

extern "C" CII_RES run_ciicheckbufferedseparationimage_rgb(CII_Handle h) {
  CII_SampleRange range = WhiteIsOne();
  CII_ColorOperator co = nullptr;
  CII_TRY(h->MakeRGBColorOperator(h, &range, 0, nullptr, nullptr, nullptr, &co));
  // Red has the line pattern while green and blue have the column pattern, all over the same box.
  CII_RasterRep* rgb[3] = {MakeTestBitMask(400, 600, 60, 400, kLinePattern),
                           MakeTestBitMask(400, 600, 60, 400, kColumnPattern),
                           MakeTestBitMask(400, 600, 60, 400, kColumnPattern)};
  CII_TRY(h->BufferedSeparationImage(h, rgb, 3, 400, 600, co, 0));
  return h->DestroyColorOperator(h, co);
}

extern "C" CII_RES run_ciicheckbufferedinterleavedimage_rgb(CII_Handle h) {
  CII_SampleRange range = WhiteIsOne();
  CII_ColorOperator co = nullptr;
  CII_TRY(h->MakeRGBColorOperator(h, &range, 0, nullptr, nullptr, nullptr, &co));
  // Each line holds 99 bits, and 3 is given below as the sample count per pixel.
  CII_RasterRep* b = MakeTestBitMask(60, 400, 0, 99, kColumnPattern);
  float save[6] = {}, m[6] = {};
  CII_TRY(h->GetMatrix(h, save));
  // Both arrays start as the current matrix. m is scaled by 3, and save is put back last.
  CII_TRY(h->GetMatrix(h, m));
  CIU_ApplyPreScale(3, m);
  CII_TRY(h->SetMatrix(h, m));
  CII_TRY(h->BufferedInterleavedImage(h, b, 3, 60, 400, co, 0));
  CII_TRY(h->DestroyColorOperator(h, co));
  // If an earlier call fails, the function returns early with the scaled matrix still current.
  return h->SetMatrix(h, save);
}

extern "C" CII_RES run_ciicheckbufferedinterleavedimage_gray(CII_Handle h) {
  CII_SampleRange range = WhiteIsOne();
  CII_ColorOperator co = nullptr;
  CII_TRY(h->MakeGrayColorOperator(h, &range, 0, nullptr, &co));
  CII_RasterRep* b = MakeTestBitMask(60, 400, 0, 99, kColumnPattern);
  // The gray run uses one sample per pixel and leaves the matrix as it is.
  CII_TRY(h->BufferedInterleavedImage(h, b, 1, 60, 400, co, 0));
  return h->DestroyColorOperator(h, co);
}

extern "C" Word KR_run_ciicheckbufferedseparationimage(Word x) {
  // All four runs share one device and their results are ignored. The RGB interleaved run restores
  // the matrix before the gray one runs.
  ciiprograms::RunOnTestDevice([](CII_Handle h) {
    run_ciicheckbufferedseparationimage_gray(h);
    run_ciicheckbufferedseparationimage_rgb(h);
    run_ciicheckbufferedinterleavedimage_rgb(h);
    run_ciicheckbufferedinterleavedimage_gray(h);
  });
  return x;
}
