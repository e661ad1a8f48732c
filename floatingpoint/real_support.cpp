// RealSupportImpl: the single-precision operations as procedures of RealSupport, value
// classes and their examples, and range-checked conversions that raise
// FloatingPointCommon.FloatError with code 5.
#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "floatingpoint/interfaces/RealSupport.h"
#include "floatingpoint/real32.h"
#include "runtime/unit.h"

using namespace tavro::real32;
using RealSupport::FloatClass;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"RealSupportImpl"};

// Fields are filled by the install procedure: common is the imported record that CheckConvertible
// raises through, realSupport the exported record, and bound is set before anything else.
struct Frame {
  InterfaceRecord* common;
  InterfaceRecord* realSupport;
  // Positive floats sort in the same order as their bit patterns, so comparing against this word
  // compares magnitudes.
  uint32_t bound;  // the word of 2^31
} F;

// The sign is masked off first, so -0 and negative values classify like their magnitudes. A
// fraction of exactly 1 (bits 0x7F800001) is the first NaN; every other NaN fraction, 0x400000
// included, is the second.
uint32_t Classify(float x) {
  const uint32_t w = Bits(x) & 0x7FFFFFFFu;
  const uint32_t e = w >> 23, fraction = w & 0x7FFFFFu;
  if (e == 0) return fraction == 0 ? RealSupport::kZero : RealSupport::kSubnormal;
  if (e < 255) return RealSupport::kNormal;
  if (fraction == 0) return RealSupport::kInfinity;
  return fraction == 1 ? RealSupport::kFirstNan : RealSupport::kSecondNan;
}

// min picks the least or the greatest member for subnormal and normal. The other classes have one
// fixed example. Zero and any unknown class give +0.0.
float Example(uint32_t cls, bool min) {
  switch (cls) {
    case RealSupport::kSubnormal: return FromBits(min ? 0x00000001u : 0x007FFFFFu);
    case RealSupport::kNormal: return FromBits(min ? 0x00800000u : 0x7F7FFFFFu);
    case RealSupport::kInfinity: return FromBits(0x7F800000u);
    case RealSupport::kFirstNan: return FromBits(0x7F800001u);
    case RealSupport::kSecondNan: return FromBits(0x7F800002u);
    default: return 0.0f;
  }
}

float IntToReal(int32_t i) { return float(i); }
// Every 32-bit unsigned value is exact in double, so the only rounding is the final one to float.
float CardToReal(uint32_t c) { return float(double(c)); }

// Magnitudes above 2^31, infinities and NaNs are refused; -2^31 and +2^31 pass.
void CheckConvertible(float x) {
  // With the sign masked, infinity (0x7F800000) and every NaN lie above the bit pattern of 2^31. A
  // value of exactly ±2^31 equals bound and passes, while the next float up is refused.
  if ((Bits(x) & 0x7FFFFFFFu) > F.bound) {
    FloatingPointCommon::FloatErrorArgs args{FloatingPointCommon::kOutOfIntRange};
    KR_RaiseError(FloatingPointCommon::FloatError(F.common), &args);
  }
}

// Only the sign bit flips, so Neg(+0) is -0 and a NaN keeps its payload. Computing 0 - x would
// give +0 for x = 0.
float Neg(float x) { return FromBits(Bits(x) ^ 0x80000000u); }
float AbsValue(float x) { return Abs(x); }
float Add(float a, float b) { return a + b; }
float Sub(float a, float b) { return a - b; }
float Mul(float a, float b) { return a * b; }
float Div(float a, float b) { return a / b; }
bool Gt(float a, float b) { return a > b; }
bool Ge(float a, float b) { return a >= b; }
bool Lt(float a, float b) { return a < b; }
bool Le(float a, float b) { return a <= b; }
bool Eq(float a, float b) { return a == b; }
bool Ne(float a, float b) { return a != b; }
// A comparison involving NaN is false, so Min(NaN, 1) gives 1 but Min(1, NaN) gives NaN. Min(0,
// -0) returns +0, the first operand. Max behaves the same way.
float Min(float a, float b) { return a <= b ? a : b; }
float Max(float a, float b) { return a >= b ? a : b; }
// Both operands travel as bit patterns, and the returned word is read back as a float.
float Pwr(float a, float b) { return FromBits(uint32_t(KR_RealPwr(Bits(a), Bits(b)))); }

}  // namespace

extern "C" Word KR_install_RealSupportImpl(Word x) {
  F.bound = Bits(kTwoTo31);
  kModule.Declare(&F);
  // The import must happen before any checked conversion can raise FloatError through F.common.
  F.common = tavro::Import(FloatingPointCommon::kInterface);
  F.realSupport = tavro::Export(RealSupport::kInterface);
  InterfaceRecord* r = F.realSupport;
  tavro::ExportProc<RealSupport::Classify, Classify>(r);
  tavro::ExportProc<RealSupport::Example, Example>(r);
  tavro::ExportProc<RealSupport::IntToReal, IntToReal>(r);
  tavro::ExportProc<RealSupport::CardToReal, CardToReal>(r);
  tavro::ExportProc<RealSupport::Fix, Checked<CheckConvertible, Fix>>(r);
  tavro::ExportProc<RealSupport::Round, Checked<CheckConvertible, Round>>(r);
  tavro::ExportProc<RealSupport::FScale, tavro::real32::FScale>(r);
  tavro::ExportProc<RealSupport::Neg, Neg>(r);
  tavro::ExportProc<RealSupport::Abs, AbsValue>(r);
  tavro::ExportProc<RealSupport::Add, Add>(r);
  tavro::ExportProc<RealSupport::Sub, Sub>(r);
  tavro::ExportProc<RealSupport::Mul, Mul>(r);
  tavro::ExportProc<RealSupport::Div, Div>(r);
  tavro::ExportProc<RealSupport::Gt, Gt>(r);
  tavro::ExportProc<RealSupport::Ge, Ge>(r);
  tavro::ExportProc<RealSupport::Lt, Lt>(r);
  tavro::ExportProc<RealSupport::Le, Le>(r);
  tavro::ExportProc<RealSupport::Eq, Eq>(r);
  tavro::ExportProc<RealSupport::Ne, Ne>(r);
  tavro::ExportProc<RealSupport::Min, Min>(r);
  tavro::ExportProc<RealSupport::Max, Max>(r);
  tavro::ExportProc<RealSupport::Pwr, Pwr>(r);
  // Ceiling and Floor use the AsReal forms, but they are still refused outside ±2^31, like Fix and
  // Round.
  tavro::ExportProc<RealSupport::Ceiling, Checked<CheckConvertible, CeilingAsReal>>(r);
  tavro::ExportProc<RealSupport::Floor, Checked<CheckConvertible, FloorAsReal>>(r);
  return x;
}

TAVRO_MODULE_RUN(RealSupportImpl, F)
