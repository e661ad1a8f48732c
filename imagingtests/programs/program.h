// What every CII test program shares: the run-entry word type, the stroke control the
// programs start from, and making the device's initial matrix current.
#pragma once

#include "imagingtests/cii.h"
#include "platform/kernel/kernel.h"  // Word: the loader passes one word to a run entry

namespace ciiprograms {

// Every field 0 except strokeAdjust 1 and the stamp.
inline CII_StrokeControlRep StartingStroke() {
  CII_StrokeControlRep s{};
  s.strokeAdjust = 1;
  s.stamp = CII_STROKE_STAMP;
  return s;
}

inline void UseInitialMatrix(CII_Handle h) {
  float t[6] = {0, 0, 0, 0, 0, 0};
  h->GetInitialMatrix(h, t);
  h->SetMatrix(h, t);
}

// A run entry: a device from CII_TestDevice, its initial matrix made current, the drawing,
// and Destroy whatever the drawing's results.
template <typename Draw>
void RunOnTestDevice(Draw draw) {
  CII_Handle h = CII_TestDevice();
  UseInitialMatrix(h);
  draw(h);
  h->Destroy(h);
}

// The first result that is not CII_RES_ok ends a sequence and is its result.
#define CII_TRY(call)                      \
  do {                                     \
    CII_RES cii_try_res_ = (call);         \
    if (cii_try_res_ != CII_RES_ok) return cii_try_res_; \
  } while (0)

}  // namespace ciiprograms
