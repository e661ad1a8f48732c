// The 64-bit integer entry points against the golden table (results from exact integers,
// the number of overflow reports test mode makes, the errors), against unsigned __int128
// on random operands, and on the cases that matter by themselves.
#include <gtest/gtest.h>

#include <random>

#include "floatingpoint/tests/fp_test_util.h"

namespace {

using fptest::Watch;
using fptest::Watched;
using u128 = unsigned __int128;

// There is one operation per entry point that Apply can call. The trace prints int(op), which is
// the position in this list.
enum class D64Op {
  kDCardCard, kDCardInt, kDCardDIntI, kDIntCard, kDIntInt, kDIntDCardI, kCardDIntI,
  kCardDCardI, kIntDIntI, kIntDCardI, kDCardAddI, kDCardSubI, kDCardMulI, kDCardDivI,
  kDCardModI, kDCardPwrI, kDCardGtI, kDCardGeI, kDEqI, kDCardMinI, kDCardMaxI, kDIntNegI,
  kDIntAddI, kDIntSubI, kDIntMulI, kDIntDivI, kDIntModI, kDIntPwrI, kDIntGtI, kDIntGeI,
  kDIntAbsI, kDIntMinI, kDIntMaxI, kDFloatDCardI, kDFloatDIntI, kFloatDCardI, kFloatDIntI,
};

struct D64Case {
  D64Op op;
  uint64_t a, b, result;
  int reports;
  // The reports column is compared only in test mode. Outside it, zero reports are expected
  // whatever the table says.
  char outcome;  // 'v' stored, 'b' BoundsFault, 'z' ZeroDivisor then stored, 'n' ZeroDivisor only
};

const D64Case kGolden[] = {
#include "floatingpoint/tests/d64_golden.inc"
};

// Calls the entry point of op on a and b (read as DCard, DInt, CARD or INT as the entry
// point takes them); a result record is *out, a returned value is stored into *out.
void Apply(D64Op op, uint64_t a, uint64_t b, uint64_t* out) {
  // sa and so reread the same 64 bits as signed, so one table row serves both DCard and DInt entry
  // points.
  const int64_t sa = int64_t(a), sb = int64_t(b);
  int64_t* so = reinterpret_cast<int64_t*>(out);
  double d;
  switch (op) {
    case D64Op::kDCardCard: KR_DCardCard(out, uint32_t(a)); break;
    case D64Op::kDCardInt: KR_DCardInt(out, int32_t(a)); break;
    case D64Op::kDCardDIntI: KR_DCardDIntI(out, &sa); break;
    case D64Op::kDIntCard: KR_DIntCard(so, uint32_t(a)); break;
    case D64Op::kDIntInt: KR_DIntInt(so, int32_t(a)); break;
    case D64Op::kDIntDCardI: KR_DIntDCardI(so, &a); break;
    case D64Op::kCardDIntI: *out = KR_CardDIntI(&sa); break;
    case D64Op::kCardDCardI: *out = KR_CardDCardI(&a); break;
    // An INT result is sign-extended through int64_t, so -1 is stored as all ones. A CARD result
    // is zero-extended.
    case D64Op::kIntDIntI: *out = uint64_t(int64_t(KR_IntDIntI(&sa))); break;
    case D64Op::kIntDCardI: *out = uint64_t(int64_t(KR_IntDCardI(&a))); break;
    case D64Op::kDCardAddI: KR_DCardAddI(out, &a, &b); break;
    case D64Op::kDCardSubI: KR_DCardSubI(out, &a, &b); break;
    case D64Op::kDCardMulI: KR_DCardMulI(out, &a, &b); break;
    case D64Op::kDCardDivI: KR_DCardDivI(out, &a, &b); break;
    case D64Op::kDCardModI: KR_DCardModI(out, &a, &b); break;
    case D64Op::kDCardPwrI: KR_DCardPwrI(out, &a, &b); break;
    case D64Op::kDCardGtI: *out = KR_DCardGtI(&a, &b); break;
    case D64Op::kDCardGeI: *out = KR_DCardGeI(&a, &b); break;
    case D64Op::kDEqI: *out = KR_DEqI(&a, &b); break;
    case D64Op::kDCardMinI: KR_DCardMinI(out, &a, &b); break;
    case D64Op::kDCardMaxI: KR_DCardMaxI(out, &a, &b); break;
    case D64Op::kDIntNegI: KR_DIntNegI(so, &sa); break;
    case D64Op::kDIntAddI: KR_DIntAddI(so, &sa, &sb); break;
    case D64Op::kDIntSubI: KR_DIntSubI(so, &sa, &sb); break;
    case D64Op::kDIntMulI: KR_DIntMulI(so, &sa, &sb); break;
    case D64Op::kDIntDivI: KR_DIntDivI(so, &sa, &sb); break;
    case D64Op::kDIntModI: KR_DIntModI(so, &sa, &sb); break;
    case D64Op::kDIntPwrI: KR_DIntPwrI(so, &sa, &sb); break;
    case D64Op::kDIntGtI: *out = KR_DIntGtI(&sa, &sb); break;
    case D64Op::kDIntGeI: *out = KR_DIntGeI(&sa, &sb); break;
    case D64Op::kDIntAbsI: KR_DIntAbsI(so, &sa); break;
    case D64Op::kDIntMinI: KR_DIntMinI(so, &sa, &sb); break;
    case D64Op::kDIntMaxI: KR_DIntMaxI(so, &sa, &sb); break;
    // The double result is compared by its bit pattern, so -0 and +0 count as different.
    case D64Op::kDFloatDCardI: KR_DFloatDCardI(&d, &a); *out = fptest::Bits(d); break;
    case D64Op::kDFloatDIntI: KR_DFloatDIntI(&d, &sa); *out = fptest::Bits(d); break;
    case D64Op::kFloatDCardI: *out = KR_FloatDCardI(&a); break;
    case D64Op::kFloatDIntI: *out = KR_FloatDIntI(&sa); break;
  }
}

// This sentinel must survive in every case that stores nothing, whether it raised a BoundsFault or
// resumed an unsigned zero division.
constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5A;

void CheckGolden(bool testMode) {
  // Test mode stays on for the whole table and is switched off at the end. The EXPECTs do not
  // abort, so the reset is always reached.
  KR_D64SetTestMode(testMode);
  for (const D64Case& c : kGolden) {
    uint64_t out = kUntouched;
    const Watched w = Watch([&] { Apply(c.op, c.a, c.b, &out); });
    SCOPED_TRACE(testing::Message() << "op " << int(c.op) << std::hex << " a 0x" << c.a
                                    << " b 0x" << c.b << (testMode ? " test mode" : ""));
    EXPECT_EQ(w.overflows, testMode ? c.reports : 0);
    switch (c.outcome) {
      case 'b':
        EXPECT_EQ(w.error, fptest::Id(RuntimeError::BoundsFault));
        EXPECT_EQ(out, kUntouched);
        break;
      case 'n':
        EXPECT_EQ(w.zeroDivisors, 1);
        EXPECT_EQ(out, kUntouched) << "a resumed unsigned division stores nothing";
        break;
      default:
        EXPECT_EQ(w.error, 0u);
        // 'z' means a ZeroDivisor was reported and a result was still stored and checked.
        EXPECT_EQ(w.zeroDivisors, c.outcome == 'z' ? 1 : 0);
        EXPECT_EQ(out, c.result);
    }
  }
  KR_D64SetTestMode(0);
}

TEST(D64, GoldenTableOutsideTestMode) { CheckGolden(false); }
TEST(D64, GoldenTableInTestMode) { CheckGolden(true); }

// Random operands of random lengths against 128-bit arithmetic: the wrapped result, and
// some report exactly when the exact result does not fit.
TEST(D64, RandomAgainstInt128) {
  const uint64_t seed = unittest::TestSeed();
  // The seed is printed so that a failing run can be repeated with the same operands.
  SCOPED_TRACE(testing::Message() << "TAVRO_SEED=" << seed);
  std::mt19937_64 g(seed);
  // Shifting right by a random 0..63 bits gives operands of every length. A shift of 60 leaves at
  // most 4 bits.
  auto operand = [&g] { return g() >> (g() % 64); };
  KR_D64SetTestMode(1);
  for (int i = 0; i < 20000; i++) {
    const uint64_t a = operand(), b = operand();
    // ~a + 1 is the two's-complement negation, so sa is a or -a. An a of 2^63 gives INT64_MIN
    // either way.
    const int64_t sa = int64_t(g() & 1 ? a : ~a + 1), sb = int64_t(g() & 1 ? b : ~b + 1);
    uint64_t r = 0;  // the result record, read as DCard or DInt
    int64_t* s = reinterpret_cast<int64_t*>(&r);
    // r is shared by every check and is overwritten by each call before it is compared.
    auto check = [&](const char* what, auto call, uint64_t want, bool overflows) {
      const Watched w = Watch(call);
      EXPECT_EQ(w.overflows > 0, overflows) << what << std::hex << " a 0x" << a << " b 0x" << b
                                            << " sa " << std::dec << sa << " sb " << sb;
      EXPECT_EQ(r, want) << what;
    };
    const u128 p = u128(a) * b;
    // The unsigned product overflows exactly when the high 64 bits of the 128-bit product are
    // nonzero.
    check("DCardMul", [&] { KR_DCardMulI(&r, &a, &b); }, uint64_t(p), (p >> 64) != 0);
    check("DCardAdd", [&] { KR_DCardAddI(&r, &a, &b); }, a + b, u128(a) + b >= (u128(1) << 64));
    check("DCardSub", [&] { KR_DCardSubI(&r, &a, &b); }, a - b, a < b);
    __int128 exact = __int128(sa) * sb;
    // An exact product of INT64_MIN is expected to report too. For example, kFirst * 1 reports
    // once in RulesByExample.
    check("DIntMul", [&] { KR_DIntMulI(s, &sa, &sb); }, uint64_t(exact),
          exact < INT64_MIN || exact > INT64_MAX || exact == INT64_MIN);
    exact = __int128(sa) + sb;
    check("DIntAdd", [&] { KR_DIntAddI(s, &sa, &sb); }, uint64_t(exact),
          exact < INT64_MIN || exact > INT64_MAX);
    exact = __int128(sa) - sb;
    check("DIntSub", [&] { KR_DIntSubI(s, &sa, &sb); }, uint64_t(exact),
          exact < INT64_MIN || exact > INT64_MAX);
    // A zero divisor is left to the golden table, whose 'z' and 'n' outcomes cover it.
    if (b != 0) {
      check("DCardDiv", [&] { KR_DCardDivI(&r, &a, &b); }, a / b, false);
      check("DCardMod", [&] { KR_DCardModI(&r, &a, &b); }, a % b, false);
    }
    // A divisor of -1 is skipped because INT64_MIN / -1 has no int64_t value in C++. The expected
    // quotient truncates toward zero, and a quotient of INT64_MIN is expected to report.
    if (sb != 0 && sb != -1) {
      check("DIntDiv", [&] { KR_DIntDivI(s, &sa, &sb); }, uint64_t(sa / sb),
            sa / sb == INT64_MIN);
      const int64_t m = sa % sb;
      // C++ % takes the dividend's sign, but DIntMod is expected to take the divisor's. For sa =
      // -7 and sb = 2, m is -1, the signs differ, and -1 + 2 gives 1.
      check("DIntMod", [&] { KR_DIntModI(s, &sa, &sb); },
            uint64_t(m != 0 && (m < 0) != (sb < 0) ? m + sb : m), false);
    }
  }
  KR_D64SetTestMode(0);
}

// The cases of the 64-bit support that show one rule each.
TEST(D64, RulesByExample) {
  KR_D64SetTestMode(1);
  struct Case {
    D64Op op;
    int64_t a, b, result;
    int reports;
  };
  const int64_t kFirst = INT64_MIN;
  // A reports value of -1 only asks for at least one report. The value of that case is checked
  // after the loop.
  const Case cases[] = {
      {D64Op::kDCardAddI, -1, 1, 0, 1},                          // 2^64 - 1 + 1
      {D64Op::kDCardSubI, 0, 1, -1, 1},                          // 0 - 1
      {D64Op::kDCardMulI, int64_t(1) << 32, int64_t(1) << 32, 0, 1},
      {D64Op::kDCardMulI, 0xFFFFFFFF, 0x100000001, -1, 0},       // (2^32-1)(2^32+1)
      {D64Op::kDCardMulI, kFirst, 2, 0, 1},
      {D64Op::kDCardMulI, kFirst, 1, kFirst, 0},
      {D64Op::kDCardDivI, 5, 7, 0, 0},
      {D64Op::kDCardDivI, -1, 2, INT64_MAX, 0},
      {D64Op::kDCardDivI, -1, int64_t(1) << 32, 0xFFFFFFFF, 0},
      {D64Op::kDCardPwrI, 0, 0, 1, 0},
      {D64Op::kDCardPwrI, 2, 63, kFirst, 0},
      {D64Op::kDCardPwrI, 2, 64, 0, 1},
      {D64Op::kDCardPwrI, 0, int64_t(1) << 32, 0, 0},
      {D64Op::kDCardPwrI, 1, int64_t(1) << 32, 1, 0},
      {D64Op::kDCardPwrI, 3, int64_t(1) << 32, 0, -1},  // wraps; value checked below
      {D64Op::kDIntDivI, -7, 2, -3, 0},
      {D64Op::kDIntModI, -7, 2, 1, 0},
      {D64Op::kDIntModI, 7, -2, -1, 0},
      {D64Op::kDIntModI, -7, -2, -1, 0},
      {D64Op::kDIntModI, 6, -3, 0, 0},
      {D64Op::kDIntModI, kFirst, -1, 0, 0},
      {D64Op::kDIntDivI, kFirst, -1, kFirst, 1},
      {D64Op::kDIntDivI, kFirst, 1, kFirst, 1},
      {D64Op::kDIntGtI, -1, -2, 1, 0},
      {D64Op::kDIntGeI, -2, -1, 0, 0},
      {D64Op::kDIntMinI, -1, -2, -2, 0},
      {D64Op::kDIntNegI, kFirst, 0, kFirst, 1},
      {D64Op::kDIntAbsI, kFirst, 0, kFirst, 0},
      {D64Op::kDIntMulI, kFirst, 1, kFirst, 1},
      {D64Op::kDIntPwrI, -1, -3, -1, 1},
      {D64Op::kDIntPwrI, 1, -4, 1, 1},
      {D64Op::kDIntPwrI, -2, 63, kFirst, 1},
      {D64Op::kDIntPwrI, 2, 63, kFirst, 1},
  };
  for (const Case& c : cases) {
    uint64_t out = kUntouched;
    const Watched w = Watch([&] { Apply(c.op, uint64_t(c.a), uint64_t(c.b), &out); });
    SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " a " << c.a << " b " << c.b);
    if (c.reports >= 0) {
      EXPECT_EQ(w.overflows, c.reports);
      EXPECT_EQ(out, uint64_t(c.result));
    } else {
      EXPECT_GT(w.overflows, 0);
    }
  }
  // 3^(2^32) mod 2^64 by repeated squaring: 32 squarings of 3.
  uint64_t want = 3, base = 3, exponent = uint64_t(1) << 32, out = 0;
  // Squaring 3 thirty-two times gives 3^(2^32). uint64_t multiplication wraps mod 2^64, as the
  // entry point's result does.
  for (int i = 0; i < 32; i++) want *= want;
  // Exactly one report is expected, even though many of the squarings overflow.
  EXPECT_EQ(Watch([&] { KR_DCardPwrI(&out, &base, &exponent); }).overflows, 1);
  EXPECT_EQ(out, want);

  // The conversions that raise.
  const int64_t kNarrowing[][2] = {{int64_t(0x80000000), 0}, {INT64_C(-2147483648), 1}};
  for (const auto& n : kNarrowing) {
    int32_t got = 0;
    const Watched w = Watch([&] { got = KR_IntDIntI(&n[0]); });
    EXPECT_EQ(w.error != 0, n[1] == 0) << n[0];
    if (n[1] != 0) {
      EXPECT_EQ(got, INT32_MIN);
    }
  }
  // A negative INT has no DCard value, so converting -1 raises BoundsFault.
  EXPECT_EQ(Watch([] { uint64_t r; KR_DCardInt(&r, -1); }).error,
            fptest::Id(RuntimeError::BoundsFault));
  KR_D64SetTestMode(0);
}

// Reports come before the result is stored: a catch that exits leaves the record as it was.
// The result record may be one of the operands.
TEST(D64, ExitedReportStoresNothingAndOperandsMayBeTheResult) {
  KR_D64SetTestMode(1);
  uint64_t a = uint64_t(1) << 40, b = uint64_t(1) << 30, r = kUntouched;
  // 2^40 * 2^30 = 2^70 overflows. The catch exits at the report, and r keeps the sentinel, which
  // shows the report comes before the store.
  const Watched w = Watch([&] { KR_DCardMulI(&r, &a, &b); }, 0, /*exitOnOverflow=*/true);
  EXPECT_EQ(w.overflows, 1);
  EXPECT_EQ(r, kUntouched);
  KR_D64SetTestMode(0);
  a = 0x123456789ABCDEF1;
  b = 0xFEDCBA9876543211;
  const uint64_t want = a * b;
  // The result record is the first operand itself, yet the product must still be the full wrapped
  // a * b.
  KR_DCardMulI(&a, &a, &b);
  EXPECT_EQ(a, want);
  int64_t s = -5, t = 3;
  KR_DIntMulI(&s, &s, &t);
  EXPECT_EQ(s, -15);
}

// Outside test mode overflow is silent: no catch is needed.
TEST(D64, NoReportsOutsideTestMode) {
  KR_D64SetTestMode(0);
  uint64_t a = ~uint64_t(0), b = 1, r = 0;
  // 2^64 - 1 + 1 wraps to 0 silently.
  KR_DCardAddI(&r, &a, &b);
  EXPECT_EQ(r, 0u);
  int64_t f = INT64_MIN, n = 0;
  // Negating INT64_MIN gives INT64_MIN back silently.
  KR_DIntNegI(&n, &f);
  EXPECT_EQ(n, INT64_MIN);
}

}  // namespace
