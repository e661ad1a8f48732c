// RealImpl: the everyday single-precision services of Real (scaling, the conversions to
// INT, decimal pairs) and the Ieee interface, whose three filled slots refuse.
#include "floatingpoint/interfaces/Ieee.h"
#include "floatingpoint/interfaces/Real.h"
#include "floatingpoint/real32.h"
#include "runtime/unit.h"

using namespace tavro::real32;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"RealImpl"};
constexpr tavro::UnitTypeString kPowersType(tavro::StampOf("RealImpl"), 1);

constexpr uint32_t kMaxPrecision = 20;

// The REAL nearest to 10^k for k = 1..20; entry 0 is 0.0 and is never read.
struct PowersOfTen {
  float p[kMaxPrecision + 1];
};

struct Frame {
  InterfaceRecord* real;
  InterfaceRecord* ieee;
  Word powersType;
  PowersOfTen* powers;  // collected; the frame is a root
  Word rangeSignal;     // identity of Real.RangeSignal
  Word otherException;  // identity of Real.OtherException
} F;

void MainBody() {
  auto* t = static_cast<PowersOfTen*>(KR_NewObject(sizeof(PowersOfTen), F.powersType));
  t->p[0] = 0.0f;
  double d = 1.0;  // 10^k is exact in double up to 10^22
  for (uint32_t k = 1; k <= kMaxPrecision; k++) {
    d *= 10.0;
    t->p[k] = float(d);
  }
  F.powers = t;
}

// An infinity or a NaN raises Real.RangeSignal; when it returns the operand goes on.
void CheckFinite(float x) {
  if (BiasedExponent(x) != 255) return;
  Real::RangeSignalArgs args{Real::kInvalidOperation, 0};
  Word ignored = 0;
  KR_RaiseSignal(W(&F.rangeSignal), &ignored, &args);
}

// mantissa * 10^exponent in single precision, one rounding per step. Once r is 0, an
// infinity or a NaN no further step changes it, so a huge exponent stops there.
float PairToReal(int32_t mantissa, int32_t exponent) {
  const float* t = F.powers->p;
  float r = float(mantissa);
  auto settled = [](float v) { return v == 0.0f || BiasedExponent(v) == 255; };
  for (; exponent > 20; exponent -= 20) {
    if (settled(r)) return r;
    r = r * t[20];
  }
  for (; exponent < -20; exponent += 20) {
    if (settled(r)) return r;
    r = r / t[20];
  }
  if (exponent > 0) return r * t[exponent];
  if (exponent < 0) return r / t[-exponent];
  return r;
}

// `precision` significant digits: |x| brought into [10^(p-1), 10^p) by steps of 10 in
// single precision, then rounded. A precision of 0 has no such range and counts as 1.
void RealToPair(Real::DecimalPair* out, float x, uint32_t precision) {
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  if (precision == 0) precision = 1;
  const uint32_t w = Bits(x);
  if (BiasedExponent(x) == 255) {
    if (w == 0x7F800000u)
      *out = {Real::kInfinity, W(INT32_MAX), W(INT32_MAX)};
    else if (w == 0xFF800000u)
      *out = {Real::kInfinity, W(INT32_MIN), W(INT32_MAX)};
    else
      *out = {Real::kNan, w & 0x7FFFFFu, 0};
    return;
  }
  float a = Abs(x);
  if (!(a > 0.0f)) {
    *out = {Real::kZero, 0, 0};
    return;
  }
  const float t = F.powers->p[precision];
  int32_t exponent = 0;
  while (a < t) {
    a = a * 10.0f;
    exponent--;
  }
  while (a >= t) {
    a = a / 10.0f;
    exponent++;
  }
  const int32_t mantissa = Checked<CheckFinite, Round>(x < 0.0f ? -a : a);
  *out = {Real::kNumber, W(mantissa), W(exponent)};
}

[[noreturn]] void Refuse() { KR_RaiseUnnamedError(); }
void Unpack(Word*, float) { Refuse(); }
Word Pack(Word) { Refuse(); }
void CVExtended(Word*, const Word*) { Refuse(); }

}  // namespace

extern "C" Word KR_install_RealImpl(Word x) {
  F.powersType = KR_GetTypeIndexS(kPowersType.get());
  kModule.Declare<MainBody>(&F);
  F.real = tavro::Export(Real::kInterface);
  tavro::ExportProc<Real::FScale, tavro::real32::FScale>(F.real);
  tavro::ExportProc<Real::Fix, Checked<CheckFinite, Fix>>(F.real);
  tavro::ExportProc<Real::Round, Checked<CheckFinite, Round>>(F.real);
  tavro::ExportProc<Real::Ceiling, Checked<CheckFinite, Ceiling>>(F.real);
  tavro::ExportProc<Real::Floor, Checked<CheckFinite, Floor>>(F.real);
  tavro::ExportProc<Real::PairToReal, PairToReal>(F.real);
  tavro::ExportProc<Real::RealToPair, RealToPair>(F.real);
  tavro::ExportVar(F.real, Real::RangeSignal, &F.rangeSignal);
  tavro::ExportVar(F.real, Real::OtherException, &F.otherException);
  F.ieee = tavro::Export(Ieee::kInterface);
  tavro::ExportProc<Ieee::Unpack, Unpack>(F.ieee);
  tavro::ExportProc<Ieee::Pack, Pack>(F.ieee);
  tavro::ExportProc<Ieee::CVExtended, CVExtended>(F.ieee);
  return x;
}

TAVRO_MODULE_RUN(RealImpl, F)
