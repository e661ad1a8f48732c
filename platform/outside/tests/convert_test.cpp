// Contract tests of Convert: conversions in both directions and their failures, checked
// against the C library on random values.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/outside/tests/outside_test_util.h"

namespace outsidetest {
namespace {

// Every Convert call in these tests goes through the interface record that Started() imports once
// for the whole process.
InterfaceRecord* C() { return Started().convert; }

// Records whether ConversionFailed was raised and, if it was, its first two arguments: the reason
// code and the index in the text where conversion stopped.
struct Failure {
  bool raised;
  Word reason, index;
};
Failure FailureOf(std::function<void()> f) {
  auto c = Catching(ConversionFailed(), f, 2);
  return {c.raised, c.args[0], c.args[1]};
}

TEST(Convert, DecimalTextConverts) {
  EXPECT_EQ(Convert::RopeToInt(C(), R("0"), Convert::kDecimal), 0);
  EXPECT_EQ(Convert::RopeToInt(C(), R(" 42\t"), Convert::kDecimal), 42);
  EXPECT_EQ(Convert::RopeToInt(C(), R("-2147483648"), Convert::kDecimal), INT32_MIN);
  EXPECT_EQ(Convert::RopeToInt(C(), R("+2147483647"), Convert::kDecimal), INT32_MAX);
  EXPECT_EQ(Convert::RopeToInt(C(), R("007"), Convert::kDecimal), 7);
  EXPECT_EQ(Convert::RopeToCard(C(), R("4294967295"), Convert::kDecimal), 4294967295u);
  // The base argument is the radix minus two, so 14 selects radix 16 and "ff" gives 15*16+15 =
  // 255.
  EXPECT_EQ(Convert::RopeToCard(C(), R("ff"), 14), 255u);  // radix 16
  EXPECT_EQ(Convert::RopeToCard(C(), R("777"), 6), 511u);  // radix 8
  EXPECT_EQ(Convert::RopeToCard(C(), R("zz"), 34), 1295u);  // radix 36
}

TEST(Convert, BadTextRaisesConversionFailedWithReasonAndPosition) {
  // For "12x" the index 2 is the offending character, and for "   " it is 3, the end reached after
  // the blanks. For overflow it is the digit that overflowed, for example 9, the tenth digit of
  // "2147483648". A leading "-" is a syntax error for a cardinal, at index 0.
  const struct {
    const char* text;
    bool card;
    Word reason, index;
  } cases[] = {
      {"", false, Convert::kEmpty, 0},
      {"   ", true, Convert::kEmpty, 3},
      {"12x", false, Convert::kSyntax, 2},
      {"1 2", false, Convert::kSyntax, 1},
      {"-", false, Convert::kSyntax, 1},
      {"-5", true, Convert::kSyntax, 0},
      {"2147483648", false, Convert::kOverflow, 9},
      {"-2147483649", false, Convert::kOverflow, 10},
      {"4294967296", true, Convert::kOverflow, 9},
      {"99999999999999999999999", true, Convert::kOverflow, 9},
      {"1.5", false, Convert::kSyntax, 1},
      {"a", false, Convert::kSyntax, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Failure f = FailureOf([&] {
      if (c.card)
        Convert::RopeToCard(C(), R(c.text), Convert::kDecimal);
      else
        Convert::RopeToInt(C(), R(c.text), Convert::kDecimal);
    });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.reason, c.reason);
    EXPECT_EQ(f.index, c.index);
  }
  // Base 35 means radix 37 under the minus-two encoding, and it is refused with kBadBase.
  Failure f = FailureOf([] { Convert::RopeToInt(C(), R("1"), 35); });
  EXPECT_EQ(f.reason, Word(Convert::kBadBase));
  // Only the raise is checked for a null rope, not the reason.
  EXPECT_TRUE(FailureOf([] { Convert::RopeToInt(C(), nullptr, Convert::kDecimal); }).raised);
}

TEST(Convert, RandomIntegersAgainstTheCLibrary) {
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  for (int i = 0; i < 2000; i++) {
    // The radix is drawn from 2..36 and passed as radix-2. The width is drawn from 0..32, so
    // values of every width occur, up to the full 32-bit range.
    uint32_t radix = 2 + rng.Below(35);
    uint32_t bits = rng.Below(33);
    // Two 32-bit draws make 64 random bits, and shifting right by 64-bits keeps the top ones, so
    // bits=5 gives a value below 32. Zero bits is taken apart because a shift by 64 is undefined.
    uint64_t v = bits == 0 ? 0 : (uint64_t(rng.gen()) | uint64_t(rng.gen()) << 32) >> (64 - bits);
    ROPE text = Convert::CardToRope(C(), uint32_t(v), radix - 2, false);
    std::string s = S(text);
    // strtoull reads the text back in the same radix, so CardToRope's digits are checked against
    // the C library.
    ASSERT_EQ(std::strtoull(s.c_str(), nullptr, int(radix)), v) << s << " radix " << radix;
    ASSERT_EQ(Convert::RopeToCard(C(), text, radix - 2), uint32_t(v));
    // The same bits read as signed check RopeToInt on decimal text from std::to_string, negative
    // values included.
    int32_t iv = int32_t(uint32_t(v));
    std::string signedText = std::to_string(iv);
    ASSERT_EQ(Convert::RopeToInt(C(), R(signedText), Convert::kDecimal), iv);
  }
  // With the last argument true the radix is marked: 16 by a trailing H with upper-case digits, 8
  // by B, other radices by "r" and the radix, and decimal by nothing.
  EXPECT_EQ(S(Convert::CardToRope(C(), 255, 14, true)), "FFH");
  EXPECT_EQ(S(Convert::CardToRope(C(), 8, 6, true)), "10B");
  EXPECT_EQ(S(Convert::CardToRope(C(), 5, 0, true)), "101r2");
  EXPECT_EQ(S(Convert::CardToRope(C(), 12, Convert::kDecimal, true)), "12");
}

TEST(Convert, RealsAgainstTheCLibrary) {
  for (const char* ok : {"1", "0.05", "-2.5", "+3.", ".5", "1e10", "1.5E-3", "  7  ", "1e-50"}) {
    SCOPED_TRACE(ok);
    // Both results go through tavro::W before they are compared, so the check is on the converted
    // words rather than on a float comparison.
    EXPECT_EQ(tavro::W(Convert::RopeToReal(C(), R(ok))), tavro::W(std::strtof(ok, nullptr)));
  }
  // These are refused even where strtof accepts them, such as "0x10", "inf", "nan", and "1e99",
  // which lies beyond float range.
  for (const char* bad : {"", "e5", ".", "1e", "1e+", "0x10", "inf", "nan", "1.2.3", "--1", "1e99"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(FailureOf([&] { Convert::RopeToReal(C(), R(bad)); }).raised);
  }
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  for (int i = 0; i < 2000; i++) {
    char buf[64];
    // The random texts are in exponent form with 0 to 9 fraction digits, and their magnitudes run
    // from about 2^-100 to 2^100.
    std::snprintf(buf, sizeof buf, "%.*e", int(rng.Below(10)),
                  double(std::ldexp(double(rng.gen()) / 4294967296.0, int(rng.Below(200)) - 100)));
    ASSERT_EQ(tavro::W(Convert::RopeToReal(C(), R(buf))), tavro::W(std::strtof(buf, nullptr))) << buf;
  }
}

}  // namespace
}  // namespace outsidetest
