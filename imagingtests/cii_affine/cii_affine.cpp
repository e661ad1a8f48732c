// The matrix routines, in single precision with the terms in a fixed order, so that every
// program computes the same matrices to the bit (the build turns off contraction).
#include "imagingtests/cii_affine/cii_affine.h"

#include <cmath>

extern "C" {

CII_RES CIU_MakeScale(float s, float* m) { return CIU_MakeScale2(s, s, m); }

CII_RES CIU_MakeScale2(float sx, float sy, float* m) {
  m[0] = sx, m[1] = 0, m[2] = 0, m[3] = sy, m[4] = 0, m[5] = 0;
  return CII_RES_ok;
}

CII_RES CIU_MakeTranslate(float tx, float ty, float* m) {
  m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1, m[4] = tx, m[5] = ty;
  return CII_RES_ok;
}

CII_RES CIU_MakeRotate(float degrees, float* m) {
  const double radiansPerDegree = M_PI / 180.0;
  const double a = double(degrees) * radiansPerDegree;
  const float c = float(std::cos(a)), s = float(std::sin(a));
  m[0] = c, m[1] = s, m[2] = -s, m[3] = c, m[4] = 0, m[5] = 0;
  return CII_RES_ok;
}

CII_RES CIU_ApplyPreConcat(const float* a, float* b) {
  // Every input is read before b is written, so a may be b. The zero and one terms of the
  // constant column stay: they decide the result when b holds an infinity or a NaN.
  const float r0 = a[0] * b[0] + a[1] * b[2] + 0 * b[4];
  const float r1 = a[0] * b[1] + a[1] * b[3] + 0 * b[5];
  const float r2 = a[2] * b[0] + a[3] * b[2] + 0 * b[4];
  const float r3 = a[2] * b[1] + a[3] * b[3] + 0 * b[5];
  const float r4 = a[4] * b[0] + a[5] * b[2] + 1 * b[4];
  const float r5 = a[4] * b[1] + a[5] * b[3] + 1 * b[5];
  b[0] = r0, b[1] = r1, b[2] = r2, b[3] = r3, b[4] = r4, b[5] = r5;
  return CII_RES_ok;
}

CII_RES CIU_TransformPoint(const CII_VectorRep* p, const float* m, CII_VectorRep* out) {
  const float x = p->x, y = p->y;
  const float rx = x * m[0] + y * m[2] + m[4];
  const float ry = x * m[1] + y * m[3] + m[5];
  out->x = rx, out->y = ry;
  return CII_RES_ok;
}

CII_RES CIU_TransformVec(const CII_VectorRep* v, const float* m, CII_VectorRep* out) {
  const float x = v->x, y = v->y;
  const float rx = x * m[0] + y * m[2];
  const float ry = x * m[1] + y * m[3];
  out->x = rx, out->y = ry;
  return CII_RES_ok;
}

CII_RES CIU_ApplyPreScale(float s, float* m) {
  float e[6];
  CIU_MakeScale(s, e);
  return CIU_ApplyPreConcat(e, m);
}

CII_RES CIU_ApplyPreScale2(float sx, float sy, float* m) {
  float e[6];
  CIU_MakeScale2(sx, sy, e);
  return CIU_ApplyPreConcat(e, m);
}

CII_RES CIU_ApplyPreRotate(float degrees, float* m) {
  float e[6];
  CIU_MakeRotate(degrees, e);
  return CIU_ApplyPreConcat(e, m);
}

CII_RES CIU_ApplyPreTranslate(float tx, float ty, float* m) {
  float e[6];
  CIU_MakeTranslate(tx, ty, e);
  return CIU_ApplyPreConcat(e, m);
}

}  // extern "C"
