// DRealImpl: a double to a 64-bit integer under four rounding rules, scaling, and the
// decimal pair of a double. Rounding is done in binary128: a double widens exactly, and
// adding 2^112 to a value below 2^64 leaves its integer part, rounded to nearest with ties
// to even, in the low 64 bits of the sum's significand.
#include <algorithm>
#include <bit>
#include <cmath>

#include "floatingpoint/decimal.h"
#include "floatingpoint/double_entries.h"
#include "floatingpoint/interfaces/DReal.h"
#include "floatingpoint/interfaces/DRealSupport.h"
#include "runtime/unit.h"

namespace {

using u128 = unsigned __int128;

[[gnu::used]] constexpr tavro::Module kModule{"DRealImpl"};

struct Frame {
  InterfaceRecord* drealSupport;
  InterfaceRecord* dreal;
  __float128 magic;  // 2^112
  __float128 one;
} F;

// 2^112, found as the first 2^k + 1 whose last fraction bit is the unit bit.
__float128 ComputeMagic() {
  __float128 x = 9.0;
  while (uint32_t(std::bit_cast<u128>(x)) != 1) x = (x + x) - F.one;
  return std::bit_cast<__float128>(std::bit_cast<u128>(x) & ~u128(0xFFFFFFFF));
}

constexpr uint64_t kSignBit = uint64_t(1) << 63;

// |d| rounded to an integer, nearest with ties to even; BoundsFault unless it fits a DInt
// with d's sign (infinities and NaNs never fit).
uint64_t RoundedMagnitude(double d, bool* negative) {
  *negative = d < 0.0;
  double a;
  KR_DRealAbsI(&a, &d);
  const u128 s = std::bit_cast<u128>(__float128(a) + F.magic);
  if ((s >> 64) != (std::bit_cast<u128>(F.magic) >> 64)) KR_RaiseBoundsFault();  // 2^64 or more
  const uint64_t n = uint64_t(s);
  if (n > (*negative ? kSignBit : kSignBit - 1)) KR_RaiseBoundsFault();
  return n;
}

// The results wrap in unsigned words: -2^63 is its own negation, and no overflow is
// reported (the values always fit).
int64_t WithSign(uint64_t n, bool negative) { return int64_t(negative ? ~n + 1 : n); }

void Round(int64_t* out, const double* d) {
  bool negative;
  const uint64_t n = RoundedMagnitude(*d, &negative);
  *out = WithSign(n, negative);
}
void Fix(int64_t* out, const double* d) {
  bool negative;
  uint64_t n = RoundedMagnitude(*d, &negative);
  double back;
  KR_DFloatDCardI(&back, &n);
  if (back > std::fabs(*d)) n--;  // rounding went up
  *out = WithSign(n, negative);
}
void Ceiling(int64_t* out, const double* d) {
  int64_t n;
  Round(&n, d);
  double back;
  KR_DFloatDIntI(&back, &n);
  *out = *d > back ? int64_t(uint64_t(n) + 1) : n;
}
void Floor(int64_t* out, const double* d) {
  int64_t n;
  Round(&n, d);
  double back;
  KR_DFloatDIntI(&back, &n);
  *out = back > *d ? int64_t(uint64_t(n) - 1) : n;
}

void FScale(double* out, const double* d, int32_t n) {
  DRealSupport::FScale(F.drealSupport, out, d, n);
}

// Precisions above 18 digits give 18: a DInt holds no more, and a double needs 17.
void RealToPair(DReal::DDecimalPair* out, const double* dp, int32_t precision) {
  const double d = *dp;
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  switch (DRealSupport::Classify(F.drealSupport, &d)) {
    case DRealSupport::kZero:
      *out = {DReal::kZero, 0, 0};
      return;
    case DRealSupport::kInfinity:
      *out = {DReal::kInfinity, int64_t(bits & kSignBit), INT32_MAX};
      return;
    case DRealSupport::kSubnormal:
    case DRealSupport::kNormal:
      break;
    default:
      *out = {DReal::kNaN, int64_t(bits), 0};
      return;
  }
  if (precision < 1) KR_RaiseArithmeticFault();
  const tavro::fp::DecimalDigits r =
      tavro::fp::ToDecimal(std::fabs(d), std::min(precision, tavro::fp::kMaxDecimalDigits));
  *out = {DReal::kNumber, WithSign(r.mantissa, d < 0), r.exponent};
}

void MainBody() {
  F.one = 1.0;
  F.magic = ComputeMagic();
  tavro::fp::BuildPowersOfTen();
}

}  // namespace

extern "C" Word KR_install_DRealImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.drealSupport = tavro::Import(DRealSupport::kInterface);
  tavro::ImportProcs<DRealSupport::Classify, DRealSupport::FScale>(F.drealSupport);
  F.dreal = tavro::Export(DReal::kInterface);
  tavro::ExportProc<DReal::FScale, FScale>(F.dreal);
  tavro::ExportProc<DReal::Fix, Fix>(F.dreal);
  tavro::ExportProc<DReal::Round, Round>(F.dreal);
  tavro::ExportProc<DReal::Ceiling, Ceiling>(F.dreal);
  tavro::ExportProc<DReal::Floor, Floor>(F.dreal);
  tavro::ExportProc<DReal::RealToPair, RealToPair>(F.dreal);
  return x;
}

TAVRO_MODULE_RUN(DRealImpl, F)
