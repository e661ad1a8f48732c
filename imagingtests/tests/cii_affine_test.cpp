// The matrix routines: the worked examples, "pre" order, in-place use and the fixed order
// of terms in single precision.
#include "imagingtests/cii_affine/cii_affine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using M = std::array<float, 6>;

M Identity() { return {1, 0, 0, 1, 0, 0}; }

TEST(CiiAffine, MakeRoutines) {
  M m;
  EXPECT_EQ(CIU_MakeScale(3, m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{3, 0, 0, 3, 0, 0}));
  EXPECT_EQ(CIU_MakeScale2(2, 5, m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{2, 0, 0, 5, 0, 0}));
  EXPECT_EQ(CIU_MakeTranslate(-1.5f, 7, m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{1, 0, 0, 1, -1.5f, 7}));
}

TEST(CiiAffine, RotateRoundsTheDoubleCosineAndSine) {
  M m;
  EXPECT_EQ(CIU_MakeRotate(90, m.data()), CII_RES_ok);
  const float c = float(std::cos(90.0 * (M_PI / 180.0)));
  EXPECT_NE(c, 0.0f);  // a tiny value, not 0
  EXPECT_EQ(m, (M{c, 1, -1, c, 0, 0}));
  CIU_MakeRotate(-10, m.data());
  const double a = -10.0 * (M_PI / 180.0);
  EXPECT_EQ(m, (M{float(std::cos(a)), float(std::sin(a)), -float(std::sin(a)), float(std::cos(a)), 0, 0}));
}

TEST(CiiAffine, PreTransformationsActFirst) {
  M m = Identity();
  EXPECT_EQ(CIU_ApplyPreTranslate(10, 20, m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{1, 0, 0, 1, 10, 20}));
  EXPECT_EQ(CIU_ApplyPreScale(2, m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{2, 0, 0, 2, 10, 20}));  // the scale acts first: the translation stays
  EXPECT_EQ(CIU_ApplyPreScale2(1, -1, m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{2, 0, 0, -2, 10, 20}));
  // After ApplyPreTranslate(t), p maps as p + t did before.
  M before = m;
  CIU_ApplyPreTranslate(3, 4, m.data());
  CII_VectorRep p{1, 1}, shifted{4, 5}, a, b;
  CIU_TransformPoint(&p, m.data(), &a);
  CIU_TransformPoint(&shifted, before.data(), &b);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  M r = Identity();
  CIU_ApplyPreRotate(90, r.data());
  M expected;
  CIU_MakeRotate(90, expected.data());
  EXPECT_EQ(r, expected);
}

TEST(CiiAffine, TransformPointAndVector) {
  M m{2, 0, 0, 3, 5, 7};
  CII_VectorRep p{1, 1}, out;
  EXPECT_EQ(CIU_TransformPoint(&p, m.data(), &out), CII_RES_ok);
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.y, 10);
  EXPECT_EQ(CIU_TransformVec(&p, m.data(), &out), CII_RES_ok);
  EXPECT_EQ(out.x, 2);
  EXPECT_EQ(out.y, 3);
}

TEST(CiiAffine, InPlace) {
  M m{1, 2, 3, 4, 5, 6};
  // a x a with a = m: rows (1, 2), (3, 4), (5, 6) times the same matrix.
  EXPECT_EQ(CIU_ApplyPreConcat(m.data(), m.data()), CII_RES_ok);
  EXPECT_EQ(m, (M{7, 10, 15, 22, 28, 40}));
  M t{0, 1, -1, 0, 10, 20};  // a quarter turn, then a shift
  CII_VectorRep p{3, 4};
  CIU_TransformPoint(&p, t.data(), &p);
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 23);
  CII_VectorRep v{3, 4};
  CIU_TransformVec(&v, t.data(), &v);
  EXPECT_EQ(v.x, -4);
  EXPECT_EQ(v.y, 3);
}

TEST(CiiAffine, TermsAreAddedInTheirOrderInSinglePrecision) {
  // b[4] := a[4] * b[0] + a[5] * b[2] + b[4]: (1e8 - 1e8) + 1 is 1, while 1e8 + (-1e8 + 1)
  // would be 0 in single precision.
  M a{1, 0, 0, 1, 1e8f, 1e8f};
  M b{1, 0, -1, 1, 1, 0};
  CIU_ApplyPreConcat(a.data(), b.data());
  EXPECT_EQ(b[4], 1.0f);
  EXPECT_EQ(b[5], 1e8f);
  // The zero term of the constant column is kept: an infinite translation poisons the
  // linear part.
  M inf{1, 0, 0, 1, std::numeric_limits<float>::infinity(), 0};
  M id = Identity();
  CIU_ApplyPreConcat(id.data(), inf.data());
  EXPECT_TRUE(std::isnan(inf[0]));
  EXPECT_EQ(inf[3], 1.0f);  // 0 * b[5] with b[5] = 0
}

}  // namespace
