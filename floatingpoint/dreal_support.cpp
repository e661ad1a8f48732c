// The DREAL entry points (IEEE double arithmetic, conversions and classification) and
// DRealSupportImpl, which offers them through the DRealSupport interface together with the
// range-checked conversions to INT, scaling and example values.
#include <bit>
#include <cmath>
#include <limits>

#include "floatingpoint/double_entries.h"
#include "floatingpoint/interfaces/DRealSupport.h"
#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "runtime/unit.h"

using std::bit_cast;

extern "C" {

uint32_t KR_FloatDFloatI(const double* d) { return bit_cast<uint32_t>(float(*d)); }
uint32_t KR_FloatDRealI(const double* d) { return bit_cast<uint32_t>(float(*d)); }

// Zero, subnormal, normal, infinity, quiet NaN, signalling NaN (the sign is ignored).
Word KR_DRealClassifyI(const double* d) {
  const uint64_t u = bit_cast<uint64_t>(*d);
  const uint64_t exponent = (u >> 52) & 0x7FF, fraction = u & ((uint64_t(1) << 52) - 1);
  if (exponent == 0) return fraction == 0 ? DRealSupport::kZero : DRealSupport::kSubnormal;
  if (exponent != 0x7FF) return DRealSupport::kNormal;
  if (fraction == 0) return DRealSupport::kInfinity;
  return (fraction >> 51) != 0 ? DRealSupport::kQuietNaN : DRealSupport::kSignalingNaN;
}

void KR_DFloatInt(double* r, int32_t i) { *r = i; }
void KR_DFloatCard(double* r, uint32_t c) { *r = c; }
void KR_DFloatReal(double* r, uint32_t x) { *r = bit_cast<float>(x); }
void KR_DRealModfI(const double* d, double* fraction, double* whole) {
  double w;
  const double f = std::modf(*d, &w);
  *fraction = f;
  *whole = w;
}
void KR_DRealNegI(double* r, const double* a) { *r = bit_cast<double>(bit_cast<uint64_t>(*a) ^ (uint64_t(1) << 63)); }
void KR_DRealAbsI(double* r, const double* a) { *r = std::fabs(*a); }
void KR_DRealAddI(double* r, const double* a, const double* b) { *r = *a + *b; }
void KR_DRealSubI(double* r, const double* a, const double* b) { *r = *a - *b; }
void KR_DRealMulI(double* r, const double* a, const double* b) { *r = *a * *b; }
void KR_DRealDivI(double* r, const double* a, const double* b) { *r = *a / *b; }
Word KR_DRealGtI(const double* a, const double* b) { return *a > *b; }
Word KR_DRealGeI(const double* a, const double* b) { return *a >= *b; }
Word KR_DRealLtI(const double* a, const double* b) { return *a < *b; }
Word KR_DRealLeI(const double* a, const double* b) { return *a <= *b; }
Word KR_DRealEqI(const double* a, const double* b) { return *a == *b; }
Word KR_DRealNeI(const double* a, const double* b) { return *a != *b; }
void KR_DRealMinI(double* r, const double* a, const double* b) { *r = *a <= *b ? *a : *b; }
void KR_DRealMaxI(double* r, const double* a, const double* b) { *r = *a >= *b ? *a : *b; }
void KR_DRealPwrI(double* r, const double* a, const double* b) { *r = std::pow(*a, *b); }
void KR_DRealFloorI(double* r, const double* a) { *r = std::floor(*a); }
void KR_DRealCeilingI(double* r, const double* a) { *r = std::ceil(*a); }

}  // extern "C"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"DRealSupportImpl"};

struct Frame {
  InterfaceRecord* common;
  InterfaceRecord* drealSupport;
} F;

constexpr double kTwo31 = 2147483648.0;

[[noreturn]] void OutOfIntRange() {
  FloatingPointCommon::FloatErrorArgs args{FloatingPointCommon::kOutOfIntRange};
  KR_RaiseError(FloatingPointCommon::FloatError(F.common), &args);
}

DRealSupport::FloatClass Classify(const double* d) {
  return DRealSupport::FloatClass(KR_DRealClassifyI(d));
}

void Example(double* out, DRealSupport::FloatClass c, bool min) {
  using L = std::numeric_limits<double>;
  switch (c) {
    case DRealSupport::kSubnormal:  // the smallest and the largest subnormal
      *out = min ? L::denorm_min() : L::min() - L::denorm_min();
      break;
    case DRealSupport::kNormal:
      *out = min ? L::min() : L::max();
      break;
    case DRealSupport::kInfinity:
      *out = L::infinity();
      break;
    case DRealSupport::kQuietNaN:
      *out = bit_cast<double>(uint64_t(0x7FF8000000000000));
      break;
    case DRealSupport::kSignalingNaN:
      *out = bit_cast<double>(uint64_t(0x7FF4000000000000));
      break;
    default:
      *out = 0.0;
  }
}

float DRealToReal(const double* d) { return float(*d); }
void IntToDReal(double* out, int32_t i) { *out = i; }
void CardToDReal(double* out, uint32_t c) { *out = c; }
void RealToDReal(double* out, float r) { *out = r; }

// Toward minus infinity. A NaN passes the range test and gives 0.
int32_t Fix(const double* d) {
  const double x = *d;
  if (x < -kTwo31 || x >= kTwo31) OutOfIntRange();
  if (std::isnan(x)) return 0;
  double whole, fraction;
  KR_DRealModfI(&x, &fraction, &whole);
  const int32_t i = int32_t(whole);
  return x < 0 && fraction != 0 ? i - 1 : i;
}

// Nearest, ties to even; magnitudes just beyond the INT range within one half saturate.
int32_t Round(const double* d) {
  const double x = *d;
  if (x <= -kTwo31) {
    if (x + 0.5 >= -kTwo31) return INT32_MIN;
    OutOfIntRange();
  }
  if (x >= kTwo31 - 1) {
    if (x - 0.5 <= kTwo31 - 1) return INT32_MAX;
    OutOfIntRange();
  }
  if (std::isnan(x)) return 0;
  const double below = std::floor(x), rest = x - below;  // exact for |x| < 2^31
  int32_t n = int32_t(below);
  if (rest > 0.5 || (rest == 0.5 && (n & 1) != 0)) n++;
  return n;
}

// 2^b as the halving recursion forms it from 1.0: exact in range, else 0 or infinity.
double PowerOfTwo(int32_t b) { return std::ldexp(1.0, b); }

}  // namespace

namespace tavro::fp {

// d x 2^n as the products 2^(n/2) x (d x 2^(n - n/2)), split again until |n| <= 2, each
// rounded. The factors are evaluated innermost first, so this takes log2 |n| steps. Zero,
// infinity and NaN are their own scaling (the products would give 0 x infinity).
double FScaleValue(double d, int32_t n) {
  if (d == 0 || !std::isfinite(d)) return d;
  int32_t halves[34];
  int k = 0;
  while (n > 2 || n < -2) {
    halves[k++] = n / 2;
    n -= n / 2;
  }
  static constexpr double kSmall[5] = {0.25, 0.5, 1.0, 2.0, 4.0};
  double x = n == 0 ? d : d * kSmall[n + 2];
  while (k > 0) x = PowerOfTwo(halves[--k]) * x;
  return x;
}

}  // namespace tavro::fp

namespace {

void FScale(double* out, const double* d, int32_t n) { *out = tavro::fp::FScaleValue(*d, n); }
// The comparisons as BOOLEAN procedures.
template <Word (*Compare)(const double*, const double*)>
bool Test(const double* a, const double* b) {
  return Compare(a, b) != 0;
}

}  // namespace

extern "C" Word KR_install_DRealSupportImpl(Word x) {
  kModule.Declare(&F);
  F.common = tavro::Import(FloatingPointCommon::kInterface);
  F.drealSupport = tavro::Export(DRealSupport::kInterface);
  InterfaceRecord* r = F.drealSupport;
  namespace D = DRealSupport;
  tavro::ExportProc<D::Classify, Classify>(r);
  tavro::ExportProc<D::Example, Example>(r);
  tavro::ExportProc<D::DRealToReal, DRealToReal>(r);
  tavro::ExportProc<D::IntToDReal, IntToDReal>(r);
  tavro::ExportProc<D::CardToDReal, CardToDReal>(r);
  tavro::ExportProc<D::RealToDReal, RealToDReal>(r);
  tavro::ExportProc<D::Fix, Fix>(r);
  tavro::ExportProc<D::Round, Round>(r);
  tavro::ExportProc<D::FScale, FScale>(r);
  tavro::ExportProc<D::Neg, KR_DRealNegI>(r);
  tavro::ExportProc<D::Abs, KR_DRealAbsI>(r);
  tavro::ExportProc<D::Add, KR_DRealAddI>(r);
  tavro::ExportProc<D::Sub, KR_DRealSubI>(r);
  tavro::ExportProc<D::Mul, KR_DRealMulI>(r);
  tavro::ExportProc<D::Div, KR_DRealDivI>(r);
  tavro::ExportProc<D::Gt, Test<KR_DRealGtI>>(r);
  tavro::ExportProc<D::Ge, Test<KR_DRealGeI>>(r);
  tavro::ExportProc<D::Lt, Test<KR_DRealLtI>>(r);
  tavro::ExportProc<D::Le, Test<KR_DRealLeI>>(r);
  tavro::ExportProc<D::Eq, Test<KR_DRealEqI>>(r);
  tavro::ExportProc<D::Ne, Test<KR_DRealNeI>>(r);
  tavro::ExportProc<D::Min, KR_DRealMinI>(r);
  tavro::ExportProc<D::Max, KR_DRealMaxI>(r);
  tavro::ExportProc<D::Pwr, KR_DRealPwrI>(r);
  tavro::ExportProc<D::Floor, KR_DRealFloorI>(r);
  tavro::ExportProc<D::Ceiling, KR_DRealCeilingI>(r);
  return x;
}

TAVRO_MODULE_RUN(DRealSupportImpl, F)
