/* cii_affine: 2-D affine matrices for the CII test programs.
 *
 * A matrix is six floats m[0..5] for the 3 x 3 matrix with rows (m[0], m[1], 0),
 * (m[2], m[3], 0), (m[4], m[5], 1); points are row vectors, so (x, y) maps to
 * (x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]). "Pre" routines put the new
 * transformation before the existing one: it acts on coordinates first. Every routine
 * returns CII_RES_ok. */
#ifndef TAVRO_IMAGINGTESTS_CII_AFFINE_H
#define TAVRO_IMAGINGTESTS_CII_AFFINE_H

#include "imagingtests/cii.h"

#ifdef __cplusplus
extern "C" {
#endif

CII_RES CIU_MakeScale(float s, float* m);
CII_RES CIU_MakeScale2(float sx, float sy, float* m);
CII_RES CIU_MakeTranslate(float tx, float ty, float* m);
CII_RES CIU_MakeRotate(float degrees, float* m);
/* b := a x b; a and b may be the same matrix. */
CII_RES CIU_ApplyPreConcat(const float* a, float* b);
/* out := p mapped by m; out may be p. */
CII_RES CIU_TransformPoint(const CII_VectorRep* p, const float* m, CII_VectorRep* out);
/* out := v mapped by m without the translation; out may be v. */
CII_RES CIU_TransformVec(const CII_VectorRep* v, const float* m, CII_VectorRep* out);
CII_RES CIU_ApplyPreScale(float s, float* m);
CII_RES CIU_ApplyPreScale2(float sx, float sy, float* m);
CII_RES CIU_ApplyPreRotate(float degrees, float* m);
CII_RES CIU_ApplyPreTranslate(float tx, float ty, float* m);

#ifdef __cplusplus
}
#endif

#endif
