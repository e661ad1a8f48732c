// Single-precision compiler support: the linker-level REAL entry points, and the typed
// conversions and scaling they share with the units of the floating-point package.
//
// A REAL32 is an IEEE binary32 value held as its bit pattern in the low 32 bits of a word;
// an INT result is sign-extended, a CARD zero-extended, a BOOLEAN is 0 or 1. A double
// argument travels as two words, high word first. Nothing here reads or changes the
// rounding mode or the exception flags, and only the integer powers raise.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/kr.h"

extern "C" {
Word KR_REAL32_from_double(Word hi, Word lo);
double KR_double_from_REAL32(Word x);
Word KR_REAL32_Fix(Word x);
Word KR_REAL32_Round(Word x);
Word KR_REAL32_Ceiling(Word x);
Word KR_REAL32_Floor(Word x);
Word KR_RealCompare(Word a, Word b);  // 0 a < b, 2 a > b, 1 otherwise (NaN included)
Word KR_FloatInt(Word i);
Word KR_FloatCard(Word c);
Word KR_RealNeg(Word x);
Word KR_RealAbs(Word x);
Word KR_RealAdd(Word a, Word b);
Word KR_RealSub(Word a, Word b);
Word KR_RealMul(Word a, Word b);
Word KR_RealDiv(Word a, Word b);
Word KR_RealMin(Word a, Word b);
Word KR_RealMax(Word a, Word b);
Word KR_RealGt(Word a, Word b);
Word KR_RealGe(Word a, Word b);
Word KR_RealEq(Word a, Word b);
Word KR_SignedPwr(Word base, Word exponent);
Word KR_UnsignedPwr(Word base, Word exponent);
Word KR_RealPwr(Word base, Word exponent);
}

namespace tavro::real32 {

inline uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }
inline float FromBits(uint32_t w) { return std::bit_cast<float>(w); }
inline uint32_t BiasedExponent(float x) { return (Bits(x) >> 23) & 0xFF; }
inline float Abs(float x) { return FromBits(Bits(x) & 0x7FFFFFFFu); }
inline bool IsInfinite(float x) { return (Bits(x) & 0x7FFFFFFFu) == 0x7F800000u; }

constexpr float kTwoTo23 = 8388608.0f;
constexpr float kTwoTo31 = 2147483648.0f;

// Truncation toward zero; beyond INT the bound on the operand's side, a NaN 2^31-1.
inline int32_t Fix(float x) {
  if (!(x < kTwoTo31)) return INT32_MAX;  // also NaN
  if (x <= -kTwoTo31) return INT32_MIN;
  return int32_t(x);
}

// Nearest, ties to even: |x| + 0.5 truncated, then a half-way odd result stepped back.
// Magnitudes of 2^23 and more are integral already (adding 0.5 would round them up to
// even). Magnitudes of 2^31 and more give 2^31-1 with the operand's sign, except that
// -2^31 itself converts exactly.
inline int32_t Round(float x) {
  const float a = Abs(x);
  int32_t n;
  if (a >= kTwoTo23) {
    n = Fix(a);
  } else {
    n = Fix(a + 0.5f);
    if (float(n) - a == 0.5f && (n & 1) != 0) n -= 1;
  }
  if (Bits(x) == Bits(a)) return n;
  return a == kTwoTo31 ? INT32_MIN : -n;
}

// Least integer not below x. Meant for results inside INT; beyond it the truncation's
// saturated value is kept.
inline int32_t Ceiling(float x) {
  int32_t n = Fix(x);
  if (int32_t(Bits(x)) > 0 && float(n) != x && n != INT32_MAX) n += 1;
  return n;
}

// Greatest integer not above x; -0.0 gives 0.
inline int32_t Floor(float x) {
  int32_t n = Fix(x);
  if (int32_t(Bits(x)) < 0 && float(n) != x && n != INT32_MIN) n -= 1;
  return n;
}

// A conversion preceded by a check that raises (or signals) for the operands it refuses.
template <void (*Check)(float), auto Convert>
auto Checked(float x) {
  Check(x);
  return Convert(x);
}
inline float CeilingAsReal(float x) { return float(Ceiling(x)); }
inline float FloorAsReal(float x) { return float(Floor(x)); }

// x * 2^n: the exponent field replaced when x and the result are normal, else in steps of
// 256 and 2 in single precision, so overflow and underflow round as each step does.
float FScale(float x, int32_t n);

}  // namespace tavro::real32
