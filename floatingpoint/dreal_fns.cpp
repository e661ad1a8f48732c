// The DREAL function entry points, thin wrappers of the host's mathematical library, and
// DRealFnsImpl, which offers them through DRealFns together with the functions derived
// from them, rational approximation and the closeness tests. Outside their domains the
// functions give the library's NaN or infinity and raise nothing.
#include <cmath>

#include "floatingpoint/double_entries.h"
#include "floatingpoint/interfaces/DRealFns.h"
#include "floatingpoint/interfaces/DRealSupport.h"
#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "runtime/unit.h"

extern "C" {

void KR_DRealExpI(double* r, const double* x) { *r = std::exp(*x); }
void KR_DRealLogI(double* r, const double* x) { *r = std::log(*x); }
void KR_DRealSqrtI(double* r, const double* x) { *r = std::sqrt(*x); }
void KR_DRealSinI(double* r, const double* x) { *r = std::sin(*x); }
void KR_DRealCosI(double* r, const double* x) { *r = std::cos(*x); }
void KR_DRealTanI(double* r, const double* x) { *r = std::tan(*x); }
void KR_DRealSinHI(double* r, const double* x) { *r = std::sinh(*x); }
void KR_DRealCosHI(double* r, const double* x) { *r = std::cosh(*x); }
void KR_DRealTanHI(double* r, const double* x) { *r = std::tanh(*x); }
void KR_DRealInvSinHI(double* r, const double* x) { *r = std::asinh(*x); }
void KR_DRealInvCosHI(double* r, const double* x) { *r = std::acosh(*x); }
void KR_DRealInvTanHI(double* r, const double* x) { *r = std::atanh(*x); }
// The reentrant form: lgamma would write the library's shared sign word.
void KR_DRealLnGammaI(double* r, const double* x) {
  int sign;
  *r = ::lgamma_r(*x, &sign);
}
void KR_DRealJ0I(double* r, const double* x) { *r = ::j0(*x); }
void KR_DRealJ1I(double* r, const double* x) { *r = ::j1(*x); }
void KR_DRealY0I(double* r, const double* x) { *r = ::y0(*x); }
void KR_DRealY1I(double* r, const double* x) { *r = ::y1(*x); }
void KR_DRealArcTanI(double* r, const double* y, const double* x) { *r = std::atan2(*y, *x); }
void KR_DRealJnI(double* r, int32_t n, const double* x) { *r = ::jn(n, *x); }
void KR_DRealYnI(double* r, int32_t n, const double* x) { *r = ::yn(n, *x); }

}  // extern "C"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"DRealFnsImpl"};

struct Frame {
  InterfaceRecord* drealSupport;
  InterfaceRecord* common;
  InterfaceRecord* drealFns;
} F;

constexpr double kPi = 3.141592653589793;  // words 0x400921FB 0x54442D18
constexpr double kDegrees = 180.0;

// The derived functions apply one double operation at a time.
void Log(double* out, const double* base, const double* x) {
  *out = std::log(*x) / std::log(*base);
}
void Power(double* out, const double* base, const double* exponent) {
  const double l = std::log(*base);
  *out = std::exp(*exponent * l);
}
void Root(double* out, const double* index, const double* x) {
  const double l = std::log(*x);
  *out = std::exp(l / *index);
}
// Degrees to radians: pi / 180, then the product.
double Radians(double degrees) {
  const double perDegree = kPi / kDegrees;
  return perDegree * degrees;
}
void SinDeg(double* out, const double* d) { *out = std::sin(Radians(*d)); }
void CosDeg(double* out, const double* d) { *out = std::cos(Radians(*d)); }
void TanDeg(double* out, const double* d) { *out = std::tan(Radians(*d)); }
void ArcTanDeg(double* out, const double* y, const double* x) {
  const double perRadian = kDegrees / kPi;
  *out = perRadian * std::atan2(*y, *x);
}
void CotH(double* out, const double* x) { *out = 1.0 / std::tanh(*x); }
void InvCotH(double* out, const double* x) { *out = std::atanh(1.0 / *x); }
// exp of the logarithm of |Gamma|: for negative non-integral x the sign is not restored.
void Gamma(double* out, const double* x) {
  double l;
  KR_DRealLnGammaI(&l, x);
  *out = std::exp(l);
}

[[noreturn]] void LimitError() {
  FloatingPointCommon::FloatErrorArgs args{FloatingPointCommon::kOutOfIntRange};
  KR_RaiseError(FloatingPointCommon::FloatError(F.common), &args);
}

// The convergents of the continued fraction of |x| (or of 1/|x| when |x| > 1) until the
// next one would pass the limit. A NaN has no fraction: it raises FloatError 5, like a
// limit below 1. A convergent beyond the INT range (the stopping test compares the
// denominator rounded to REAL32, which may let it pass a limit near 2^31 by a few units)
// is not taken.
void RationalFromDReal(DRealFns::Rational* out, const double* xp, int32_t limit) {
  if (limit < 1) LimitError();
  double x = *xp;
  if (std::isnan(x)) LimitError();
  if (x > double(limit)) {
    *out = {limit, 1};
    return;
  }
  if (-x > double(float(limit))) {
    *out = {-limit, 1};
    return;
  }
  int32_t sign = 1;
  if (x < 0) {
    sign = -1;
    x = -x;
  }
  if (x == 1.0) {
    *out = {sign, 1};
    return;
  }
  const bool inverted = x > 1.0;
  if (inverted) x = 1.0 / x;
  int32_t a = 0, p = 0, q = 1, prevP = 1, prevQ = 0;
  for (;;) {
    const double r = x - double(a);
    if (double(float(q)) >= r * double(limit - prevQ)) break;
    x = 1.0 / r;
    a = DRealSupport::Fix(F.drealSupport, &x);
    const int64_t nextP = int64_t(a) * p + prevP, nextQ = int64_t(a) * q + prevQ;
    if (nextQ > INT32_MAX) break;
    prevP = p;
    prevQ = q;
    p = int32_t(nextP);
    q = int32_t(nextQ);
  }
  *out = inverted ? DRealFns::Rational{sign * q, p} : DRealFns::Rational{sign * p, q};
}

// 2^distance > |x|, or x is 0.
bool AlmostZero(const double* x, int32_t distance) {
  if (*x == 0) return true;
  const double one = 1.0;
  double bound;
  DRealSupport::FScale(F.drealSupport, &bound, &one, distance);
  return bound > std::fabs(*x);
}

// Both finite, and |x - y| <= max(|x|, |y|) x 2^distance (or the difference is the larger
// magnitude itself, which covers a zero operand).
bool AlmostEqual(const double* y, const double* x, int32_t distance) {
  if (DRealSupport::Classify(F.drealSupport, x) > DRealSupport::kNormal ||
      DRealSupport::Classify(F.drealSupport, y) > DRealSupport::kNormal)
    return false;
  const double d = std::fabs(*x - *y);
  double m = std::fabs(*x);
  if (std::fabs(*y) > m) m = std::fabs(*y);
  if (d == m) return true;
  double bound;
  DRealSupport::FScale(F.drealSupport, &bound, &m, distance);
  return bound >= d;
}

}  // namespace

extern "C" Word KR_install_DRealFnsImpl(Word x) {
  kModule.Declare(&F);
  F.drealSupport = tavro::Import(DRealSupport::kInterface);
  tavro::ImportProcs<DRealSupport::Classify, DRealSupport::Fix, DRealSupport::FScale>(
      F.drealSupport);
  F.common = tavro::Import(FloatingPointCommon::kInterface);
  F.drealFns = tavro::Export(DRealFns::kInterface);
  InterfaceRecord* r = F.drealFns;
  namespace D = DRealFns;
  tavro::ExportProc<D::Exp, KR_DRealExpI>(r);
  tavro::ExportProc<D::Ln, KR_DRealLogI>(r);
  tavro::ExportProc<D::Log, Log>(r);
  tavro::ExportProc<D::Power, Power>(r);
  tavro::ExportProc<D::Root, Root>(r);
  tavro::ExportProc<D::SqRt, KR_DRealSqrtI>(r);
  tavro::ExportProc<D::Sin, KR_DRealSinI>(r);
  tavro::ExportProc<D::SinDeg, SinDeg>(r);
  tavro::ExportProc<D::Cos, KR_DRealCosI>(r);
  tavro::ExportProc<D::CosDeg, CosDeg>(r);
  tavro::ExportProc<D::Tan, KR_DRealTanI>(r);
  tavro::ExportProc<D::TanDeg, TanDeg>(r);
  tavro::ExportProc<D::ArcTan, KR_DRealArcTanI>(r);
  tavro::ExportProc<D::ArcTanDeg, ArcTanDeg>(r);
  tavro::ExportProc<D::SinH, KR_DRealSinHI>(r);
  tavro::ExportProc<D::CosH, KR_DRealCosHI>(r);
  tavro::ExportProc<D::TanH, KR_DRealTanHI>(r);
  tavro::ExportProc<D::CotH, CotH>(r);
  tavro::ExportProc<D::InvSinH, KR_DRealInvSinHI>(r);
  tavro::ExportProc<D::InvCosH, KR_DRealInvCosHI>(r);
  tavro::ExportProc<D::InvTanH, KR_DRealInvTanHI>(r);
  tavro::ExportProc<D::InvCotH, InvCotH>(r);
  tavro::ExportProc<D::LnGamma, KR_DRealLnGammaI>(r);
  tavro::ExportProc<D::Gamma, Gamma>(r);
  tavro::ExportProc<D::J0, KR_DRealJ0I>(r);
  tavro::ExportProc<D::J1, KR_DRealJ1I>(r);
  tavro::ExportProc<D::Jn, KR_DRealJnI>(r);
  tavro::ExportProc<D::Y0, KR_DRealY0I>(r);
  tavro::ExportProc<D::Y1, KR_DRealY1I>(r);
  tavro::ExportProc<D::Yn, KR_DRealYnI>(r);
  tavro::ExportProc<D::RationalFromDReal, RationalFromDReal>(r);
  tavro::ExportProc<D::AlmostZero, AlmostZero>(r);
  tavro::ExportProc<D::AlmostEqual, AlmostEqual>(r);
  return x;
}

TAVRO_MODULE_RUN(DRealFnsImpl, F)
