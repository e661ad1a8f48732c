// ciicheckhalftone: gray wedges painted under the device's default screen, a 4 x 2 screen,
// a 1 x 7 screen whose thresholds start off a word boundary, and the saved screen again.
#include <cstdint>

#include "imagingtests/cii.h"
#include "imagingtests/cii_affine/cii_affine.h"
#include "imagingtests/programs/program.h"

extern "C" CII_RES run_ciicheckhalftone(CII_Handle h);

namespace {

// The 4 x 2 thresholds start on a word boundary; the 1 x 7 ones one byte past it.
alignas(4) unsigned char thresholds4x2[8] = {0x9F, 0x40, 0x20, 0xDF, 0x00, 0xFE, 0xBF, 0x7F};
alignas(4) unsigned char thresholds1x7[8] = {0, 0x1E, 0xC8, 0x73, 0x3C, 0xE1, 0xA0, 0x5A};

// 100 bars one unit wide, with gray values from 0 to 1.
CII_RES graywedge(CII_Handle h) {
  CII_RectangleRep rect{0, 0, 1, 100};
  for (int i = 0; i < 100; i++) {
    rect.x = float(i);
    float g = float(double(i) / 99.0);
    CII_TRY(h->SetGray(h, &g));
    CII_TRY(h->MaskRectangle(h, &rect));
  }
  return CII_RES_ok;
}

// Makes a black screen of sSize x fSize 8-bit thresholds current.
CII_RES setblackhalftone(CII_Handle h, int sSize, int fSize, unsigned phase,
                         const unsigned char* thresholds) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(thresholds);
  CII_HalftonePropertiesForSeparation screen[1] = {};
  screen[0].halftoneType = nullptr;
  screen[0].toner = CII_TONER_BLACK;
  screen[0].maxSample = 255;
  CII_RasterRep& t = screen[0].thresholds;
  t.sMinBox = 0, t.fMinBox = 0, t.sMaxBox = sSize, t.fMaxBox = fSize;
  t.bitsPerSample = 8;
  t.bitsPerLine = unsigned(fSize) * 8;
  t.basePointer = reinterpret_cast<uint32_t*>(address & ~uintptr_t{3});
  t.bitIndex = unsigned(address * 8 % 32);
  t.ref = nullptr;
  screen[0].phase = phase;
  screen[0].reserved = nullptr;
  CII_HalftoneProperties hp = nullptr;
  CII_TRY(h->MakeHalftoneProperties(h, 1, screen, &hp));
  CII_TRY(h->SetHalftoneProperties(h, hp));
  return h->DestroyHalftoneProperties(h, hp);
}

}  // namespace

extern "C" CII_RES run_ciicheckhalftone(CII_Handle h) {
  float savematrix[6] = {}, matrix[6] = {};
  CII_HalftoneProperties hpsave = nullptr;
  CII_TRY(h->GetMatrix(h, savematrix));
  CII_TRY(h->GetMatrix(h, matrix));
  CIU_ApplyPreTranslate(72, 144, matrix);
  CIU_ApplyPreScale(2, matrix);
  CII_TRY(h->SetMatrix(h, matrix));
  CII_TRY(graywedge(h));

  CIU_ApplyPreTranslate(105, 0, matrix);
  CII_TRY(h->SetMatrix(h, matrix));
  CII_TRY(setblackhalftone(h, 4, 2, 4, thresholds4x2));
  CII_TRY(h->GetHalftoneProperties(h, &hpsave));
  CII_TRY(graywedge(h));
  CII_TRY(h->GetHalftoneProperties(h, &hpsave));

  CII_TRY(setblackhalftone(h, 1, 7, 3, thresholds1x7 + 1));
  CII_TRY(setblackhalftone(h, 1, 7, 3, thresholds1x7 + 1));

  CIU_ApplyPreTranslate(-105, 105, matrix);
  CII_TRY(h->SetMatrix(h, matrix));
  CII_TRY(graywedge(h));

  CIU_ApplyPreTranslate(105, 0, matrix);
  CII_TRY(h->SetMatrix(h, matrix));
  CII_TRY(h->SetHalftoneProperties(h, hpsave));
  CII_TRY(graywedge(h));
  CII_TRY(h->DestroyHalftoneProperties(h, hpsave));

  return h->SetMatrix(h, savematrix);
}

extern "C" Word KR_run_ciicheckhalftone(Word x) {
  ciiprograms::RunOnTestDevice(run_ciicheckhalftone);
  return x;
}
