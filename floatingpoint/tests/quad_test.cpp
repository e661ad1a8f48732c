// The IEEE quad entry points against the golden table (exact rounding from fractions),
// through both names of each, with operands that lie at 8-byte but not 16-byte boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "floatingpoint/tests/fp_test_util.h"

extern "C" {
// Underscored spellings of the entry points, given C linkage so that kUnderscored below binds the
// unmangled symbols.
void _KR_ExtendedFloatAdd(const void*, const void*, void*);
void _KR_ExtendedFloatSubtract(const void*, const void*, void*);
void _KR_ExtendedFloatMultiply(const void*, const void*, void*);
void _KR_ExtendedFloatDivide(const void*, const void*, void*);
Word _KR_ExtendedFloatLess(const void*, const void*);
Word _KR_ExtendedFloatEqual(const void*, const void*);
void _KR_ExtendedFromDReal(const double*, void*);
void _KR_DRealFromExtended(const void*, double*);
}

namespace {

// Each row of the golden table names one of these, and CheckGolden's switch picks the call from
// it.
enum class QOp { kAdd, kSubtract, kMultiply, kDivide, kLess, kEqual, kFromDReal, kDRealFromExtended };

struct QCase {
  QOp op;
  // Operands and expected result as high and low 64-bit halves. For kLess and kEqual only rLo
  // holds the expected word. For kFromDReal only aLo is read, as the bits of a double. For
  // kDRealFromExtended rLo holds the bits of the expected double.
  uint64_t aHi, aLo, bHi, bLo, rHi, rLo;
};

const QCase kGolden[] = {
#include "floatingpoint/tests/quad_golden.inc"
};

// Records of four 32-bit words, most significant first, as the host holds a binary128:
// the low 64 bits first in memory. Placed one word past a 16-byte boundary.
struct alignas(16) Slot {
  // Fills the first 8 bytes, so words sits 8 bytes past the struct's 16-byte alignment.
  uint64_t pad;
  uint64_t words[2];
  void Set(uint64_t hi, uint64_t lo) {
    words[0] = lo;
    words[1] = hi;
  }
  void* p() { return words; }
};

// True when the 15-bit exponent under the sign is all ones and the significand is not zero.
// Example: hi 0x7FFF000000000000 with lo 0 is an infinity and gives false.
bool IsQuadNaN(uint64_t hi, uint64_t lo) {
  return ((hi >> 48) & 0x7FFF) == 0x7FFF && ((hi & 0xFFFFFFFFFFFF) | lo) != 0;
}

// Holds both spellings behind one shape, so CheckGolden runs unchanged against each.
struct Names {
  void (*add)(const void*, const void*, void*);
  void (*sub)(const void*, const void*, void*);
  void (*mul)(const void*, const void*, void*);
  void (*div)(const void*, const void*, void*);
  Word (*less)(const void*, const void*);
  Word (*equal)(const void*, const void*);
  void (*widen)(const double*, void*);
  void (*narrow)(const void*, double*);
};
const Names kPlain{KR_ExtendedFloatAdd, KR_ExtendedFloatSubtract, KR_ExtendedFloatMultiply,
                   KR_ExtendedFloatDivide, KR_ExtendedFloatLess, KR_ExtendedFloatEqual,
                   KR_ExtendedFromDReal, KR_DRealFromExtended};
const Names kUnderscored{_KR_ExtendedFloatAdd, _KR_ExtendedFloatSubtract,
                         _KR_ExtendedFloatMultiply, _KR_ExtendedFloatDivide,
                         _KR_ExtendedFloatLess, _KR_ExtendedFloatEqual,
                         _KR_ExtendedFromDReal, _KR_DRealFromExtended};

void CheckGolden(const Names& n) {
  Slot a{}, b{}, r{};
  for (const QCase& c : kGolden) {
    SCOPED_TRACE(testing::Message() << "op " << int(c.op) << std::hex << " a 0x" << c.aHi << "_"
                                    << c.aLo << " b 0x" << c.bHi << "_" << c.bLo);
    a.Set(c.aHi, c.aLo);
    b.Set(c.bHi, c.bLo);
    // Clearing the result means a callee that writes nothing is not credited with the previous
    // row's answer.
    r.Set(0, 0);
    switch (c.op) {
      case QOp::kAdd: n.add(a.p(), b.p(), r.p()); break;
      case QOp::kSubtract: n.sub(a.p(), b.p(), r.p()); break;
      case QOp::kMultiply: n.mul(a.p(), b.p(), r.p()); break;
      case QOp::kDivide: n.div(a.p(), b.p(), r.p()); break;
      // Comparisons return a word, checked against rLo; continue skips the 128-bit result check
      // below.
      case QOp::kLess: EXPECT_EQ(n.less(a.p(), b.p()), c.rLo); continue;
      case QOp::kEqual: EXPECT_EQ(n.equal(a.p(), b.p()), c.rLo); continue;
      case QOp::kFromDReal: {
        const double d = fptest::DoubleOf(c.aLo);
        n.widen(&d, r.p());
        break;
      }
      case QOp::kDRealFromExtended: {
        double d;
        n.narrow(a.p(), &d);
        // NaN bits are not compared: any NaN passes where the table expects one.
        if (std::isnan(fptest::DoubleOf(c.rLo)))
          EXPECT_TRUE(std::isnan(d));
        else
          EXPECT_EQ(fptest::Bits(d), c.rLo);
        continue;
      }
    }
    // As for doubles, any quad NaN is accepted where the table has a NaN.
    if (IsQuadNaN(c.rHi, c.rLo)) {
      EXPECT_TRUE(IsQuadNaN(r.words[1], r.words[0]));
    } else {
      EXPECT_EQ(r.words[1], c.rHi);
      EXPECT_EQ(r.words[0], c.rLo);
    }
  }
}

TEST(Quad, GoldenTable) { CheckGolden(kPlain); }
TEST(Quad, GoldenTableUnderscoredNames) { CheckGolden(kUnderscored); }

// Adding 2^112 to a widened double leaves its integer part, rounded to even, in the last
// two words; narrowing a widened double gives it back.
TEST(Quad, MagicRoundingAndRoundTrip) {
  Slot magic{}, x{}, s{};
  magic.Set(uint64_t(0x406F) << 48, 0);  // 2^112
  // Each pair is an input and its expected integer, with ties going to even. Example: 2^112 has a
  // binary128 ulp of 1, so 2^112 + 2.5 rounds to 2^112 + 2. The leading bit of 2^112 is implicit,
  // so the stored fraction is just 2.
  const double halves[][2] = {{2.5, 2}, {3.5, 4}, {0.5, 0}, {1.5, 2}, {1e15 + 0.5, 1e15}};
  for (const auto& h : halves) {
    KR_ExtendedFromDReal(&h[0], x.p());
    KR_ExtendedFloatAdd(x.p(), magic.p(), s.p());
    EXPECT_EQ(s.words[0], uint64_t(h[1])) << h[0];
  }
  // The seed appears in the failure message so a failing run can be repeated.
  const uint64_t seed = unittest::TestSeed();
  std::mt19937_64 g(seed);
  for (int i = 0; i < 10000; i++) {
    const double d = fptest::DoubleOf(g());
    // Widening a double to binary128 is exact, so every pattern but a NaN must come back bit for
    // bit, infinities and subnormals included.
    if (std::isnan(d)) continue;
    double back;
    KR_ExtendedFromDReal(&d, x.p());
    KR_DRealFromExtended(x.p(), &back);
    ASSERT_EQ(fptest::Bits(back), fptest::Bits(d)) << "TAVRO_SEED=" << seed;
  }
}

}  // namespace
