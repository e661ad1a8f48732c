// DRealFns through the records a client imports: the library functions passed on
// unchanged over a grid that takes in their domain boundaries, the derived functions by
// their formulas, and rational approximation against its golden table.
#include <gtest/gtest.h>

#include <cmath>

#include "floatingpoint/tests/dreal_records.h"
#include "floatingpoint/tests/fp_test_util.h"

namespace {

using fptest::Records;
using fptest::Watch;
namespace F = DRealFns;

// One golden row for RationalFromDReal: the input as raw double bits, the limit passed to the
// call, the expected numerator and denominator, and a nonzero faults when the call must raise
// FloatError instead, in which case the two integers go unchecked.
struct RationalRow {
  uint64_t bits;
  int32_t limit, numerator, denominator;
  int faults;
};
// The shared golden include emits only the section whose macro is defined around it.
const RationalRow kRationals[] = {
#define DREAL_RATIONAL_ROWS
#include "floatingpoint/tests/dreal_golden.inc"
#undef DREAL_RATIONAL_ROWS
};

// The grid takes in signed zeros, a subnormal, values around where exp overflows and underflows,
// huge values, both infinities, NaN, pi/2, and values just inside and just outside the unit
// interval, so the domain edges of every function are crossed.
const double kGrid[] = {0.0,  -0.0, 1e-310, 1e-20, 0.5,  1.0,   -1.0, 2.0,     -2.5,
                        3.0,  10.0, 88.7,   709.8, 710.0, -745.2, 1e10, 1e300, INFINITY,
                        -INFINITY, NAN, 1.5707963267948966, -0.9999999, 1.0000001, 171.7};

// Bit patterns are compared so that +0 and -0 differ and results must match exactly; any two NaNs
// count as the same, whatever their sign or payload.
bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || fptest::Bits(a) == fptest::Bits(b);
}

// The slot writes its result through the first pointer and reads its argument through the second,
// both called through the imported DRealFns record.
double Unary(const drealshape::Unary& slot, double x) {
  double out;
  slot(Records().fns, &out, &x);
  return out;
}
double Binary(const drealshape::Binary& slot, double a, double b) {
  double out;
  slot(Records().fns, &out, &a, &b);
  return out;
}

// lgamma_r returns ln|Gamma(x)| and stores the sign apart; dropping the sign gives a one-argument
// function that fits the table below.
double LnGammaOf(double x) {
  int sign;
  return ::lgamma_r(x, &sign);
}

TEST(DRealFns, LibraryFunctionsPassedOn) {
  struct Fn {
    const drealshape::Unary* slot;
    double (*lib)(double);
  };
  // Each slot is paired with the C library function whose bits it must reproduce exactly.
  const Fn fns[] = {
      {&F::Exp, ::exp},     {&F::Ln, ::log},        {&F::SqRt, ::sqrt},     {&F::Sin, ::sin},
      {&F::Cos, ::cos},     {&F::Tan, ::tan},       {&F::SinH, ::sinh},     {&F::CosH, ::cosh},
      {&F::TanH, ::tanh},   {&F::InvSinH, ::asinh}, {&F::InvCosH, ::acosh}, {&F::InvTanH, ::atanh},
      {&F::LnGamma, LnGammaOf}, {&F::J0, ::j0},     {&F::J1, ::j1},         {&F::Y0, ::y0},
      {&F::Y1, ::y1},
  };
  for (const Fn& f : fns)
    for (double x : kGrid)
      EXPECT_TRUE(SameDouble(Unary(*f.slot, x), f.lib(x))) << "slot " << f.slot->index << " x " << x;
  const auto& r = Records();
  for (double y : kGrid) {
    // These x values cover atan2's quadrants and its signed-zero and infinite cases.
    for (double x : {1.0, -1.0, 0.0, -0.0, double(INFINITY)}) {
      EXPECT_TRUE(SameDouble(Binary(F::ArcTan, y, x), std::atan2(y, x))) << y << " " << x;
    }
    // The orders include 0, 1, a negative order and a large one; Jn and Yn take the order by value
    // and the argument through a pointer.
    for (int32_t n : {0, 1, 2, 5, -3, 40}) {
      double out;
      F::Jn(r.fns, &out, n, &y);
      EXPECT_TRUE(SameDouble(out, ::jn(n, y))) << n << " " << y;
      F::Yn(r.fns, &out, n, &y);
      EXPECT_TRUE(SameDouble(out, ::yn(n, y))) << n << " " << y;
    }
  }
}

// Each expected value uses the same order of operations as its formula, so rounding agrees bit for
// bit; degrees become radians as pi/180 times x.
TEST(DRealFns, DerivedByTheirFormulas) {
  const double pi = 3.141592653589793;
  for (double x : kGrid) {
    EXPECT_TRUE(SameDouble(Unary(F::SinDeg, x), std::sin(pi / 180.0 * x))) << x;
    EXPECT_TRUE(SameDouble(Unary(F::CosDeg, x), std::cos(pi / 180.0 * x))) << x;
    EXPECT_TRUE(SameDouble(Unary(F::TanDeg, x), std::tan(pi / 180.0 * x))) << x;
    EXPECT_TRUE(SameDouble(Unary(F::CotH, x), 1.0 / std::tanh(x))) << x;
    EXPECT_TRUE(SameDouble(Unary(F::InvCotH, x), std::atanh(1.0 / x))) << x;
    EXPECT_TRUE(SameDouble(Unary(F::Gamma, x), std::exp(LnGammaOf(x)))) << x;
    // The bases include 0.5 (below 1), -8 (whose log is NaN) and 0 (whose log is -inf); Log and
    // Root take b first, Power takes x as base and b as exponent.
    for (double b : {2.0, 10.0, 0.5, -8.0, 0.0}) {
      EXPECT_TRUE(SameDouble(Binary(F::Log, b, x), std::log(x) / std::log(b))) << b << " " << x;
      EXPECT_TRUE(SameDouble(Binary(F::Power, x, b), std::exp(b * std::log(x)))) << x << " " << b;
      EXPECT_TRUE(SameDouble(Binary(F::Root, b, x), std::exp(std::log(x) / b))) << b << " " << x;
      EXPECT_TRUE(SameDouble(Binary(F::ArcTanDeg, x, b), 180.0 / pi * std::atan2(x, b)));
    }
  }
  // 1 / tanh(+0) = 1 / +0 = +inf.
  EXPECT_EQ(Unary(F::CotH, 0.0), INFINITY);
  volatile double half = 0.5;  // the library's atanh, not the compiler's folded value
  EXPECT_EQ(Unary(F::InvCotH, 2.0), std::atanh(half));
  // 1 / 0.5 = 2 lies outside atanh's domain, so the result is NaN.
  EXPECT_TRUE(std::isnan(Unary(F::InvCotH, 0.5)));
  // log(-8) is NaN, so exp(b log x) gives NaN even where a real cube root exists.
  EXPECT_TRUE(std::isnan(Binary(F::Power, -8.0, 1.0 / 3)));
  // log(0) = -inf, 2 x -inf = -inf and exp(-inf) = 0.
  EXPECT_EQ(Binary(F::Power, 0.0, 2.0), 0.0);
  // 0 x -inf is NaN, so 0^0 gives NaN here, not 1.
  EXPECT_TRUE(std::isnan(Binary(F::Power, 0.0, 0.0)));
  // Gamma is exp of ln|Gamma|, so its sign is lost: Gamma(-0.5) is -2 sqrt(pi) and the slot gives
  // 2 sqrt(pi).
  EXPECT_NEAR(Unary(F::Gamma, -0.5), 3.5449077018110318, 1e-15);  // |Gamma(-0.5)|
}

TEST(DRealFns, RationalFromDRealGolden) {
  const auto& r = Records();
  for (const RationalRow& row : kRationals) {
    const double x = fptest::DoubleOf(row.bits);
    // q starts at 77/77 so that a result left unwritten shows up as a mismatch.
    F::Rational q{77, 77};
    // Passing floatError makes Watch end the call on the package's FloatError and record it,
    // rather than let it escape the test.
    const auto w = Watch([&] { F::RationalFromDReal(r.fns, &q, &x, row.limit); }, r.floatError);
    SCOPED_TRACE(testing::Message() << x << " limit " << row.limit);
    if (row.faults) {
      EXPECT_EQ(w.error, r.floatError);
      EXPECT_EQ(w.errorArg, FloatingPointCommon::kOutOfIntRange);
      continue;
    }
    EXPECT_EQ(w.error, 0u);
    EXPECT_EQ(q.numerator, row.numerator);
    EXPECT_EQ(q.denominator, row.denominator);
  }
}

TEST(DRealFns, ClosenessByExample) {
  const auto& r = Records();
  struct Zero {
    double x;
    int32_t distance;
    bool want;
  };
  // The examples fit a bound of 2^distance on |x|: 2^-10 is about 0.000977, so 0.0009 is almost
  // zero and 0.001 is not; NaN never is.
  for (const Zero& z : {Zero{0.0, -1000, true}, Zero{0.001, -10, false}, Zero{0.0009, -10, true},
                        Zero{NAN, 10, false}, Zero{-1e-300, -900, true}}) {
    EXPECT_EQ(F::AlmostZero(r.fns, &z.x, z.distance), z.want) << z.x;
  }
  struct Equal {
    double y, x;
    int32_t distance;
    bool want;
  };
  for (const Equal& e : {Equal{1.0, 1.0000001, -20, true}, Equal{1.0, 1.1, -20, false},
                         Equal{5.0, 0.0, -20, true}, Equal{INFINITY, INFINITY, 0, false},
                         Equal{NAN, 1.0, 100, false}, Equal{-1.0, 1.0, 1, true},
                         Equal{-1.0, 1.0, 0, false}, Equal{5e-324, 1e-323, -1, true}}) {
    EXPECT_EQ(F::AlmostEqual(r.fns, &e.y, &e.x, e.distance), e.want) << e.y << " " << e.x;
  }
}

}  // namespace
