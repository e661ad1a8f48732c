// The first, straightforward form of RealFns' Exp, Ln, SqRt, Sin and Cos, kept frozen as the
// reference the fast procedures are compared against bit for bit: one IEEE single operation
// at a time in the order written, a branch per case. Errors come back as codes, not raises,
// so that the whole argument space can be swept quickly.
#pragma once

#include <bit>
#include <cstdint>

namespace realref {

inline uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }
inline float FromBits(uint32_t w) { return std::bit_cast<float>(w); }
// Clearing the sign bit gives |x| for every input, -0 and NaN included, with no comparison.
inline float Abs(float x) { return FromBits(Bits(x) & 0x7FFFFFFFu); }
// True only for the two infinities; a NaN has the same exponent but a nonzero fraction and fails
// the test.
inline bool IsInfinite(float x) { return (Bits(x) & 0x7FFFFFFFu) == 0x7F800000u; }

// A result or the FloatError code the call raises.
struct Result {
  float value;
  int error;  // -1: none; 0: domain error; 5: out of INT range
};
constexpr int kNone = -1, kDomain = 0, kOutOfIntRange = 5;
inline Result Value(float v) { return {v, kNone}; }
inline Result Error(int code) { return {0.0f, code}; }

constexpr float kTwoTo31 = 2147483648.0f;

// RealSupport.Fix: truncation; a magnitude above 2^31, an infinity or a NaN is refused.
inline bool FixChecked(float x, int32_t* n) {
  // A NaN or an infinity has the largest exponent, so its bits always exceed those of 2^31 and the
  // call refuses it.
  if ((Bits(x) & 0x7FFFFFFFu) > Bits(kTwoTo31)) return false;
  // Only ±2^31 itself reaches these clamps, since anything larger was refused. Every other value
  // truncates toward zero, so -2.7 gives -2.
  if (!(x < kTwoTo31)) *n = INT32_MAX;
  else if (x <= -kTwoTo31) *n = INT32_MIN;
  else *n = int32_t(x);
  return true;
}

constexpr uint32_t kSqrtSeeds[32] = {
    0x3F37C320, 0x3F3D41C0, 0x3F429860, 0x3F47CA60, 0x3F4CDA80, 0x3F51CC00, 0x3F569F40,
    0x3F5B5800, 0x3F5FF700, 0x3F647E40, 0x3F68EEC0, 0x3F6D4A00, 0x3F719100, 0x3F75C540,
    0x3F79E700, 0x3F7DF7C0, 0x3F81F0A0, 0x3F85D320, 0x3F899960, 0x3F8D4600, 0x3F90DA80,
    0x3F945900, 0x3F97C2C0, 0x3F9B1980, 0x3F9E5E20, 0x3FA191A0, 0x3FA4B540, 0x3FA7CA00,
    0x3FAAD040, 0x3FADC900, 0x3FB0B580, 0x3FB39540};
constexpr float kExpTiny = std::bit_cast<float>(0x399D4952u);   // 0.0003
constexpr float kExpSmall = std::bit_cast<float>(0x3B449BA6u);  // 0.003

inline Result SqRt(float x) {
  // -0 is not below zero. It falls to the next test and returns +0.
  if (x < 0) return Error(kDomain);
  if (x == 0) return Value(0.0f);
  const uint32_t w = Bits(x);
  const uint32_t e = (w >> 23) & 0xFF;
  // Exponent field 255: an infinity or a NaN is returned as it came.
  if (e == 255) return Value(x);
  // A subnormal is scaled by 2^26 into the normal range. Its root is then exactly 2^13 too large,
  // and one division undoes that.
  if (e == 0) return Value(SqRt(x * 67108864.0f).value / 8192.0f);
  // The index takes the exponent's lowest bit and the top four fraction bits, so the seed depends
  // on both the exponent's parity and the leading fraction.
  const uint32_t seed = kSqrtSeeds[(w >> 19) & 31];
  // The seed keeps its sign and fraction. Its exponent is moved by e/2, so the start lies near the
  // root's magnitude.
  float s = FromBits((seed & 0x807FFFFFu) | (e / 2 + ((seed >> 23) & 0xFF) - 63) << 23);
  // Two Newton steps s = (s + x/s)/2. The halving lowers the exponent field by one, which is exact
  // while s + x/s is normal.
  for (int i = 0; i < 2; i++) s = FromBits(Bits(s + x / s) - 0x00800000u);
  return Value(s);
}

// The module's constants, computed as its main body computes them.
struct Constants {
  float pi, ln2, log2e, twoPi, halfPi, threeHalfPi, invTwoPi, fourOverPi;
  float c9, c8, c7, c6, c5, c4, c3, c2, sqrtEpsilon, reduceC1, reduceC2;
  Constants() {
    const float one = 1, two = 2, three = 3, four = 4;
    pi = FromBits(0x40490FDBu);
    ln2 = FromBits(0x3F317218u);
    log2e = one / ln2;
    twoPi = pi * two;
    halfPi = pi / two;
    threeHalfPi = (pi / two) * three;
    invTwoPi = one / twoPi;
    fourOverPi = four / pi;
    // c9 down to c2 are 1/9! down to 1/2!, the Taylor coefficients the first-octant polynomials
    // use.
    c9 = one / 362880.0f;
    c8 = one / 40320.0f;
    c7 = one / 5040.0f;
    c6 = one / 720.0f;
    c5 = one / 120.0f;
    c4 = one / 24.0f;
    c3 = one / 6.0f;
    c2 = one / 2.0f;
    // The float just below one differs from it by 2^-24, so this is 2^-12. Below it, t^2 vanishes
    // next to t or 1.
    sqrtEpsilon = SqRt(one - FromBits(Bits(one) - 1)).value;
    reduceC1 = FromBits(0x40C90000u);
    // reduceC2 holds what reduceC1 leaves of twoPi, so ReduceCircular removes n*twoPi as two
    // products.
    reduceC2 = twoPi - reduceC1;
  }
};
// There is a single instance for all includers, built during static initialization. kSqrtSeeds is
// constexpr, so it is ready when the constructor calls SqRt.
inline const Constants K;

inline Result Exp(float x) {
  const float a = Abs(x);
  // Near zero the series is cut short: only 1 + x below kExpTiny, and one more term below
  // kExpSmall.
  if (a < kExpTiny) return Value(1 + x);
  if (a < kExpSmall) return Value(1 + x + x * x * 0.5f);
  const float b = x * K.log2e;
  // Below -127 the power of two underflows and 0 is returned. From 128 up it overflows and is a
  // domain error. A NaN passes both tests and is refused by FixChecked.
  if (b < -127) return Value(0.0f);
  if (b >= 128) return Error(kDomain);
  int32_t n;
  if (!FixChecked(b, &n)) return Error(kOutOfIntRange);
  // n truncates toward zero, so b - n lies in (-1, 1) with b's sign. Times ln2, it is the
  // remainder f in x = n*ln2 + f.
  const float f = (b - float(n)) * K.ln2;
  const float f2 = f * f;
  // g is a continued fraction for f*coth(f/2), with which (g+f)/(g-f) equals e^f.
  const float g = 2 + f2 / (6 + f2 / (10 + f2 / 14));
  // The word with exponent field n+127 and no fraction is 2^n. For x = 1: b ≈ 1.4427, n = 1, f ≈
  // 0.3069, e^f ≈ 1.359, and doubling gives ≈ 2.718.
  const float r = (g + f) / (g - f) * FromBits(uint32_t(n + 127) << 23);
  // With n = 127 the product can still overflow; that is reported as a domain error.
  if (IsInfinite(r)) return Error(kDomain);
  return Value(r);
}

inline Result Ln(float x) {
  // -0 and every negative are domain errors. A NaN passes every test and comes back unchanged from
  // the last return.
  if (x <= 0) return Error(kDomain);
  if (IsInfinite(x)) return Value(x);
  const float r = x - 1;
  if (Abs(r) > kExpSmall) {
    uint32_t w = Bits(x);
    int32_t e = int32_t(w >> 23);
    // A subnormal has exponent field 0. It is scaled by 2^24 and the exponent is corrected by 24.
    if (e == 0) {
      w = Bits(x * 16777216.0f);
      e = int32_t(w >> 23) - 24;
    }
    // c is x's fraction given exponent 126, so c lies in [0.5, 1) and x = c * 2^(e-126).
    const float c = FromBits((w & 0x807FFFFFu) | 126u << 23);
    // A c of exactly 0.5 means x is a power of two, and its logarithm is one product.
    if (c == 0.5f) return Value(K.ln2 * float(e - 127));
    float s = float(e - 126) * K.ln2;
    const float u = 1 - c;
    float t = 1;
    // ln c = -(u + u^2/2 + u^3/3 + ...) with u = 1 - c in (0, 0.5], summed until a term no longer
    // changes s. For x = 3: e-126 = 2, c = 0.75, u = 0.25, and s = 1.3863 - 0.2877 ≈ 1.0986.
    for (int k = 1;; k++) {
      t = t * u;
      const float next = s - t / float(k);
      if (next == s) break;
      s = next;
    }
    return Value(s);
  }
  // Close to one, two terms of ln(1+r) are used; below kExpTiny, r alone is used.
  if (Abs(r) > kExpTiny) return Value(r - 0.5f * r * r);
  return Value(r);
}

inline float SinFirstOctant(float t) {
  // At or below sqrtEpsilon, t^2 is lost in rounding, so the series reduces to its first term.
  if (t <= K.sqrtEpsilon) return t;
  const float y = t * t;
  // The Taylor series to t^9, in Horner form on y = t^2.
  return (((K.c9 * y - K.c7) * y + K.c5) * y - K.c3) * y * t + t;
}
inline float CosFirstOctant(float t) {
  if (t <= K.sqrtEpsilon) return 1;
  const float y = t * t;
  return (((K.c8 * y - K.c6) * y + K.c4) * y - K.c2) * y + 1;
}
// |x| reduced into [0, 2 pi] and its octant; false where a truncation is refused.
inline bool ReduceCircular(float x, float* reduced, int32_t* octant) {
  float a = Abs(x);
  if (a > K.twoPi) {
    int32_t n;
    // A turn count beyond INT range makes the whole call refuse.
    if (!FixChecked(a * K.invTwoPi, &n)) return false;
    const float fn = float(n);
    a = a - fn * K.reduceC1 - fn * K.reduceC2;
  }
  *reduced = a;
  // Each octant spans pi/4. For x = 7: a > twoPi, n = 1, a ≈ 0.7168, and the octant is
  // trunc(0.9127) = 0.
  return FixChecked(a * K.fourOverPi, octant);
}

inline Result Sin(float x) {
  float a;
  int32_t k;
  if (!ReduceCircular(x, &a, &k)) return Error(kOutOfIntRange);
  float v;
  // Each octant is mapped to an argument in [0, pi/4] for the sine or cosine polynomial.
  switch (k) {
    case 0: v = SinFirstOctant(a); break;
    case 1: v = CosFirstOctant(K.halfPi - a); break;
    case 2: v = CosFirstOctant(a - K.halfPi); break;
    case 3: v = SinFirstOctant(K.pi - a); break;
    case 4: v = SinFirstOctant(a - K.pi); break;
    case 5: v = CosFirstOctant(K.threeHalfPi - a); break;
    case 6: v = CosFirstOctant(a - K.threeHalfPi); break;
    case 7: v = SinFirstOctant(K.twoPi - a); break;
    // An octant of 8 or more, reached when a rounds up to about 2 pi, returns 0.
    default: return Value(0.0f);
  }
  // Sine is odd. In octants 0 to 3 its value on |x| is positive, so it is negated for x < 0. In
  // octants 4 to 7 it is negative, so it is negated for x > 0. For x = 0 it is never negated.
  const bool negate = k < 4 ? x < 0 : x > 0;
  return Value(negate ? -v : v);
}

inline Result Cos(float x) {
  float a;
  int32_t k;
  if (!ReduceCircular(x, &a, &k)) return Error(kOutOfIntRange);
  // Cosine is even, so the sign comes only from the octant.
  switch (k) {
    case 0: return Value(CosFirstOctant(a));
    case 1: return Value(SinFirstOctant(K.halfPi - a));
    case 2: return Value(-SinFirstOctant(a - K.halfPi));
    case 3: return Value(-CosFirstOctant(K.pi - a));
    case 4: return Value(-CosFirstOctant(a - K.pi));
    case 5: return Value(-SinFirstOctant(K.threeHalfPi - a));
    case 6: return Value(SinFirstOctant(a - K.threeHalfPi));
    case 7: return Value(CosFirstOctant(K.twoPi - a));
    default: return Value(1.0f);
  }
}

}  // namespace realref
