// DRealSupport through the records a client imports, and the DREAL entry points: the INT
// conversions and the scaling against golden tables, the scaling against its halving
// recursion written out, and the IEEE rules of each entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "floatingpoint/tests/dreal_records.h"
#include "floatingpoint/tests/fp_test_util.h"

namespace {

using fptest::Records;
using fptest::Watch;
namespace S = DRealSupport;

// A golden row for Fix and Round: the input bits and, for each conversion, its expected result and
// whether it must raise instead.
struct IntRow {
  uint64_t bits;
  int32_t fix;
  int fixFaults;
  int32_t round;
  int roundFaults;
};
// A golden FScale row: input bits, the power of two n, and the exact expected result bits.
struct FScaleRow {
  uint64_t bits;
  int32_t n;
  uint64_t result;
};

const IntRow kInts[] = {
#define DREAL_INT_ROWS
#include "floatingpoint/tests/dreal_golden.inc"
#undef DREAL_INT_ROWS
};
const FScaleRow kFScales[] = {
#define DREAL_FSCALE_ROWS
#include "floatingpoint/tests/dreal_golden.inc"
#undef DREAL_FSCALE_ROWS
};

// Calls an INT conversion; gives the result, or the FloatError code when it raised.
struct IntResult {
  // True when FloatError ended the call; value then keeps its starting 0.
  bool raised;
  int32_t value;
};
// The only error a conversion may raise is FloatError with kOutOfIntRange; Watch also takes
// BoundsFault and ArithmeticFault, which these checks then report as failures.
IntResult Convert(const tavro::ProcSlot<int32_t(const double*)>& slot, double d) {
  const auto& r = Records();
  int32_t v = 0;
  const auto w = Watch([&] { v = slot(r.support, &d); }, r.floatError);
  if (w.error != 0) {
    EXPECT_EQ(w.error, r.floatError);
    EXPECT_EQ(w.errorArg, FloatingPointCommon::kOutOfIntRange);
  }
  return {w.error != 0, v};
}

TEST(DRealSupport, FixAndRoundGolden) {
  for (const IntRow& row : kInts) {
    const double d = fptest::DoubleOf(row.bits);
    SCOPED_TRACE(testing::Message() << std::hex << "bits 0x" << row.bits);
    // Both conversions run on every row, and each is checked only where it did not raise.
    const IntResult fix = Convert(S::Fix, d), round = Convert(S::Round, d);
    EXPECT_EQ(fix.raised, row.fixFaults != 0);
    if (!fix.raised) {
      EXPECT_EQ(fix.value, row.fix);
    }
    EXPECT_EQ(round.raised, row.roundFaults != 0);
    if (!round.raised) {
      EXPECT_EQ(round.value, row.round);
    }
  }
  // A NaN passes the range tests and gives 0.
  EXPECT_FALSE(Convert(S::Fix, NAN).raised);
  EXPECT_EQ(Convert(S::Round, NAN).value, 0);
}

TEST(DRealSupport, FScaleGolden) {
  const auto& r = Records();
  for (const FScaleRow& row : kFScales) {
    const double d = fptest::DoubleOf(row.bits);
    double out;
    // The results are compared as bits, so the sign of a zero and the rounding of subnormals must
    // match exactly.
    S::FScale(r.support, &out, &d, row.n);
    EXPECT_EQ(fptest::Bits(out), row.result) << std::hex << "0x" << row.bits << std::dec << " n "
                                             << row.n;
  }
}

// The scaling as its recursion states it: 2^(n/2) from 1.0, times d scaled by the rest.
double RecursiveFScale(double d, int32_t n) {
  // The cases from -2 to 2 are single exact multiplications, which end the recursion.
  if (n == 0) return d;
  if (n == 1) return d * 2.0;
  if (n == 2) return d * 4.0;
  if (n == -1) return d * 0.5;
  if (n == -2) return d * 0.25;
  // n / 2 truncates toward zero; for n = 5, b = 2 gives 4 x RecursiveFScale(d, 3), and 3 gives 2 x
  // (4d), so the result is 32d; each level about halves |n|.
  const int32_t b = n / 2;
  return RecursiveFScale(1.0, b) * RecursiveFScale(d, n - b);
}

TEST(DRealSupport, FScaleFollowsItsRecursion) {
  const auto& r = Records();
  // The smallest subnormal, the smallest normal and the largest finite value sit beside plain and
  // non-power-of-two values, so results cross overflow, underflow and subnormal rounding.
  const double ds[] = {1.0, 3.0, -1.5, 0.1, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                       -123456.789};
  for (double d : ds) {
    // Inside |n| < 1100 every seventh n is tried; outside it every n is tried, so the exponents
    // where results overflow or underflow are all covered.
    for (int32_t n = -2400; n <= 2400; n += (n > -1100 && n < 1100 ? 7 : 1)) {
      double out;
      S::FScale(r.support, &out, &d, n);
      // ASSERT stops at the first mismatch instead of reporting thousands.
      ASSERT_EQ(fptest::Bits(out), fptest::Bits(RecursiveFScale(d, n))) << d << " n " << n;
    }
  }
  // The whole INT range in log2 |n| steps; zero, infinity and NaN scale to themselves
  // (the recursion's 2^1024 x 0 would make a NaN).
  const double one = 1.0, zero = 0.0, inf = INFINITY;
  double out;
  S::FScale(r.support, &out, &one, INT32_MAX);
  EXPECT_EQ(out, INFINITY);
  S::FScale(r.support, &out, &one, INT32_MIN);
  EXPECT_EQ(out, 0.0);
  S::FScale(r.support, &out, &zero, 2048);
  EXPECT_EQ(fptest::Bits(out), fptest::Bits(0.0));
  S::FScale(r.support, &out, &inf, -2048);
  EXPECT_EQ(out, INFINITY);
}

TEST(DRealSupport, RulesByExample) {
  const auto& r = Records();
  // These cases show Fix taking the floor: -0.5 gives -1, 0.5 gives 0.
  EXPECT_EQ(Convert(S::Fix, -0.5).value, -1);
  EXPECT_EQ(Convert(S::Fix, 0.5).value, 0);
  // -2^31 fits exactly, while 2^31 lies one past INT32_MAX and raises.
  EXPECT_EQ(Convert(S::Fix, -2147483648.0).value, INT32_MIN);
  EXPECT_TRUE(Convert(S::Fix, 2147483648.0).raised);
  // Round's accepted range: up to 2147483647.5 gives INT32_MAX, 2147483647.6 raises, and
  // -2147483648.5 gives INT32_MIN; 0.5 and 1.5 both go to their even neighbour.
  EXPECT_EQ(Convert(S::Round, 2147483647.5).value, INT32_MAX);
  EXPECT_TRUE(Convert(S::Round, 2147483647.6).raised);
  EXPECT_EQ(Convert(S::Round, -2147483648.5).value, INT32_MIN);
  EXPECT_EQ(Convert(S::Round, 0.5).value, 0);
  EXPECT_EQ(Convert(S::Round, 1.5).value, 2);
  double d;
  S::IntToDReal(r.support, &d, -7);
  EXPECT_EQ(d, -7.0);
  // 2^32 - 1 is exact as a double.
  S::CardToDReal(r.support, &d, 4294967295u);
  EXPECT_EQ(d, 4294967295.0);
  // 0.1f widens exactly, so narrowing back gives the same float.
  S::RealToDReal(r.support, &d, 0.1f);
  EXPECT_EQ(d, double(0.1f));
  EXPECT_EQ(S::DRealToReal(r.support, &d), 0.1f);
  const double one = 1.0, three = 3.0, tiny = 5e-324;
  // 2^-1074 is the smallest subnormal, 5e-324.
  S::FScale(r.support, &d, &one, -1074);
  EXPECT_EQ(d, 5e-324);
  S::FScale(r.support, &d, &tiny, 2048);  // the factor 2^1024 overflows
  EXPECT_EQ(d, INFINITY);
  S::FScale(r.support, &d, &three, 0);
  EXPECT_EQ(d, 3.0);
  const double nan = NAN, pz = 0.0, nz = -0.0;
  // NaN is unequal to itself, +0 equals -0, and ordered comparisons with NaN are false.
  EXPECT_TRUE(S::Ne(r.support, &nan, &nan));
  EXPECT_TRUE(S::Eq(r.support, &pz, &nz));
  EXPECT_FALSE(S::Lt(r.support, &nan, &one) || S::Ge(r.support, &nan, &one));
  EXPECT_EQ(S::Classify(r.support, &nan), S::kQuietNaN);
}

TEST(DRealSupport, ExamplesAndClasses) {
  const auto& r = Records();
  using L = std::numeric_limits<double>;
  struct Case {
    S::FloatClass c;
    bool min;
    double want;
  };
  // Each example must have exact bits, from the smallest subnormal up to the largest finite value;
  // class 9 gives +0.0, which classifies as zero.
  const Case cases[] = {
      {S::kSubnormal, true, L::denorm_min()}, {S::kSubnormal, false, fptest::DoubleOf(0x000FFFFFFFFFFFFF)},
      {S::kNormal, true, L::min()},           {S::kNormal, false, L::max()},
      {S::kInfinity, true, L::infinity()},    {S::kZero, true, 0.0},
      {9, false, 0.0},
  };
  for (const Case& c : cases) {
    // d starts at -1 so that an unwritten result fails the bit check.
    double d = -1;
    S::Example(r.support, &d, c.c, c.min);
    EXPECT_EQ(fptest::Bits(d), fptest::Bits(c.want)) << c.c;
    EXPECT_EQ(S::Classify(r.support, &d), c.c == 9 ? S::kZero : c.c);
  }
  // The NaN examples are checked by class and isnan rather than by bits.
  for (S::FloatClass c : {S::kQuietNaN, S::kSignalingNaN}) {
    double d;
    S::Example(r.support, &d, c, true);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(S::Classify(r.support, &d), c);
  }
  const double negatives[] = {-0.0, -5e-324, -1.0, -INFINITY};
  // The classifier entry point numbers these negatives 0 to 3: -0, a negative subnormal, a
  // negative normal, -inf.
  for (int i = 0; i < 4; i++) EXPECT_EQ(KR_DRealClassifyI(&negatives[i]), Word(i));
}

// The entry points' rules where IEEE leaves a choice or the names might mislead.
TEST(DRealEntryPoints, Rules) {
  const double nan = NAN, one = 1.0, two = 2.0, pz = 0.0, nz = -0.0;
  double r;
  // Min and Max with one NaN give the other operand when the NaN comes first, and NaN when it
  // comes second.
  KR_DRealMinI(&r, &nan, &one);
  EXPECT_EQ(r, 1.0);
  KR_DRealMinI(&r, &one, &nan);
  EXPECT_TRUE(std::isnan(r));
  KR_DRealMaxI(&r, &nan, &one);
  EXPECT_EQ(r, 1.0);
  KR_DRealMaxI(&r, &one, &two);
  EXPECT_EQ(r, 2.0);
  KR_DRealMinI(&r, &pz, &nz);  // equal: the first
  EXPECT_EQ(fptest::Bits(r), fptest::Bits(0.0));
  // Neg flips only the sign bit, so +0 becomes -0 and a NaN's sign flips too.
  KR_DRealNegI(&r, &pz);
  EXPECT_EQ(fptest::Bits(r), fptest::Bits(-0.0));
  KR_DRealNegI(&r, &nan);
  EXPECT_TRUE(std::isnan(r) && std::signbit(r) != std::signbit(nan));
  EXPECT_FALSE(KR_DRealEqI(&nan, &nan));
  EXPECT_TRUE(KR_DRealNeI(&nan, &nan));
  EXPECT_FALSE(KR_DRealGtI(&nan, &one) || KR_DRealGeI(&one, &nan) || KR_DRealLeI(&nan, &nan));
  const double d = -2.75;
  double fraction, whole;
  // Modf keeps the sign in both parts: -2.75 splits into -2.0 and -0.75, while Floor gives -3 and
  // Ceiling -2.
  KR_DRealModfI(&d, &fraction, &whole);
  EXPECT_EQ(whole, -2.0);
  EXPECT_EQ(fraction, -0.75);
  KR_DRealFloorI(&r, &d);
  EXPECT_EQ(r, -3.0);
  KR_DRealCeilingI(&r, &d);
  EXPECT_EQ(r, -2.0);
  // Dividing by -0 gives -inf and raises nothing.
  KR_DRealDivI(&r, &one, &nz);
  EXPECT_EQ(r, -INFINITY);
  KR_DFloatReal(&r, fptest::FloatBits(0.1f));
  EXPECT_EQ(r, double(0.1f));
  const double third = 1.0 / 3;
  // Both narrowings round to the same float as the C cast.
  EXPECT_EQ(KR_FloatDRealI(&third), fptest::FloatBits(float(third)));
  EXPECT_EQ(KR_FloatDFloatI(&third), fptest::FloatBits(float(third)));
  KR_DFloatCard(&r, 0xFFFFFFFFu);
  EXPECT_EQ(r, 4294967295.0);
  KR_DFloatInt(&r, INT32_MIN);
  EXPECT_EQ(r, -2147483648.0);
}

}  // namespace
