// RealFnsImpl: elementary functions of REAL computed entirely in single precision, one
// IEEE operation at a time in the order written, without the mathematical library. This
// file holds the module, its constants, and the exponential, logarithmic, root, power,
// circular and hyperbolic functions; real_fns_gamma_bessel.cpp the gamma and Bessel functions,
// rational approximation and the closeness tests.
#include "floatingpoint/real_fns.h"

#include <emmintrin.h>

#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "floatingpoint/interfaces/Real.h"
#include "floatingpoint/interfaces/RealSupport.h"
#include "runtime/unit.h"

using namespace tavro::real32;

namespace tavro::realfns {

Frame F;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"RealFnsImpl"};

const Constants& K = F.k;

// Square-root seeds by the lowest exponent bit and the four leading fraction bits: entries
// 0-15 for an even biased exponent (0.71782 to 0.99206), 16-31 for an odd one.
constexpr uint32_t kSqrtSeeds[32] = {
    0x3F37C320, 0x3F3D41C0, 0x3F429860, 0x3F47CA60, 0x3F4CDA80, 0x3F51CC00, 0x3F569F40,
    0x3F5B5800, 0x3F5FF700, 0x3F647E40, 0x3F68EEC0, 0x3F6D4A00, 0x3F719100, 0x3F75C540,
    0x3F79E700, 0x3F7DF7C0, 0x3F81F0A0, 0x3F85D320, 0x3F899960, 0x3F8D4600, 0x3F90DA80,
    0x3F945900, 0x3F97C2C0, 0x3F9B1980, 0x3F9E5E20, 0x3FA191A0, 0x3FA4B540, 0x3FA7CA00,
    0x3FAAD040, 0x3FADC900, 0x3FB0B580, 0x3FB39540};

constexpr float kExpTiny = std::bit_cast<float>(0x399D4952u);   // 0.0003
constexpr float kExpSmall = std::bit_cast<float>(0x3B449BA6u);  // 0.003

[[noreturn]] void RaiseFloatError(Word code) {
  FloatingPointCommon::FloatErrorArgs args{code};
  KR_RaiseError(FloatingPointCommon::FloatError(F.common), &args);
}

// Truncation by RealSupport.Fix's rule, applied here rather than called through RealSupport
// (the reductions take it on every call): a magnitude above 2^31, an infinity or a NaN
// raises FloatError with code 5.
int32_t FixChecked(float x) {
  if ((Bits(x) & 0x7FFFFFFFu) > Bits(kTwoTo31)) RaiseFloatError(FloatingPointCommon::kOutOfIntRange);
  return Fix(x);
}

void MainBody() {
  Constants& k = F.k;
  const float pi = FromBits(0x40490FDBu), ln2 = FromBits(0x3F317218u);
  const float one = 1, two = 2, three = 3, four = 4, eight = 8, r180 = 180, r360 = 360;
  k.pi = pi;
  k.ln2 = ln2;
  k.log2e = one / ln2;
  k.twoPi = pi * two;
  k.halfPi = pi / two;
  k.threeHalfPi = (pi / two) * three;
  k.threeEighthsPi = ((pi / two) * three) / four;
  k.eighthPi = pi / eight;
  k.threeQuarterPi = three * (pi / four);
  k.degToRad = pi / r180;
  k.radToDeg = r180 / pi;
  k.invTwoPi = one / k.twoPi;
  k.inv360 = one / r360;
  k.fourOverPi = four / pi;
  k.twoOverPi = two / pi;
  k.tanThreshold = Real::FScale(F.real, one, -12);
  k.k1 = one / FromBits(0x3ED413CDu);
  k.k1Sq1 = k.k1 * k.k1 + one;
  k.two = one * one + one;
  k.k3 = one / FromBits(0x401A827Au);
  k.k3Sq1 = k.k3 * k.k3 + one;
  k.c9 = one / 362880.0f;
  k.c8 = one / 40320.0f;
  k.c7 = one / 5040.0f;
  k.c6 = one / 720.0f;
  k.c5 = one / 120.0f;
  k.c4 = one / 24.0f;
  k.c3 = one / 6.0f;
  k.c2 = one / 2.0f;
  k.epsilon = one - FromBits(Bits(one) - 1);
  k.sqrtEpsilon = SqRt(k.epsilon);
  k.reduceC1 = FromBits(0x40C90000u);  // 6.28125
  k.reduceC2 = k.twoPi - k.reduceC1;
  k.besselSeriesLimit = 8;
  k.series[0] = {k.c9, k.c7, k.c5, k.c3};
  k.series[1] = {k.c8, k.c6, k.c4, k.c2};
  const float offsets[8] = {0,     k.halfPi,      -k.halfPi,        k.pi,
                            -k.pi, k.threeHalfPi, -k.threeHalfPi, k.twoPi};
  for (int i = 0; i < 8; i++) k.octantOffset[i] = offsets[i];
  for (int e = 0; e < 256; e++) k.lnOfScale[e] = float(e - 126) * ln2;
}

}  // namespace

[[noreturn]] void Bomb() { RaiseFloatError(FloatingPointCommon::kDomainError); }

// Exp, Ln, SqRt, Sin and Cos are written as inline bodies, exported directly (so a client's
// call through RealFns makes one call) and wrapped as plain procedures for the rest.
namespace {

// 2^n for n in -127..127, by putting the biased exponent n + 127 into the word of 1.0.
float TwoTo(int32_t n) { return FromBits(uint32_t(n + 127) << 23); }

// (g + f) / (g - f) with a continued fraction g, times 2^n. Overflow is a domain error;
// arguments just above 127 ln 2 whose result is still finite return it.
[[gnu::always_inline]] inline float ExpBody(float x) {
  const float a = Abs(x);
  if (a < kExpTiny) return 1 + x;
  if (a < kExpSmall) return 1 + x + x * x * 0.5f;
  const float b = x * K.log2e;
  if (b < -127) return 0.0f;
  // Overflow is a domain error; a NaN is refused by RealSupport.Fix. Otherwise b lies in
  // [-127, 128) and Fix is the plain truncation.
  if (!(b < 128))
    RaiseFloatError(b >= 128 ? FloatingPointCommon::kDomainError
                             : FloatingPointCommon::kOutOfIntRange);
  const int32_t n = int32_t(b);
  const float f = (b - float(n)) * K.ln2;
  const float f2 = f * f;
  const float g = 2 + f2 / (6 + f2 / (10 + f2 / 14));
  const float r = (g + f) / (g - f) * TwoTo(n);
  if (IsInfinite(r)) Bomb();
  return r;
}

// s + ln c, where c is the fraction of the normal word w with the exponent of 0.5, by the
// series in powers of u = 1 - c: t_k = t_(k-1) u, s = s - t_k / k, ending at the first term
// that leaves s unchanged. The terms are taken two at a time, and the sum stops after the
// pair whose second term left it unchanged. That is where the one-term loop stops, or one
// term later with no effect: the terms never grow (t_k falls, k rises, and rounding is
// monotonic), so once one leaves s unchanged every later one does; and as no term is
// negative, a subtraction that does not lower s leaves it unchanged. The first pair's
// quotients are exact products (u / 1 = u, and t_2 / 2 = t_2 0.5 with t_2 >= 2^-48 normal);
// each later pair's two quotients come from one packed division, the same IEEE quotients
// for half the divider's work.
[[gnu::always_inline]] inline float LnSeries(float s, uint32_t w) {
  const __m128 c = _mm_castsi128_ps(_mm_cvtsi32_si128(int((w & 0x007FFFFFu) | 126u << 23)));
  const __m128 u = _mm_sub_ss(_mm_set_ss(1.0f), c);  // exact; the upper lanes stay 0
  __m128 t2 = _mm_mul_ss(u, u);
  s = s - _mm_cvtss_f32(u);
  float before = s;
  s = s - _mm_cvtss_f32(t2) * 0.5f;
  if (!(s < before)) return s;
  __m128 t = _mm_mul_ss(t2, u);          // t_k in the low lane, from k = 3
  __m128 k = _mm_setr_ps(3, 4, 1, 1);    // k, k + 1 (the zero lanes divide by 1)
  const __m128 two = _mm_setr_ps(2, 2, 0, 0);
  for (;;) {
    const __m128 next = _mm_mul_ss(t, u);
    const __m128 q = _mm_div_ps(_mm_unpacklo_ps(t, next), k);
    t = _mm_mul_ss(next, u);
    k = _mm_add_ps(k, two);
    s = s - _mm_cvtss_f32(q);
    before = s;
    s = s - _mm_cvtss_f32(_mm_shuffle_ps(q, q, 1));
    if (!(s < before)) return s;
  }
}

// Ln's other arguments, step by step: near 1 two terms of the series (or one); x = c
// 2^(E-126) with c = 0.5 is (E - 127) ln 2; subnormals are normalised first (their exponent
// then lies below 1) and take the series; x <= 0 raises; +infinity and NaN give themselves.
[[gnu::noinline]] float LnOther(float x) {
  if (x <= 0) Bomb();
  if (IsInfinite(x)) return x;
  const float r = x - 1;
  if (Abs(r) > kExpSmall) {
    uint32_t w = Bits(x);
    int32_t e = int32_t(w >> 23);
    if (e == 0) {
      w = Bits(x * 16777216.0f);
      e = int32_t(w >> 23) - 24;
    }
    if ((w & 0x007FFFFFu) == 0) return K.ln2 * float(e - 127);
    return LnSeries(float(e - 126) * K.ln2, w);
  }
  if (Abs(r) > kExpTiny) return r - 0.5f * r * r;
  return r;
}

// The words of the arguments near 1 that Ln takes by two terms of the series or one: those
// with |x - 1| <= 0.003 (x - 1 is exact there), from kNearOneLow to kNearOneHigh.
constexpr uint32_t NearOneBound(int step) {
  uint32_t w = std::bit_cast<uint32_t>(1.0f);
  for (;;) {
    const float d = std::bit_cast<float>(w + step) - 1;
    if (d > kExpSmall || -d > kExpSmall) return w;
    w += step;
  }
}
constexpr uint32_t kNearOneLow = NearOneBound(-1), kNearOneHigh = NearOneBound(1);

// x = c 2^(E-126) with c in [0.5, 1): (E - 126) ln 2 plus the series of ln c, taken directly
// for the common case, a positive normal x off 1 that is not a power of two.
[[gnu::always_inline]] inline float LnBody(float x) {
  const uint32_t w = Bits(x);
  if (w - 0x00800000u < 0x7F000000u && w - kNearOneLow > kNearOneHigh - kNearOneLow &&
      (w & 0x007FFFFFu) != 0)
    return LnSeries(K.lnOfScale[w >> 23], w);
  return LnOther(x);
}

// SqRt's other arguments: x < 0 raises, zeros give 0.0, +infinity and NaN themselves, and a
// subnormal x gives SqRt(x 2^26) / 2^13.
[[gnu::noinline]] float SqRtOther(float x) {
  if (x < 0) Bomb();
  if (x == 0) return 0.0f;
  if (BiasedExponent(x) == 255) return x;
  return SqRt(x * 67108864.0f) / 8192.0f;
}

// A seed from the table by the exponent's parity and the leading fraction bits, given the
// biased exponent floor(E/2) + (its own) - 63: E/2 - 63 added to its exponent field, which
// stays within 63..191. Then two Newton steps s = (s + x / s) / 2. The sums lie near
// 2 sqrt(x), far inside the normal range, so halving them by a multiplication is exact and
// gives the word less 1 in its exponent field, without leaving the floating-point registers.
[[gnu::always_inline]] inline float SqRtBody(float x) {
  const uint32_t w = Bits(x);
  if (w - 0x00800000u >= 0x7F000000u) return SqRtOther(x);  // not positive, normal and finite
  float s = FromBits(kSqrtSeeds[(w >> 19) & 31] + ((w >> 24) << 23) - (63u << 23));
  s = (s + x / s) * 0.5f;
  return (s + x / s) * 0.5f;
}

float Log(float base, float x) { return Ln(x) / Ln(base); }
float Root(float index, float x) { return Exp(Ln(x) / index); }
float Power(float base, float exponent) {
  if (base != 0) return Exp(exponent * Ln(base));
  return exponent != 0 ? 0.0f : 1.0f;
}

// x - n 360, keeping x's sign.
float GetWithin360(float x) {
  const float n = float(FixChecked(x * K.inv360));
  return x - n * 360.0f;
}

// The first-octant series of t: sine (t itself up to 2^-12, else (((c9 y - c7) y + c5) y - c3)
// y t + t with y = t t) or cosine (1 up to 2^-12, else (((c8 y - c6) y + c4) y - c2) y + 1,
// the same form with 1 for t: a product by 1 is exact).
[[gnu::always_inline]] inline float FirstOctant(float t, uint32_t cosine) {
  const Constants::Series& c = K.series[cosine];
  const float m = FromBits(Bits(t) ^ ((Bits(t) ^ Bits(1.0f)) & -cosine));  // t, or 1
  if (t <= K.sqrtEpsilon) return m;
  const float y = t * t;
  return (((c.a * y - c.b) * y + c.c) * y - c.d) * y * m + m;
}

// |x| reduced into [0, 2 pi] (beyond 2 pi: less n 2 pi, n truncated, with 2 pi split in two
// parts), its octant k, truncated from a 4/pi, and the octant's first-octant argument: a
// less the octant's constant in even octants, the constant less a in odd ones (a sum with
// a's sign flipped is the same IEEE operation). A truncation beyond INT (an infinity, a NaN
// or |x| past 2^31 turns) raises FloatError with code 5. False for an octant past the last.
[[gnu::always_inline]] inline bool ReduceCircular(float x, float* t, uint32_t* octant) {
  float a = Abs(x);
  if (!(a <= K.twoPi)) {
    const float m = a * K.invTwoPi;
    if (!(m <= kTwoTo31)) RaiseFloatError(FloatingPointCommon::kOutOfIntRange);
    const float n = float(int64_t(m));  // float(Fix(m)); Fix(2^31) = 2^31 - 1 also gives 2^31
    a = a - n * K.reduceC1 - n * K.reduceC2;
  }
  const uint32_t k = uint32_t(int32_t(a * K.fourOverPi));  // a lies within (-1, 2 pi + 1)
  if (k > 7) return false;
  *t = FromBits(Bits(a) ^ (k & 1) << 31) + K.octantOffset[k];
  *octant = k;
  return true;
}

// By octant: the cosine series in octants 1, 2, 5 and 6, else the sine series; negated when
// x < 0 in octants 0 to 3 and when x > 0 in 4 to 7 (x is not zero there).
[[gnu::always_inline]] inline float SinBody(float x) {
  float t;
  uint32_t k;
  if (!ReduceCircular(x, &t, &k)) return 0.0f;
  const float v = FirstOctant(t, (0x66u >> k) & 1);
  const uint32_t negative = Bits(x) > 0x80000000u;  // x < 0 (a NaN has raised)
  return FromBits(Bits(v) ^ (negative ^ k >> 2) << 31);
}

// By octant: the sine series in octants 1, 2, 5 and 6, else the cosine series; negated in
// octants 2 to 5.
[[gnu::always_inline]] inline float CosBody(float x) {
  float t;
  uint32_t k;
  if (!ReduceCircular(x, &t, &k)) return 1.0f;
  const float v = FirstOctant(t, (0x99u >> k) & 1);
  return FromBits(Bits(v) ^ ((0x3Cu >> k) & 1) << 31);
}

}  // namespace

float Exp(float x) { return ExpBody(x); }
float Ln(float x) { return LnBody(x); }
float SqRt(float x) { return SqRtBody(x); }
float Sin(float x) { return SinBody(x); }
float Cos(float x) { return CosBody(x); }

namespace {

float SinDeg(float d) {
  if (Abs(d) > 360) d = GetWithin360(d);
  return Sin(d * K.degToRad);
}
float CosDeg(float d) {
  d = Abs(d);
  if (d > 360) d = GetWithin360(d);
  return Cos(d * K.degToRad);
}

// Tangent (cot false) or cotangent of x: x less n pi/2, a rational approximation, and the
// quadrant's formula.
float TanCot(float x, bool cot) {
  const int32_t n = Real::Round(F.real, x * K.twoOverPi);
  const float fn = float(n);
  const float f = x - fn * (201.0f / 128.0f) - fn * FromBits(0x39FDAA22u);
  float num, den;
  if (Abs(f) < K.tanThreshold) {
    num = f;
    den = 1;
  } else {
    const float g = f * f;
    num = f + f * g * FromBits(0xBDC433B8u);
    den = (FromBits(0x3C1F3375u) * g + FromBits(0xBEDBB7AFu)) * g + 1;
  }
  const bool even = (n & 1) == 0;
  if (!cot) return even ? num / den : -den / num;
  return even ? den / num : -num / den;
}
float Tan(float x) { return TanCot(x, false); }
float CoTan(float x) { return TanCot(x, true); }
float TanDeg(float d) {
  if (Abs(d) > 360) d = GetWithin360(d);
  return SinDeg(d) / CosDeg(d);
}
float CoTanDeg(float d) {
  if (Abs(d) > 360) d = GetWithin360(d);
  return CoTan(d * K.degToRad);
}

// The angle of (x, y): the quadrant's offset and sign, |y/x| reduced by one of five
// intervals, and an odd polynomial. Only x = 0 takes the axis directly: for any other x
// the quotient keeps the angle, however tiny both arguments are.
float ArcTan(float y, float x) {
  if (x == 0) {
    if (y == 0) return 0.0f;
    return y < 0 ? -K.halfPi : K.halfPi;
  }
  float offset, factor;
  if (x >= 0) {
    offset = 0;
    factor = y >= 0 ? 1 : -1;
  } else if (y >= 0) {
    offset = K.pi;
    factor = -1;
  } else {
    offset = FromBits(0xC0490FDBu);
    factor = 1;
  }
  float t = Abs(y / x), g;
  if (t < FromBits(0x3E4BAFAFu)) {
    g = 0;
  } else if (t < FromBits(0x3F2B0DC1u)) {
    g = K.eighthPi;
    t = K.k1 - K.k1Sq1 / (K.k1 + t);
  } else if (t < FromBits(0x3FBF90C7u)) {
    g = K.pi / 4;
    t = 1 - K.two / (1 + t);
  } else if (t < FromBits(0x40A0DFF7u)) {
    g = K.threeEighthsPi;
    t = K.k3 - K.k3Sq1 / (K.k3 + t);
  } else {
    g = K.halfPi;
    t = -1 / t;
  }
  const float h = t * t;
  const float c3 = FromBits(0xBEAAAA75u), c5 = FromBits(0x3E4C9722u),
              c7 = FromBits(0xBE09AD6Eu);
  return factor * (t * (1 + h * (c3 + h * (c5 + h * c7))) + g) + offset;
}
float ArcTanDeg(float y, float x) { return ArcTan(y, x) * K.radToDeg; }

float ArcSin(float x) {
  const float a = Abs(x);
  if (a < K.sqrtEpsilon) return x;
  float c;
  if (a < 0.5f) {
    c = 1 - a * a;
  } else {
    c = 2 * (1 - a) - (1 - a) * (1 - a);
  }
  return ArcTan(x, SqRt(c));
}
float ArcCos(float x) {
  if (x == -1) return K.pi;
  return 2 * ArcTan(SqRt((1 - x) / (1 + x)), 1);
}
float ArcSinDeg(float x) { return ArcSin(x) * K.radToDeg; }
float ArcCosDeg(float x) { return ArcCos(x) * K.radToDeg; }

float SinH(float x) {
  const float e = Exp(x);
  return (e - 1 / e) / 2;
}
float CosH(float x) {
  const float e = Exp(x);
  return (e + 1 / e) / 2;
}
float TanH(float x) {
  if (Abs(x) > 20) return x > 0 ? 1.0f : -1.0f;
  const float e = Exp(x);
  return (e - 1 / e) / (e + 1 / e);
}
float CotH(float x) {
  if (Abs(x) > 20) return x > 0 ? 1.0f : -1.0f;
  const float e = Exp(x);
  return (e + 1 / e) / (e - 1 / e);
}

// ln(x + sqrt(x x + q)); where x x overflows, ln(2x) as ln x + ln 2.
float LnOfSum(float x, float q) {
  const float xx = x * x;
  if (IsInfinite(xx) && !IsInfinite(x)) return Ln(x) + K.ln2;
  return Ln(x + SqRt(xx + q));
}
// Odd: a negative x gives -InvSinH(-x), so no cancellation in x + sqrt(x x + 1).
float InvSinH(float x) {
  if (x < 0) return -LnOfSum(-x, 1);
  return LnOfSum(x, 1);
}
float InvCosH(float x) {
  if (x < 1) Bomb();
  return LnOfSum(x, -1);
}
float InvTanH(float x) {
  if (Abs(x) >= 1) Bomb();
  return 0.5f * Ln((1 + x) / (1 - x));
}
float InvCotH(float x) {
  if (Abs(x) <= 1) Bomb();
  return 0.5f * Ln((x + 1) / (x - 1));
}

}  // namespace
}  // namespace tavro::realfns

using namespace tavro::realfns;

extern "C" Word KR_install_RealFnsImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.common = tavro::Import(FloatingPointCommon::kInterface);
  F.real = tavro::Import(Real::kInterface);
  tavro::ImportProcs<Real::FScale, Real::Fix, Real::Round>(F.real);
  // Bound as the module's interface says; FixChecked applies RealSupport.Fix's rule itself.
  F.realSupport = tavro::Import(RealSupport::kInterface);
  tavro::ImportProcs<RealSupport::Fix>(F.realSupport);
  InterfaceRecord* r = F.realFns = tavro::Export(RealFns::kInterface);
  tavro::ExportProc<RealFns::Exp, ExpBody>(r);
  tavro::ExportProc<RealFns::Ln, LnBody>(r);
  tavro::ExportProc<RealFns::Log, Log>(r);
  tavro::ExportProc<RealFns::Power, Power>(r);
  tavro::ExportProc<RealFns::Root, Root>(r);
  tavro::ExportProc<RealFns::SqRt, SqRtBody>(r);
  tavro::ExportProc<RealFns::Sin, SinBody>(r);
  tavro::ExportProc<RealFns::SinDeg, SinDeg>(r);
  tavro::ExportProc<RealFns::Cos, CosBody>(r);
  tavro::ExportProc<RealFns::CosDeg, CosDeg>(r);
  tavro::ExportProc<RealFns::Tan, Tan>(r);
  tavro::ExportProc<RealFns::TanDeg, TanDeg>(r);
  tavro::ExportProc<RealFns::ArcTan, ArcTan>(r);
  tavro::ExportProc<RealFns::ArcTanDeg, ArcTanDeg>(r);
  tavro::ExportProc<RealFns::CoTan, CoTan>(r);
  tavro::ExportProc<RealFns::CoTanDeg, CoTanDeg>(r);
  tavro::ExportProc<RealFns::ArcSin, ArcSin>(r);
  tavro::ExportProc<RealFns::ArcSinDeg, ArcSinDeg>(r);
  tavro::ExportProc<RealFns::ArcCos, ArcCos>(r);
  tavro::ExportProc<RealFns::ArcCosDeg, ArcCosDeg>(r);
  tavro::ExportProc<RealFns::SinH, SinH>(r);
  tavro::ExportProc<RealFns::CosH, CosH>(r);
  tavro::ExportProc<RealFns::TanH, TanH>(r);
  tavro::ExportProc<RealFns::CotH, CotH>(r);
  tavro::ExportProc<RealFns::InvSinH, InvSinH>(r);
  tavro::ExportProc<RealFns::InvCosH, InvCosH>(r);
  tavro::ExportProc<RealFns::InvTanH, InvTanH>(r);
  tavro::ExportProc<RealFns::InvCotH, InvCotH>(r);
  ExportSpecialFunctions(r);
  return x;
}

TAVRO_MODULE_RUN(RealFnsImpl, F)
