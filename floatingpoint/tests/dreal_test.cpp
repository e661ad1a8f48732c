// DReal through the records a client imports: the four roundings to DInt and the decimal
// pairs against golden tables of exact results, against the C library's exactly rounded
// printf on random doubles, and on the cases that matter by themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "floatingpoint/tests/dreal_records.h"
#include "floatingpoint/tests/fp_test_util.h"

namespace {

using fptest::Records;
using fptest::Watch;

// A golden RealToPair row: input bits, digits asked for, and the expected kind, signed mantissa
// and decimal exponent, or faults when ArithmeticFault is expected.
struct PairRow {
  uint64_t bits;
  int32_t precision;
  uint32_t kind;
  int64_t mantissa;
  int32_t exponent;
  int faults;  // ArithmeticFault
};
// The expected result under each of the four roundings; faults marks rows where every rounding
// must raise BoundsFault.
struct DIntRow {
  uint64_t bits;
  int64_t round, fix, ceiling, floor;
  int faults;  // BoundsFault
};

const PairRow kPairs[] = {
#define DREAL_PAIR_ROWS
#include "floatingpoint/tests/dreal_golden.inc"
#undef DREAL_PAIR_ROWS
};
const DIntRow kDInts[] = {
#define DREAL_DINT_ROWS
#include "floatingpoint/tests/dreal_golden.inc"
#undef DREAL_DINT_ROWS
};

// Fields start at 99 so that unwritten ones show up; no catch is set up here, so a call that may
// raise is wrapped in Watch by the caller.
DReal::DDecimalPair Pair(double d, int32_t precision) {
  DReal::DDecimalPair p{99, 99, 99};
  DReal::RealToPair(Records().dreal, &p, &d, precision);
  return p;
}

TEST(DReal, RealToPairGolden) {
  const auto& r = Records();
  for (const PairRow& row : kPairs) {
    const double d = fptest::DoubleOf(row.bits);
    DReal::DDecimalPair p{99, 99, 99};
    const auto w = Watch([&] { DReal::RealToPair(r.dreal, &p, &d, row.precision); });
    SCOPED_TRACE(testing::Message() << std::hex << "bits 0x" << row.bits << std::dec
                                    << " precision " << row.precision);
    if (row.faults) {
      EXPECT_EQ(w.error, fptest::Id(RuntimeError::ArithmeticFault));
      continue;
    }
    EXPECT_EQ(w.error, 0u);
    EXPECT_EQ(p.kind, row.kind);
    EXPECT_EQ(p.mantissa, row.mantissa);
    EXPECT_EQ(p.exponent, row.exponent);
  }
}

// Random doubles against printf's exact rounding ("%.*e"); a carry to 10^precision is
// the same value as printf's 1 followed by zeros one decade up.
TEST(DReal, RealToPairAgainstPrintf) {
  // The seed is printed on failure as TAVRO_SEED so a run can be repeated.
  const uint64_t seed = unittest::TestSeed();
  std::mt19937_64 g(seed);
  for (int i = 0; i < 100000; i++) {
    uint64_t bits = g();
    // Keeps the sign and fraction bits and sets the biased exponent to between 1000 and 1099, so
    // |d| lies roughly between 2^-23 and 2^77.
    if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFF | (uint64_t(g() % 100 + 1000) << 52);  // |d| near 1
    double d = fptest::DoubleOf(bits);
    // An integer below 10^6 over 2^k with k < 12 has a short exact decimal, so rounding it lands
    // on exact ties, e.g. 5 / 2 = 2.5 at one digit.
    if (i % 4 == 1) d = std::ldexp(double(g() % 1000000), -int(g() % 12));  // decimal ties
    if (!std::isfinite(d) || d == 0) continue;
    const int precision = int(g() % 18) + 1;
    char text[64];
    // precision - 1 decimals in %e give precision significant digits; the sign is checked apart.
    std::snprintf(text, sizeof text, "%.*e", precision - 1, std::fabs(d));
    char* e = std::strchr(text, 'e');
    int64_t digits = 0;
    // The digits are joined without the point, so "1.235e+03" at precision 4 gives 1235 and an
    // exponent of 3 - 3 = 0.
    for (char* c = text; c < e; c++)
      if (*c != '.') digits = digits * 10 + (*c - '0');
    int exponent = std::atoi(e + 1) - (precision - 1);
    const DReal::DDecimalPair p = Pair(d, precision);
    int64_t top = 1;
    for (int k = 0; k < precision; k++) top *= 10;
    int64_t mantissa = d < 0 ? -p.mantissa : p.mantissa;
    int32_t ours = p.exponent;
    if (mantissa == top) {  // carried: 10^precision x 10^e = 10^(precision-1) x 10^(e+1)
      mantissa /= 10;
      ours++;
    }
    ASSERT_EQ(p.kind, DReal::kNumber);
    ASSERT_EQ(mantissa, digits) << text << " precision " << precision << " TAVRO_SEED=" << seed;
    ASSERT_EQ(ours, exponent) << text << " precision " << precision << " TAVRO_SEED=" << seed;
    ASSERT_EQ(p.mantissa < 0, d < 0);
  }
}

TEST(DReal, RealToPairKinds) {
  EXPECT_EQ(Pair(-0.001, 1).mantissa, -1);
  EXPECT_EQ(Pair(-0.001, 1).exponent, -3);
  const DReal::DDecimalPair zero = Pair(-0.0, 0);
  EXPECT_EQ(zero.kind, DReal::kZero);
  EXPECT_EQ(zero.mantissa, 0);
  const DReal::DDecimalPair inf = Pair(-INFINITY, 0);
  EXPECT_EQ(inf.kind, DReal::kInfinity);
  // -inf gives mantissa INT64_MIN and exponent INT32_MAX, while +inf at precision 3 gives mantissa
  // 0.
  EXPECT_EQ(inf.mantissa, INT64_MIN);
  EXPECT_EQ(inf.exponent, INT32_MAX);
  EXPECT_EQ(Pair(INFINITY, 3).mantissa, 0);
  const double nan = fptest::DoubleOf(0xFFF4000000000123);
  DReal::DDecimalPair p;
  DReal::RealToPair(Records().dreal, &p, &nan, 5);
  EXPECT_EQ(p.kind, DReal::kNaN);
  // A NaN's mantissa carries its raw bits, payload included.
  EXPECT_EQ(uint64_t(p.mantissa), 0xFFF4000000000123u);
  EXPECT_EQ(p.exponent, 0);
  // Precision 0 is taken for zero and infinity but raises for a finite nonzero value.
  EXPECT_EQ(Watch([] { Pair(1.0, 0); }).error, fptest::Id(RuntimeError::ArithmeticFault));
  // Precisions beyond 18 digits give 18.
  EXPECT_EQ(Pair(1.0 / 3, 40).mantissa, 333333333333333315);
  EXPECT_EQ(Pair(1.0 / 3, 40).exponent, -18);
}

TEST(DReal, RoundingsToDIntGolden) {
  const auto& r = Records();
  for (const DIntRow& row : kDInts) {
    const double d = fptest::DoubleOf(row.bits);
    const DReal::ToDInt* slots[4] = {&DReal::Round, &DReal::Fix, &DReal::Ceiling, &DReal::Floor};
    const int64_t want[4] = {row.round, row.fix, row.ceiling, row.floor};
    for (int k = 0; k < 4; k++) {
      // The sentinel shows that a faulting rounding leaves out untouched.
      int64_t out = 0x5A5A;
      const auto w = Watch([&] { (*slots[k])(r.dreal, &out, &d); });
      SCOPED_TRACE(testing::Message() << std::hex << "bits 0x" << row.bits << " rounding " << k);
      if (row.faults) {
        EXPECT_EQ(w.error, fptest::Id(RuntimeError::BoundsFault));
        EXPECT_EQ(out, 0x5A5A);
      } else {
        EXPECT_EQ(w.error, 0u);
        EXPECT_EQ(out, want[k]);
      }
    }
  }
}

// In test mode the roundings make no overflow reports, -2^63 and values next to 0 included.
TEST(DReal, RoundingsMakeNoReportsInTestMode) {
  const auto& r = Records();
  KR_D64SetTestMode(1);
  // -2^63 fits a DInt exactly; the others sit next to 0 or on halves.
  for (double d : {-9.2233720368547758e18, -0.7, -0.5, -0.2, 0.2, -1.0, 0.7, -3.5}) {
    for (const DReal::ToDInt* s : {&DReal::Round, &DReal::Fix, &DReal::Ceiling, &DReal::Floor}) {
      int64_t out;
      EXPECT_EQ(Watch([&] { (*s)(r.dreal, &out, &d); }).overflows, 0) << d;
    }
  }
  KR_D64SetTestMode(0);
}

TEST(DReal, FScaleIsDRealSupportFScale) {
  const auto& r = Records();
  std::mt19937_64 g(unittest::TestSeed());
  for (int i = 0; i < 1000; i++) {
    // Random bits include NaNs, infinities and subnormals, and n runs from -2500 to 2500.
    const double d = fptest::DoubleOf(g());
    const int32_t n = int32_t(g() % 5001) - 2500;
    double a, b;
    DReal::FScale(r.dreal, &a, &d, n);
    DRealSupport::FScale(r.support, &b, &d, n);
    EXPECT_EQ(fptest::Bits(a), fptest::Bits(b));
  }
}

}  // namespace
