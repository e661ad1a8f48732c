// The single-precision entry points and units beyond the golden tables: conversions against
// exact references on random operands, the resumable range signal, the refusing Ieee
// slots, the nearest fraction against an exhaustive search, the mended faults shown against
// the exact answers, and the package as the core starts it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "floatingpoint/real32.h"
#include "floatingpoint/tests/real_test_util.h"
#include "runtime/interfaces/LurmLoadState.h"

using namespace realtest;

namespace {

// A random binary32 value with |x| below 2^31, spread over all exponents.
float RandomInRange(std::mt19937& g) {
  for (;;) {
    const float x = F(uint32_t(g()));
    if (std::fabs(x) < 2147483648.0f) return x;
  }
}

TEST(Real32, ConversionsAgreeWithExactRoundingOnRandomOperands) {
  const uint32_t seed = uint32_t(unittest::TestSeed());
  std::mt19937 g(seed);
  for (int i = 0; i < 200000; i++) {
    // Half the draws near the integers, where the rounding rules matter.
    float x = RandomInRange(g);
    if (i % 2) x = float(int32_t(g() % 40000000) - 20000000) / float(1 << (g() % 4));
    const Word w = B(x);
    const double d = x;
    ASSERT_EQ(int32_t(KR_REAL32_Fix(w)), int32_t(std::trunc(d))) << x << " seed " << seed;
    ASSERT_EQ(int32_t(KR_REAL32_Round(w)), int32_t(std::nearbyint(d))) << x << " seed " << seed;
    ASSERT_EQ(int32_t(KR_REAL32_Ceiling(w)), int32_t(std::ceil(d))) << x << " seed " << seed;
    ASSERT_EQ(int32_t(KR_REAL32_Floor(w)), int32_t(std::floor(d))) << x << " seed " << seed;
  }
}

TEST(Real32, OddIntegersBetween2To23And2To24RoundToThemselves) {
  for (float x : {8388609.0f, 8388611.0f, 16777215.0f, -8388609.0f, -16777213.0f})
    EXPECT_EQ(int32_t(KR_REAL32_Round(B(x))), int32_t(x)) << x;
  EXPECT_EQ(int32_t(KR_REAL32_Round(B(-2147483648.0f))), INT32_MIN);
  EXPECT_EQ(int32_t(KR_REAL32_Round(B(2147483648.0f))), INT32_MAX);
  EXPECT_EQ(int32_t(KR_REAL32_Round(B(-4294967296.0f))), -INT32_MAX);
}

TEST(Real32, PowersRaiseOnlyForAZeroBase) {
  const World& w = Units();
  EXPECT_EQ(Calling(w, [] { KR_SignedPwr(0, 0); }).outcome, kArithmetic);
  EXPECT_EQ(Calling(w, [] { KR_UnsignedPwr(0, 5); }).outcome, kArithmetic);
  EXPECT_EQ(int32_t(KR_SignedPwr(Word(-3), 3)), -27);
  EXPECT_EQ(uint32_t(KR_UnsignedPwr(3, 21)), uint32_t(10460353203ull & 0xFFFFFFFF));
}

TEST(Real, RangeSignalCarriesTheInvalidFlagAndMayBeResumed) {
  const World& w = Units();
  const float inf = INFINITY;
  auto r = Calling(w, [&] { Real::Ceiling(w.real, inf); });
  EXPECT_EQ(r.outcome, kRangeSignal);
  EXPECT_EQ(r.args[0], Real::kInvalidOperation);
  EXPECT_EQ(r.args[1], 0u);
  // Resumed, the conversion goes on with the operand.
  int32_t got = 0;
  r = Calling(w, [&] { got = Real::Fix(w.real, -inf); }, true);
  EXPECT_EQ(r.outcome, kRangeSignal);
  EXPECT_EQ(got, INT32_MIN);
  r = Calling(w, [&] { got = Real::Round(w.real, F(0x7FC00000u)); }, true);
  EXPECT_EQ(got, INT32_MAX);
  // Finite values beyond INT saturate without a signal.
  r = Calling(w, [&] { got = Real::Floor(w.real, -1e20f); });
  EXPECT_EQ(r.outcome, kValue);
  EXPECT_EQ(got, INT32_MIN);
}

TEST(Real, IeeeSlotsRefuseAndTheRestStayUnbound) {
  const World& w = Units();
  Word out[4];
  EXPECT_EQ(Calling(w, [&] { Ieee::Unpack(w.ieee, out, 1.0f); }).outcome, kUnnamed);
  EXPECT_EQ(Calling(w, [&] { Ieee::Pack(w.ieee, 0); }).outcome, kUnnamed);
  EXPECT_EQ(Calling(w, [&] { Ieee::CVExtended(w.ieee, out, out); }).outcome, kUnnamed);
  for (Word k = 0; k < Ieee::kInterface.slots; k++) {
    const bool filled = k == Ieee::Unpack.index || k == Ieee::Pack.index ||
                        k == Ieee::CVExtended.index;
    EXPECT_EQ(KR_IsBound(tavro::SlotProc(w.ieee, k)) != 0, filled) << k;
  }
}

TEST(Real, HugeScalesAndExponentsEndAtOnce) {
  const World& w = Units();
  EXPECT_EQ(B(Real::FScale(w.real, 1.0f, INT32_MIN)), 0u);
  EXPECT_EQ(B(Real::FScale(w.real, -3.0f, INT32_MIN)), 0x80000000u);
  EXPECT_EQ(B(Real::FScale(w.real, 1e-45f, INT32_MAX)), 0x7F800000u);
  EXPECT_EQ(B(Real::PairToReal(w.real, 1, INT32_MIN)), 0u);
  EXPECT_EQ(B(Real::PairToReal(w.real, -1, INT32_MAX)), 0xFF800000u);
  EXPECT_EQ(B(Real::PairToReal(w.real, 0, INT32_MAX)), 0u);
  Real::DecimalPair p;
  Real::RealToPair(w.real, &p, 0.25f, 0);  // precision 0 counts as 1
  EXPECT_EQ(p.kind, Real::kNumber);
  EXPECT_EQ(int32_t(p.mantissa), 2);  // 2.5 rounds to even
  EXPECT_EQ(int32_t(p.exponent), -1);
}

// The fraction nearest to x (exactly, as rationals) with |n| and d at most limit; ties
// are left out, where either is right.
struct Nearest {
  int64_t n, d;
  bool tie;
};
Nearest BestFraction(float x, int64_t limit) {
  // x = m / 2^s exactly; compare |x - n/d| through cross products in 128 bits.
  int e;
  const double frac = std::frexp(double(x), &e);
  const __int128 m = __int128(std::ldexp(frac, 24));
  const int s = 24 - e;  // x = m * 2^-s
  auto dist = [&](int64_t n, int64_t d) {  // |x - n/d| * d * 2^s, exact
    __int128 v = s >= 0 ? m * d - (__int128(n) << s) : (m << -s) * d - __int128(n);
    return v < 0 ? -v : v;
  };
  Nearest best{0, 1, false};
  __int128 bestNum = dist(0, 1), bestDen = 1;  // distance as bestNum / bestDen
  for (int64_t d = 1; d <= limit; d++) {
    const double near = std::nearbyint(double(x) * double(d));
    for (int64_t n = int64_t(near) - 1; n <= int64_t(near) + 1; n++) {
      if (n < 0 || n > limit) continue;
      const __int128 num = dist(n, d);
      const __int128 lhs = num * bestDen, rhs = bestNum * d;
      if (lhs < rhs) {
        best = {n, d, false};
        bestNum = num;
        bestDen = d;
      } else if (lhs == rhs && n * best.d != best.n * d) {
        best.tie = true;
      }
    }
  }
  return best;
}

TEST(RealFns, RationalFromRealIsTheNearestFraction) {
  const World& w = Units();
  const uint32_t seed = uint32_t(unittest::TestSeed());
  std::mt19937 g(seed);
  for (int i = 0; i < 400; i++) {
    const int64_t limit = 1 + g() % (i < 300 ? 60 : 600);
    float x = std::ldexp(float(g() % 1000000) / 1e6f, int(g() % 12) - 6);
    if (i % 3 == 0) x = float(g() % 200) / float(1 + g() % 40);
    if (x < 1.0f / float(2 * limit) || x > float(limit)) continue;
    const Nearest want = BestFraction(x, limit);
    if (want.tie) continue;
    RealFns::Rational r;
    RealFns::RationalFromReal(w.realFns, &r, -x, int32_t(limit));
    EXPECT_EQ(int32_t(r.numerator), -want.n) << x << " limit " << limit << " seed " << seed;
    EXPECT_EQ(int32_t(r.denominator), want.d) << x << " limit " << limit << " seed " << seed;
  }
}

// ---- the mended faults, against the exact answers --------------------------------------

double Ulps(float got, double exact) {
  return std::fabs(double(got) - exact) / std::ldexp(1.0, std::ilogb(float(exact)) - 23);
}

TEST(Mended, LnOfSubnormalsAndInfinity) {
  const World& w = Units();
  for (uint32_t bits : {0x00000001u, 0x00000003u, 0x00012345u, 0x007FFFFFu}) {
    const float x = F(bits);
    EXPECT_LE(Ulps(RealFns::Ln(w.realFns, x), std::log(double(x))), 4) << x;
  }
  EXPECT_EQ(B(RealFns::Ln(w.realFns, INFINITY)), 0x7F800000u);
}

TEST(Mended, SqRtOfInfinityAndNaN) {
  const World& w = Units();
  EXPECT_EQ(B(RealFns::SqRt(w.realFns, INFINITY)), 0x7F800000u);
  EXPECT_TRUE(IsNan(B(RealFns::SqRt(w.realFns, F(0x7FC00000u)))));
  EXPECT_TRUE(IsNan(B(RealFns::SqRt(w.realFns, F(0xFFC00000u)))));
}

TEST(Mended, InvSinHIsOddAndDoesNotOverflow) {
  const World& w = Units();
  for (float x : {10000.0f, 2062.5f, 3.0f, 0.75f, 1e-3f, 1e19f, 1e20f, 3e38f}) {
    const float pos = RealFns::InvSinH(w.realFns, x), neg = RealFns::InvSinH(w.realFns, -x);
    EXPECT_EQ(B(neg), B(pos) ^ 0x80000000u) << x;
    // Near 0 the algorithm's ln(1 + small) loses digits of its own; not so for large x.
    if (x >= 1) {
      EXPECT_LE(Ulps(pos, std::asinh(double(x))), 8) << x;
    }
  }
  EXPECT_LE(Ulps(RealFns::InvCosH(w.realFns, 1e30f), std::acosh(1e30)), 8);
}

TEST(Mended, ArcTanOfTinyArguments) {
  const World& w = Units();
  const float cases[][2] = {{3e-11f, 4e-11f}, {-3e-11f, 4e-11f}, {3e-11f, -4e-11f},
                            {1e-12f, 1e-11f}, {1e-45f, 1e-45f}, {0.0f, -1e-12f},
                            {1e-20f, 0.0f}};
  for (const auto& c : cases) {
    const float got = RealFns::ArcTan(w.realFns, c[0], c[1]);
    EXPECT_NEAR(got, std::atan2(double(c[0]), double(c[1])), 3e-7) << c[0] << ", " << c[1];
  }
}

TEST(Mended, ExpIsFiniteUpToTheLargestFloat) {
  const World& w = Units();
  for (float x : {88.05f, 88.5f, 88.72f}) {
    float got = 0;
    EXPECT_EQ(Calling(w, [&] { got = RealFns::Exp(w.realFns, x); }).outcome, kValue) << x;
    // Near the top the algorithm's own error is some 2^-17 (b = x log2 e rounds).
    EXPECT_NEAR(got / std::exp(double(x)), 1.0, 2e-5) << x;
  }
  EXPECT_EQ(Calling(w, [&] { RealFns::Exp(w.realFns, 88.73f); }).outcome, kDomain);
  EXPECT_EQ(Calling(w, [&] { RealFns::Exp(w.realFns, INFINITY); }).outcome, kDomain);
}

TEST(Mended, JnFollowsParityAndEndsOnNaNAndInfinity) {
  const World& w = Units();
  for (int n : {2, 3, 9, 10}) {
    for (float x : {1.0f, 3.5f, 20.0f}) {
      const float pos = RealFns::Jn(w.realFns, n, x), neg = RealFns::Jn(w.realFns, n, -x);
      EXPECT_EQ(B(neg), n % 2 ? B(pos) ^ 0x80000000u : B(pos)) << n << ", " << x;
    }
  }
  EXPECT_NEAR(RealFns::Jn(w.realFns, 9, -1.0f), -5.2492420e-9, 1e-15);
  for (float x : {INFINITY, -INFINITY, F(0x7FC00000u)}) {
    EXPECT_EQ(Calling(w, [&] { RealFns::Jn(w.realFns, 4, x); }).outcome, kOutOfRange) << x;
    EXPECT_EQ(Calling(w, [&] { RealFns::J0(w.realFns, x); }).outcome, kOutOfRange) << x;
  }
  EXPECT_EQ(Calling(w, [&] { RealFns::Gamma(w.realFns, INFINITY); }).outcome, kDomain);
  EXPECT_EQ(B(RealFns::LnGamma(w.realFns, INFINITY)), 0x7F800000u);
  EXPECT_TRUE(IsNan(B(RealFns::LnGamma(w.realFns, F(0x7FC00000u)))));
  // The least subnormal halves to 0, whose logarithm the series' first term would take.
  float tiny = 0;
  EXPECT_EQ(Calling(w, [&] { tiny = RealFns::Jn(w.realFns, 9, F(1u)); }).outcome, kValue);
  EXPECT_EQ(B(tiny), 0u);
  // Very high orders end quickly where the value underflows.
  EXPECT_EQ(B(RealFns::Jn(w.realFns, 100000000, 5e7f)), 0u);
  EXPECT_EQ(B(RealFns::Jn(w.realFns, INT32_MIN, 3.0f)), 0u);
}

// ---- the package in the core --------------------------------------------------------------

TEST(Package, StartsWithTheCoreAndBindsEverySlot) {
  const World& w = Core();
  const struct {
    InterfaceRecord* r;
    Word unbound[2];
  } records[] = {{w.real, {9, 10}}, {w.realSupport, {~Word(0), ~Word(0)}},
                 {w.realFns, {~Word(0), ~Word(0)}}};
  for (const auto& rec : records) {
    for (Word k = 0; k < rec.r->slotCount; k++) {
      if (k == rec.unbound[0] || k == rec.unbound[1]) {
        EXPECT_FALSE(KR_IsBound(tavro::SlotProc(rec.r, k))) << rec.r->name << " " << k;
      } else if (rec.r != w.real || k < Real::RangeSignal.index) {
        EXPECT_TRUE(KR_IsBound(tavro::SlotProc(rec.r, k))) << rec.r->name << " " << k;
      }
    }
  }
  EXPECT_NE(Real::RangeSignal(w.real), Real::OtherException(w.real));
  EXPECT_NE(Real::RangeSignal(w.real), 0u);
  // Ieee is exported inside the package only: a client outside binds nothing.
  EXPECT_FALSE(KR_IsBound(tavro::SlotProc(w.ieee, Ieee::Unpack.index)));
  EXPECT_EQ(B(RealFns::SqRt(w.realFns, 16.0f)), B(4.0f));
  EXPECT_EQ(Real::Round(w.real, 2.5f), 2);
  EXPECT_EQ(RealSupport::Classify(w.realSupport, -0.0f), RealSupport::kZero);
}

// A client's first call through RealFns starts the module, whose main body starts RealImpl
// through Real.FScale.
TEST(Package, FirstCallThroughRealFnsStartsWhatItNeeds) {
  const World& w = Units();
  EXPECT_EQ(B(RealFns::Tan(w.realFns, 0.0f)), 0u);
  EXPECT_EQ(B(RealFns::Exp(w.realFns, 0.0001f)), B(1.0001f));
}

}  // namespace
