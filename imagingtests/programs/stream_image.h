// The part of ciicheckimage and ciicheckimage3 that streams the built-in image: place it,
// stream it, destroy the source and the colour operator, restore the matrix.
#pragma once

#include "imagingtests/cii.h"
#include "imagingtests/cii_affine/cii_affine.h"

namespace ciiprograms {

// A source whose data word is NIL has been destroyed already.
inline CII_RES memdestroy(CII_ImageSource self) {
  if (self->data == nullptr) return CII_RES_ioError;
  self->data = nullptr;
  return CII_RES_ok;
}

// Translated to (72, 300), scaled by 2.8 and turned by -10 degrees; the result is that of
// StreamImage.
inline CII_RES StreamBuiltinImage(CII_Handle h, CII_ColorOperator co, int samplesPerPixel,
                                  CII_ImageSource source) {
  float T[6] = {}, saveT[6] = {};
  h->GetMatrix(h, T);
  h->GetMatrix(h, saveT);
  CIU_ApplyPreTranslate(72, 300, T);
  CIU_ApplyPreScale2(2.8f, 2.8f, T);
  CIU_ApplyPreRotate(-10, T);
  h->SetMatrix(h, T);
  CII_RES res = h->StreamImage(h, 128, 128, 8, samplesPerPixel, 8, co, 0, source);
  source->ImageSourceDestroy(source);
  h->DestroyColorOperator(h, co);
  h->SetMatrix(h, saveT);
  return res;
}

}  // namespace ciiprograms
