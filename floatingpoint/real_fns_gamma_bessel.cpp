// RealFnsImpl, continued: the gamma function, the Bessel functions of the first kind,
// the nearest fraction with bounded terms, and the closeness tests. Single precision one
// operation at a time, except the rational approximation (exact integers) and the Bessel
// recurrences of Jn beyond the power series' range (double precision).
#include <cmath>

#include "floatingpoint/interfaces/Real.h"
#include "floatingpoint/real_fns.h"
#include "runtime/unit.h"

using namespace tavro::real32;

namespace tavro::realfns {
namespace {

const Constants& K = F.k;

constexpr float kLnSqrtTwoPi = std::bit_cast<float>(0x3F6B3F8Eu);
constexpr float kStirlingA3 = std::bit_cast<float>(0xBB350A97u);
constexpr float kStirlingA1 = std::bit_cast<float>(0x3DAAAAA3u);

float LnGamma(float x) {
  if (x <= 0) Bomb();
  if (IsInfinite(x)) return x;  // the formula would give infinity less infinity
  float c = 0;
  if (x < 8) {
    float p = 1;
    while (x < 8) {
      p = p * x;
      x = x + 1;
    }
    c = Ln(p);
  }
  return (x - 0.5f) * Ln(x) - x + kLnSqrtTwoPi + (kStirlingA3 / (x * x) + kStirlingA1) / x - c;
}
float Gamma(float x) { return Exp(LnGamma(x)); }

// Horner's rule from the highest power; `leadingOne` when that coefficient is 1.
template <size_t N>
float Horner(const uint32_t (&coefficients)[N], float y, bool leadingOne = false) {
  float s = leadingOne ? y + FromBits(coefficients[1]) : FromBits(coefficients[0]) * y + FromBits(coefficients[1]);
  for (size_t i = 2; i < N; i++) s = s * y + FromBits(coefficients[i]);
  return s;
}

constexpr uint32_t kJ0Num[] = {0xC338E7BE, 0x4797282A, 0xCB2B1E58,
                               0x4E1B5BB5, 0xD0471E3D, 0x51567597};
constexpr uint32_t kJ0Den[] = {0x3F800000, 0x4385ED38, 0x476788A6,
                               0x4B10E099, 0x4E7575B5, 0x51567597};
constexpr uint32_t kJ1Num[] = {0x40D16045, 0xC4F885F4, 0x48413960, 0xCAD799DA, 0x4C7FD2D0};
constexpr uint32_t kJ1Den[] = {0x3F800000, 0x43309F29, 0x46D07A29, 0x4A20E2C7, 0x4CFFD2D8};
// The asymptotic pairs: P3 P2 P1 (then 1) and Q3 Q2 Q1 Q0.
constexpr uint32_t kPQ0P[] = {0xB5DE6A1B, 0x37E3393E, 0xBA8FFE27};
constexpr uint32_t kPQ0Q[] = {0x351ABF2A, 0xB6E40BF1, 0x3915F953, 0xBC7FFFFF};
constexpr uint32_t kPQ1P[] = {0x3604DA90, 0xB8123F04, 0x3AEFFDE1};
constexpr uint32_t kPQ1Q[] = {0xB53472A7, 0x370B92D2, 0xB951F874, 0x3D400000};

// sqrt(2 / (pi a)) (P cos(a - phase) - z Q sin(a - phase)) for a >= 8, z = 8 / a.
float Asymptotic(float a, float phase, const uint32_t (&p)[3], const uint32_t (&q)[4]) {
  const float z = 8 / a, w = z * z;
  const float pw = ((FromBits(p[0]) * w + FromBits(p[1])) * w + FromBits(p[2])) * w + 1;
  const float zq = z * (((FromBits(q[0]) * w + FromBits(q[1])) * w + FromBits(q[2])) * w +
                        FromBits(q[3]));
  const float xi = a - phase;
  return SqRt(2 / (K.pi * a)) * (pw * Cos(xi) - zq * Sin(xi));
}

float J0(float x) {
  const float a = Abs(x);
  if (a < 8) {
    const float y = a * a;
    return Horner(kJ0Num, y) / Horner(kJ0Den, y, true);
  }
  return Asymptotic(a, K.pi / 4, kPQ0P, kPQ0Q);
}

float J1(float x) {
  const float s = x < 0 ? -1.0f : 1.0f;
  const float a = Abs(x);
  if (a < 8) {
    const float y = a * a;
    return s * a * Horner(kJ1Num, y) / Horner(kJ1Den, y, true);
  }
  return s * Asymptotic(a, K.threeQuarterPi, kPQ1P, kPQ1Q);
}

// J_n(x) for n >= 2 and x > 0 outside the power series' range, in double precision:
// forward from J0 and J1 where x > n, where that recurrence is stable; else Miller's
// backward recurrence normalised by J0 + 2 (J2 + J4 + ...) = 1, after Kapteyn's bound
// |J_n(n z)| <= (z e^sqrt(1-z^2) / (1 + sqrt(1-z^2)))^n has ruled out an underflow.
float JnByRecurrence(int64_t n, float x) {
  const double dx = x;
  if (!(dx <= double(n))) {  // a NaN too, which J0 then refuses as it refuses Jn(0, NaN)
    double before = J0(x), now = J1(x);
    for (int64_t j = 1; j < n; j++) {
      const double next = double(j) * (2.0 / dx) * now - before;
      before = now;
      now = next;
    }
    return float(now);
  }
  const double z = dx / double(n), root = std::sqrt(1.0 - z * z);
  if (double(n) * (std::log(z) + root - std::log1p(root)) < -120.0) return 0.0f;
  constexpr double kBig = 1e200, kSmall = 1e-200;
  const int64_t start = 2 * ((n + int64_t(std::sqrt(160.0 * double(n)))) / 2);
  double above = 0, now = 1, sum = 0, result = 0;
  bool even = false;
  for (int64_t j = start; j > 0; j--) {
    const double below = double(j) * (2.0 / dx) * now - above;
    above = now;
    now = below;
    if (std::fabs(now) > kBig) {
      now *= kSmall;
      above *= kSmall;
      result *= kSmall;
      sum *= kSmall;
    }
    if (even) sum += now;
    even = !even;
    if (j == n) result = above;
  }
  return float(result / (2.0 * sum - now));
}

// J_n(x) = (-1)^n J_n(-x) = (-1)^n J_-n(x). Where x^2 <= 4 (n + 1) the power series' terms
// fall from the first and it is summed in single precision; beyond, recurrences.
float Jn(int32_t order, float x) {
  int64_t n = order;
  float s = 1;
  if (n < 0) {
    n = -n;
    if ((n & 1) != 0) s = -1;
  }
  if (n == 0) return J0(x);
  if (n == 1) return s * J1(x);
  if (x == 0) return 0.0f;
  if (x < 0) {
    x = -x;
    if ((n & 1) != 0) s = -s;
  }
  if (!(double(x) * double(x) <= 4.0 * double(n + 1))) return s * JnByRecurrence(n, x);
  const float c = x * 0.5f;
  float t;
  if (c == 0) {
    t = 0;  // x was the least subnormal, which halves to 0: no logarithm for it
  } else if (n > K.besselSeriesLimit) {
    t = Exp(float(n) * Ln(c) - LnGamma(float(n + 1)));
  } else {
    t = c;
    for (int64_t i = 2; i <= n; i++) t = t * (c / float(i));
  }
  float sum = t;
  for (int64_t k = 1;; k++) {
    t = -t * (c * c / float(k * (n + k)));
    const float next = sum + t;
    if (next == sum) break;
    sum = next;
  }
  return sum * s;
}

// ---- the nearest fraction ---------------------------------------------------------------

// One chain of convergents: current, previous and the one before.
struct Chain {
  uint64_t now, prev, before;
  void Shift() {
    before = prev;
    prev = now;
  }
  void Next(uint64_t a) { now = a * prev + before; }
};

void RationalFromReal(RealFns::Rational* out, float x, int32_t limit) {
  if (limit <= 0) {
    *out = {0, 1};
    return;
  }
  const int32_t sign = x < 0 ? -1 : 1;
  x = Abs(x);
  const uint64_t lim = uint64_t(limit);
  const float twoTo31 = Real::FScale(F.real, 1, 31);
  const float twoToMinus31 = Real::FScale(F.real, 1, -31);
  const float twoToMinus32 = Real::FScale(F.real, 1, -32);
  // L is the chain the limit binds (numerators for x >= 1, denominators below), U the
  // other; the continued fraction of A / B carries both on.
  Chain L, U;
  uint64_t A, B;
  const bool large = !(x < 1);  // a NaN goes this way, to Real.Fix
  if (large) {
    if (x >= twoTo31) {
      *out = {tavro::W(sign * limit), 1};
      return;
    }
    const int32_t g = Real::Fix(F.real, x);
    if (g >= limit) {
      *out = {tavro::W(sign * limit), 1};
      return;
    }
    L = {uint64_t(g), 1, 0};
    U = {1, 0, 0};
    A = uint64_t(1) << 23;
    B = uint64_t(Real::Fix(F.real, Real::FScale(F.real, x - float(g), 23)));
  } else {
    if (x <= twoToMinus32) {
      *out = {0, 1};
      return;
    }
    if (x <= twoToMinus31) {
      if (Real::Fix(F.real, 0.5f / x) < limit)
        *out = {tavro::W(sign), tavro::W(limit)};
      else
        *out = {0, 1};
      return;
    }
    // x = N / 2^s exactly; 1/x = q + r/N.
    const uint32_t w = Bits(x);
    const uint64_t N = (w & 0x7FFFFFu) | 0x800000u;
    const int shift = 150 - int((w >> 23) & 0xFF);
    const uint64_t q = (uint64_t(1) << shift) / N, r = (uint64_t(1) << shift) % N;
    if (q >= lim) {
      if (q < 2 * lim)
        *out = {tavro::W(sign), tavro::W(limit)};
      else
        *out = {0, 1};
      return;
    }
    L = {q, 1, 0};
    U = {1, 0, 0};
    A = N;
    B = r;
  }
  Chain& Q = large ? U : L;  // the denominators
  bool takePrevious = false;
  while (B != 0) {
    L.Shift();
    U.Shift();
    const uint64_t a = A / B, rest = A % B;
    A = B;
    B = rest;
    const uint64_t w = (lim - L.before) / L.prev;
    if (a < w) {
      L.Next(a);
      U.Next(a);
      continue;
    }
    if (2 * w < a) {
      takePrevious = true;
      break;
    }
    L.Next(w);
    U.Next(w);
    // Half the partial quotient: the semiconvergent wins only when strictly nearer.
    if (2 * w == a && Q.before * A <= Q.prev * B) takePrevious = true;
    break;
  }
  const uint64_t l = takePrevious ? L.prev : L.now, u = takePrevious ? U.prev : U.now;
  if (large)
    *out = {tavro::W(int64_t(sign) * int64_t(l)), tavro::W(int64_t(u))};
  else
    *out = {tavro::W(int64_t(sign) * int64_t(u)), tavro::W(int64_t(l))};
}

// ---- closeness --------------------------------------------------------------------------

bool AlmostZero(float x, int32_t distance) { return int32_t(BiasedExponent(x)) <= distance; }

bool AlmostEqual(float y, float x, int32_t distance) {
  if (BiasedExponent(x) == 255 || BiasedExponent(y) == 255) return false;
  if (y == x) return true;
  if ((Bits(x) ^ Bits(y)) >> 31 != 0) return false;
  if (distance == 126) return true;
  int64_t ex = BiasedExponent(x), ey = BiasedExponent(y);
  if (ex > ey + 1 || ey > ex + 1) return false;
  if (ex == 0 || ey == 0) {
    x = x * 16777216.0f;
    y = y * 16777216.0f;
    ex = BiasedExponent(x);
    ey = BiasedExponent(y);
  }
  const float d = x - y;
  const int64_t ed = BiasedExponent(d);
  const int64_t limit = (ex > ey ? ex : ey) + int64_t(distance) - 126;
  if (ed != limit) return ed < limit;
  return (Bits(d) & 0x7FFFFFu) == 0;
}

}  // namespace

void ExportSpecialFunctions(InterfaceRecord* r) {
  tavro::ExportProc<RealFns::LnGamma, LnGamma>(r);
  tavro::ExportProc<RealFns::Gamma, Gamma>(r);
  tavro::ExportProc<RealFns::J0, J0>(r);
  tavro::ExportProc<RealFns::J1, J1>(r);
  tavro::ExportProc<RealFns::Jn, Jn>(r);
  tavro::ExportProc<RealFns::RationalFromReal, RationalFromReal>(r);
  tavro::ExportProc<RealFns::AlmostZero, AlmostZero>(r);
  tavro::ExportProc<RealFns::AlmostEqual, AlmostEqual>(r);
}

}  // namespace tavro::realfns
