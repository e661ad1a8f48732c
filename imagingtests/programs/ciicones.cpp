// ciicones: sixteen rings of six ice-cream cones, each ring turned and shrunk, under a
// circular clip. No result is tested.
#include "imagingtests/programs/ciicones.h"

#include "imagingtests/cii_affine/cii_affine.h"
#include "imagingtests/programs/program.h"

namespace {

CII_RES ConePath(CII_PathGenerator, CII_PathSink sink) {
  // This is the cone's outline: it goes down from (70, 75) to the tip (50, 25) and back up to (30,
  // 75).
  CII_VectorRep a{70, 75}, b{50, 25}, c{30, 75};
  sink->MoveTo(sink, &a);
  sink->LineTo(sink, &b);
  sink->LineTo(sink, &c);
  return CII_RES_ok;
}

CII_RES IceCreamPath(CII_PathGenerator, CII_PathSink sink) {
  // The ice cream starts where the cone's outline ends. Its first conic goes via the tip back to
  // (70, 75).
  CII_VectorRep start{30, 75};
  sink->MoveTo(sink, &start);
  CII_ConicControlRep c1{{50, 25}, {70, 75}, 0.1f};
  sink->ConicTo(sink, &c1);
  CII_VectorRep curve[3] = {{80, 80}, {80, 90}, {72, 87}};
  sink->CurveTo(sink, curve);
  CII_ConicControlRep c2{{88.84093f, 122}, {50, 122}, 0.3473314f};
  sink->ConicTo(sink, &c2);
  CII_ConicControlRep c3{{11.15908f, 122}, {28, 87}, 0.3473315f};
  sink->ConicTo(sink, &c3);
  CII_ConicControlRep c4{{15, 90}, {30, 75}, 0.5f};
  sink->ConicTo(sink, &c4);
  return CII_RES_ok;
}

// A circle of radius 100 about the origin, counter-clockwise from (100, 0), in four
// quarter conics.
CII_RES CirclePath(CII_PathGenerator, CII_PathSink sink) {
  CII_VectorRep p{100, 0};
  sink->MoveTo(sink, &p);
  for (int i = 0; i < 4; i++) {
    // Each quarter's control point is p plus p turned by 90 degrees, and its end is p turned by 90
    // degrees. From (100, 0) that gives control (100, 100) and end (0, 100).
    CII_ConicControlRep c{{p.x - p.y, p.y + p.x}, {-p.y, p.x}, 0.4142f};
    sink->ConicTo(sink, &c);
    // Each quarter starts where the last one ended, passing through (0, 100), (-100, 0), (0, -100)
    // and back to (100, 0).
    p = c.p2;
  }
  return CII_RES_ok;
}

void IceCreamCone(CII_Handle h, float* t, float* flavor) {
  float coneRGB[3] = {0.4f, 0.3f, 0.25f}, strokeRGB[3] = {0, 0, 0.1f};
  CII_PathGeneratorObjectRep cone{nullptr, ConePath}, iceCream{nullptr, IceCreamPath};
  // Each cone is drawn entirely under t. The caller supplies t already placed in the ring.
  h->SetMatrix(h, t);
  h->SetRGB(h, coneRGB);
  h->MaskFill(h, &cone, CII_NONZERO_FILL);
  h->SetHSV(h, flavor);
  h->MaskFill(h, &iceCream, CII_NONZERO_FILL);
  h->SetRGB(h, strokeRGB);
  CII_StrokeControlRep stroke = ciiprograms::StartingStroke();
  stroke.strokeType = CII_CLOSED_STROKE;
  stroke.end = CII_SQUARE_END;
  stroke.joint = CII_BEVEL_JOINT;
  stroke.strokeWidth = 2;
  h->MaskStroke(h, &iceCream, &stroke);
}

// Hue steps are computed in double and each sum rounded to single.
float NextHue(float hue, double step) {
  // Starting at 1 with a step of 1/6, the sum rounds to about 1.1667 and wraps to about 0.1667.
  hue = float(hue + step);
  if (hue > 1) hue = hue - 1;
  return hue;
}

void SixCones(CII_Handle h, const float* t, float hue, float sat) {
  float m[6];
  // SixCones works on a copy, so its six 60-degree turns add up to 360 and leave the caller's
  // matrix untouched.
  for (int i = 0; i < 6; i++) m[i] = t[i];
  float flavor[3] = {hue, sat, 0.8f};
  for (int i = 0; i < 6; i++) {
    IceCreamCone(h, m, flavor);
    CIU_ApplyPreRotate(60, m);
    hue = NextHue(hue, 1.0 / 6.0);
    flavor[0] = hue, flavor[1] = sat, flavor[2] = 0.8f;
  }
}

void CircleClip(CII_Handle h) {
  CII_PathGeneratorObjectRep circle{nullptr, CirclePath};
  // The circle is clipped under the matrix current when this is called. In run_ciicones that is
  // scale 4 and then translate (300, 400), so (100, 0) lands at (700, 400).
  h->Clip(h, &circle, CII_NONZERO_FILL);
}

}  // namespace

extern "C" void run_ciicones(CII_Handle h) {
  float m[6] = {}, save[6] = {};
  h->GetMatrix(h, m);
  h->GetMatrix(h, save);
  CIU_ApplyPreTranslate(300, 400, m);
  CIU_ApplyPreScale(4, m);
  h->SetMatrix(h, m);
  float hue = 1, sat = 1;
  CircleClip(h);
  for (int i = 0; i < 16; i++) {
    SixCones(h, m, hue, sat);
    // Each ring is turned 25 degrees and shrunk by 0.7 from the one before. The sixteenth ring is
    // drawn at scale 4 * 0.7^15.
    CIU_ApplyPreRotate(25, m);
    CIU_ApplyPreScale(0.7f, m);
    hue = NextHue(hue, 1.0 / 18.0);
    // The product is computed in double and rounded back to single, like the hue steps.
    sat = float(sat * 0.7);
  }
  // The caller's matrix is restored only after all sixteen rings are drawn.
  h->SetMatrix(h, save);
}

extern "C" Word KR_run_ciicones(Word x) {
  ciiprograms::RunOnTestDevice(run_ciicones);
  return x;
}
