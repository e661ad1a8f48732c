// Single-precision compiler support: plain procedures of the core, usable at any time,
// also before the floating-point package has started. Results are those of IEEE round to
// nearest, ties to even, with untrapped exceptions.
#include "floatingpoint/real32.h"

#include <cmath>

#include "runtime/iface.h"

using tavro::W;
using namespace tavro::real32;

namespace {

inline float R(Word w) { return FromBits(uint32_t(w)); }
inline Word R(float x) { return Bits(x); }
inline Word B(bool b) { return b ? 1 : 0; }

[[noreturn]] void ErrorUndefined() { KR_RaiseArithmeticFault(); }

// Square and multiply; products keep their low 32 bits.
uint32_t SquareAndMultiply(uint32_t f, uint32_t e) {
  uint32_t result = 1;
  for (;;) {
    if ((e & 1) != 0) {
      result *= f;
      e -= 1;
    }
    if (e == 0) return result;
    f *= f;
    e >>= 1;
  }
}

}  // namespace

namespace tavro::real32 {

float FScale(float x, int32_t n) {
  const uint32_t w = Bits(x);
  const int64_t e = (w >> 23) & 0xFF;
  const int64_t scaled = e + n;
  if (scaled > 0 && scaled < 255 && e >= 1 && e <= 254)
    return FromBits((w & 0x807FFFFFu) | uint32_t(scaled) << 23);
  // Zeros, infinities and NaNs come back unchanged; the loops stop once x is one of them,
  // which no further step would change. n is widened so that -2^31 negates.
  if (x == 0.0f || e == 255) return x;
  int64_t m = n;
  for (; m >= 8; m -= 8) {
    x = x * 256.0f;
    if (IsInfinite(x)) return x;
  }
  for (; m > 0; m--) x = x + x;
  for (; -m >= 8; m += 8) {
    x = x / 256.0f;
    if (x == 0.0f) return x;
  }
  for (; -m > 0; m++) x = x / 2.0f;
  return x;
}

}  // namespace tavro::real32

extern "C" {

Word KR_REAL32_from_double(Word hi, Word lo) {
  const double d = std::bit_cast<double>(uint64_t(uint32_t(hi)) << 32 | uint32_t(lo));
  return R(float(d));
}
double KR_double_from_REAL32(Word x) { return double(R(x)); }

Word KR_REAL32_Fix(Word x) { return W(Fix(R(x))); }
Word KR_REAL32_Round(Word x) { return W(Round(R(x))); }
Word KR_REAL32_Ceiling(Word x) { return W(Ceiling(R(x))); }
Word KR_REAL32_Floor(Word x) { return W(Floor(R(x))); }

Word KR_RealCompare(Word a, Word b) {
  if (R(a) < R(b)) return 0;
  if (R(a) > R(b)) return 2;
  return 1;
}

Word KR_FloatInt(Word i) { return R(float(int32_t(i))); }

// The word as a signed INT in double, made unsigned by adding 2^32, then rounded once.
Word KR_FloatCard(Word c) {
  double d = double(int32_t(c));
  if (d < 0.0) d += 4294967296.0;
  return R(float(d));
}

Word KR_RealNeg(Word x) { return uint32_t(x) ^ 0x80000000u; }
Word KR_RealAbs(Word x) { return uint32_t(x) & 0x7FFFFFFFu; }
Word KR_RealAdd(Word a, Word b) { return R(R(a) + R(b)); }
Word KR_RealSub(Word a, Word b) { return R(R(a) - R(b)); }
Word KR_RealMul(Word a, Word b) { return R(R(a) * R(b)); }
Word KR_RealDiv(Word a, Word b) { return R(R(a) / R(b)); }
Word KR_RealMin(Word a, Word b) { return R(a) <= R(b) ? uint32_t(a) : uint32_t(b); }
Word KR_RealMax(Word a, Word b) { return R(a) >= R(b) ? uint32_t(a) : uint32_t(b); }
Word KR_RealGt(Word a, Word b) { return B(R(a) > R(b)); }
Word KR_RealGe(Word a, Word b) { return B(R(a) >= R(b)); }
Word KR_RealEq(Word a, Word b) { return B(R(a) == R(b)); }

Word KR_SignedPwr(Word base, Word exponent) {
  const int32_t b = int32_t(base), e = int32_t(exponent);
  if (b == -1) return W(int32_t((e & 1) != 0 ? -1 : 1));
  if (b == 0) {
    if (e > 0) return 0;
    ErrorUndefined();
  }
  if (b == 1) return 1;
  if (e < 0) return 0;
  return W(int32_t(SquareAndMultiply(uint32_t(b), uint32_t(e))));
}

// No special bases here: a zero base is refused after the loop, whatever the exponent.
Word KR_UnsignedPwr(Word base, Word exponent) {
  const uint32_t result = SquareAndMultiply(uint32_t(base), uint32_t(exponent));
  if (uint32_t(base) == 0) ErrorUndefined();
  return result;
}

Word KR_RealPwr(Word base, Word exponent) {
  return R(float(std::pow(double(R(base)), double(R(exponent)))));
}

}  // extern "C"
