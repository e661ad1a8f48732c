// DSupportImpl and the 64-bit integer entry points (DCard = uint64_t, DInt = int64_t).
// Arithmetic wraps modulo 2^64. In test mode every detected overflow raises the private
// SIGNAL DOverflow, once for each check of the operation that fails; a catch that resumes
// it lets the operation store the wrapped result. Reports are made before anything is
// stored, so a catch that exits leaves the result record as it was, and a result record
// may be one of the operand records.
//
// The entry points need no installed or started unit: they compute natively and only fall
// back to the step-by-step checks of the 16-bit limb multiplication to count the reports
// of an overflowing product in test mode.
#include <bit>

#include "floatingpoint/double_entries.h"
#include "floatingpoint/interfaces/DRealSupport.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"
#include "floatingpoint/interfaces/RealSupport.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"DSupportImpl"};

struct Frame {
  InterfaceRecord* realSupport;
  InterfaceRecord* runtimeError;
  InterfaceRecord* drealSupport;
  Word testMode;   // 0 or 1; one flag for the whole world, written without a lock
  Word dOverflow;  // the identity word of DOverflow
} F;

using u128 = unsigned __int128;
constexpr uint64_t kSignBit = uint64_t(1) << 63;

bool TestMode() { return __atomic_load_n(&F.testMode, __ATOMIC_RELAXED) != 0; }

// Makes `count` overflow reports.
void Overflow(int count = 1) {
  for (int i = 0; i < count; i++)
    if (TestMode()) KR_RaiseSignal(reinterpret_cast<SignalId>(&F.dOverflow), nullptr, nullptr);
}

[[noreturn]] void ConversionError() {
  KR_RaiseError(RuntimeError::StaticId(RuntimeError::BoundsFault), nullptr);
}

void ZeroDivisor() {
  KR_RaiseSignal(RuntimeError::StaticId(RuntimeError::ZeroDivisor), nullptr, nullptr);
}

uint64_t Neg64(uint64_t a) { return ~a + 1; }
uint64_t Magnitude(int64_t a) { return a < 0 ? Neg64(uint64_t(a)) : uint64_t(a); }

// The number of checks that fail when a x b is formed on 16-bit limbs: the partial sums
// whose 32-bit additions carry out, the terms of weight 2^48 above 2^16, and the limb
// products of weight 2^64 and above. Some check fails exactly when a x b >= 2^64.
int LimbProductReports(uint64_t a, uint64_t b) {
  auto limb = [](uint64_t v, int i) { return uint64_t((v >> (16 * i)) & 0xFFFF); };
  const uint64_t a0 = limb(a, 0), a1 = limb(a, 1), a2 = limb(a, 2), a3 = limb(a, 3);
  const uint64_t b0 = limb(b, 0), b1 = limb(b, 1), b2 = limb(b, 2), b3 = limb(b, 3);
  constexpr uint64_t kMask32 = 0xFFFFFFFF;
  int reports = 0;
  const uint64_t p00 = a0 * b0;
  uint64_t s1 = a1 * b0 + a0 * b1;
  const uint64_t c1 = s1 >> 32;
  s1 &= kMask32;
  uint64_t s2 = a2 * b0 + a1 * b1;
  if (s2 > kMask32) reports++;
  s2 = (s2 & kMask32) + a0 * b2;
  if (s2 > kMask32) reports++;
  s2 &= kMask32;
  const uint64_t terms[4] = {a3 * b0 + c1, a2 * b1, a1 * b2, a0 * b3};
  uint64_t s3 = 0;
  for (uint64_t t : terms) {
    if (t > 0x10000) reports++;
    s3 += t;
  }
  s3 &= kMask32;
  s1 += p00 >> 16;
  const uint64_t c2 = s1 >> 32;
  s1 &= kMask32;
  s2 += s1 >> 16;
  if (s2 > kMask32) reports++;
  s2 &= kMask32;
  if (s3 > 0x10000) reports++;
  s3 = (s3 + (s2 >> 16) + c2) & kMask32;
  if (s3 >= 0x10000)
    reports++;
  else if ((a3 != 0 && (b1 | b2 | b3) != 0) || (b3 != 0 && (a1 | a2) != 0) ||
           (a2 != 0 && b2 != 0))
    reports++;
  return reports;
}

// a x b mod 2^64, with the limb multiplication's reports when the product overflows.
uint64_t MulReporting(uint64_t a, uint64_t b) {
  const u128 p = u128(a) * b;
  if ((p >> 64) != 0 && TestMode()) Overflow(LimbProductReports(a, b));
  return uint64_t(p);
}

// x^n by recursive squaring, every product through MulReporting (test mode only).
uint64_t MixedPwr(uint64_t x, uint64_t n) {
  if (n == 0) return 1;
  if (n == 1) return x;
  const uint64_t sq = MulReporting(x, x);
  if (n & 1) return MulReporting(x, MixedPwr(sq, n / 2));
  return MixedPwr(sq, n / 2);
}

// base^exponent mod 2^64.
uint64_t WrappedPwr(uint64_t base, uint64_t exponent) {
  uint64_t r = 1;
  for (; exponent != 0; exponent >>= 1, base *= base)
    if (exponent & 1) r *= base;
  return r;
}

// base^exponent mod 2^64 with the reports of the unsigned power. An exponent of 2^32 or
// more reports once unless the base is 0 or 1; the wrapped power is the result.
uint64_t PwrReporting(uint64_t base, uint64_t exponent) {
  if (!TestMode()) return WrappedPwr(base, exponent);
  if (exponent < (uint64_t(1) << 32)) return MixedPwr(base, exponent);
  if (base > 1) Overflow();
  return WrappedPwr(base, exponent);
}

// The REAL32 nearest to each 32-bit half, added in single precision (one rounding per
// half and one in the addition, as the single-precision conversion and scaling give).
float FloatOfDCard(uint64_t a) {
  const float hi = float(uint32_t(a >> 32)) * 4294967296.0f;
  const float lo = float(uint32_t(a));
  return hi + lo;
}

}  // namespace

namespace tavro::fp {
SignalId DOverflowId() { return reinterpret_cast<SignalId>(&F.dOverflow); }
}  // namespace tavro::fp

extern "C" {

void KR_D64SetTestMode(Word mode) {
  __atomic_store_n(&F.testMode, Word(mode != 0), __ATOMIC_RELAXED);
}

// ---- conversions between 32- and 64-bit integers ----------------------------------------

void KR_DCardCard(uint64_t* r, uint32_t c) { *r = c; }
void KR_DCardInt(uint64_t* r, int32_t i) {
  if (i < 0) ConversionError();
  *r = uint64_t(i);
}
void KR_DCardDIntI(uint64_t* r, const int64_t* a) {
  if (*a < 0) ConversionError();
  *r = uint64_t(*a);
}
void KR_DIntCard(int64_t* r, uint32_t c) { *r = c; }
void KR_DIntInt(int64_t* r, int32_t i) { *r = i; }
void KR_DIntDCardI(int64_t* r, const uint64_t* a) {
  if (*a >= kSignBit) ConversionError();
  *r = int64_t(*a);
}
uint32_t KR_CardDIntI(const int64_t* a) {
  if ((uint64_t(*a) >> 32) != 0) ConversionError();
  return uint32_t(*a);
}
uint32_t KR_CardDCardI(const uint64_t* a) {
  if ((*a >> 32) != 0) ConversionError();
  return uint32_t(*a);
}
int32_t KR_IntDIntI(const int64_t* a) {
  if (*a < INT32_MIN || *a > INT32_MAX) ConversionError();
  return int32_t(*a);
}
int32_t KR_IntDCardI(const uint64_t* a) {
  if (*a > uint64_t(INT32_MAX)) ConversionError();
  return int32_t(*a);
}

// ---- unsigned arithmetic ---------------------------------------------------------------

void KR_DCardAddI(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  const uint64_t s = *a + *b;
  if (s < *a) Overflow();
  *r = s;
}
void KR_DCardSubI(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  const uint64_t d = *a - *b;
  if (*a < *b) Overflow();
  *r = d;
}
void KR_DCardMulI(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  *r = MulReporting(*a, *b);
}
// A zero divisor raises ZeroDivisor; when a catch resumes it, nothing is stored.
void KR_DCardDivI(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  if (*b == 0) {
    ZeroDivisor();
    return;
  }
  *r = *a / *b;
}
// A resumed ZeroDivisor leaves the dividend as the remainder.
void KR_DCardModI(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  if (*b == 0) {
    const uint64_t dividend = *a;
    ZeroDivisor();
    *r = dividend;
    return;
  }
  *r = *a % *b;
}
void KR_DCardPwrI(uint64_t* r, const uint64_t* base, const uint64_t* exponent) {
  *r = PwrReporting(*base, *exponent);
}
Word KR_DCardGtI(const uint64_t* a, const uint64_t* b) { return *a > *b; }
Word KR_DCardGeI(const uint64_t* a, const uint64_t* b) { return *a >= *b; }
Word KR_DEqI(const uint64_t* a, const uint64_t* b) { return *a == *b; }
void KR_DCardMinI(uint64_t* r, const uint64_t* a, const uint64_t* b) { *r = *a > *b ? *b : *a; }
void KR_DCardMaxI(uint64_t* r, const uint64_t* a, const uint64_t* b) { *r = *a > *b ? *a : *b; }

// ---- signed arithmetic: on magnitudes, in unsigned words -------------------------------

void KR_DIntNegI(int64_t* r, const int64_t* a) {
  const uint64_t n = Neg64(uint64_t(*a));
  if (uint64_t(*a) == kSignBit) Overflow();
  *r = int64_t(n);
}
void KR_DIntAddI(int64_t* r, const int64_t* a, const int64_t* b) {
  const uint64_t s = uint64_t(*a) + uint64_t(*b);
  if (((uint64_t(*a) ^ s) & (uint64_t(*b) ^ s) & kSignBit) != 0) Overflow();
  *r = int64_t(s);
}
void KR_DIntSubI(int64_t* r, const int64_t* a, const int64_t* b) {
  const uint64_t d = uint64_t(*a) - uint64_t(*b);
  if (((uint64_t(*a) ^ uint64_t(*b)) & (uint64_t(*a) ^ d) & kSignBit) != 0) Overflow();
  *r = int64_t(d);
}
void KR_DIntMulI(int64_t* r, const int64_t* a, const int64_t* b) {
  const bool negative = (*a < 0) != (*b < 0);
  const uint64_t m = MulReporting(Magnitude(*a), Magnitude(*b));
  if (m >= kSignBit) Overflow();
  *r = int64_t(negative ? Neg64(m) : m);
}
// A resumed ZeroDivisor gives the quotient 0.
void KR_DIntDivI(int64_t* r, const int64_t* a, const int64_t* b) {
  if (*b == 0) {
    ZeroDivisor();
    *r = 0;
    return;
  }
  const bool negative = (*a < 0) != (*b < 0);
  const uint64_t q = Magnitude(*a) / Magnitude(*b);
  if (q >= kSignBit) Overflow();
  *r = int64_t(negative ? Neg64(q) : q);
}
// The remainder takes the sign of the divisor; a resumed ZeroDivisor gives the dividend.
void KR_DIntModI(int64_t* r, const int64_t* a, const int64_t* b) {
  const int64_t dividend = *a, divisor = *b;
  if (divisor == 0) {
    ZeroDivisor();
    *r = dividend;
    return;
  }
  const uint64_t mb = Magnitude(divisor);
  const uint64_t t = Magnitude(dividend) % mb;
  uint64_t m;
  if (t == 0 || (dividend < 0) == (divisor < 0))
    m = divisor < 0 ? Neg64(t) : t;  // -t for two negatives
  else if (divisor > 0)
    m = mb - t;  // a < 0 < b
  else
    m = t - mb;  // b < 0 <= a: a negative value
  *r = int64_t(m);
}
void KR_DIntPwrI(int64_t* r, const int64_t* base, const int64_t* exponent) {
  const int64_t b = *base;
  const uint64_t e = uint64_t(*exponent);
  if (*exponent < 0) Overflow();
  const uint64_t m = PwrReporting(Magnitude(b), e);
  if (m >= kSignBit) Overflow();
  *r = int64_t(b < 0 && (e & 1) != 0 ? Neg64(m) : m);
}
Word KR_DIntGtI(const int64_t* a, const int64_t* b) { return *a > *b; }
Word KR_DIntGeI(const int64_t* a, const int64_t* b) { return *a >= *b; }
void KR_DIntAbsI(int64_t* r, const int64_t* a) { *r = int64_t(Magnitude(*a)); }
void KR_DIntMinI(int64_t* r, const int64_t* a, const int64_t* b) { *r = *a > *b ? *b : *a; }
void KR_DIntMaxI(int64_t* r, const int64_t* a, const int64_t* b) { *r = *a > *b ? *a : *b; }

// ---- conversions to reals -----------------------------------------------------------------

// hi x 2^32 is exact in double, so the sum rounds once: the nearest double to a.
void KR_DFloatDCardI(double* r, const uint64_t* a) {
  *r = double(uint32_t(*a >> 32)) * 4294967296.0 + double(uint32_t(*a));
}
void KR_DFloatDIntI(double* r, const int64_t* a) {
  const uint64_t m = Magnitude(*a);
  KR_DFloatDCardI(r, &m);
  if (*a < 0) *r = -*r;
}
uint32_t KR_FloatDCardI(const uint64_t* a) { return std::bit_cast<uint32_t>(FloatOfDCard(*a)); }
uint32_t KR_FloatDIntI(const int64_t* a) {
  const float f = FloatOfDCard(Magnitude(*a));
  return std::bit_cast<uint32_t>(*a < 0 ? -f : f);
}

}  // extern "C"

extern "C" Word KR_install_DSupportImpl(Word x) {
  kModule.Declare(&F);
  static constexpr tavro::Interface kRealSupport{"RealSupport", 24};
  F.realSupport = tavro::Import(kRealSupport);
  tavro::ImportProcs<RealSupport::CardToReal, RealSupport::FScale>(F.realSupport);
  F.runtimeError = tavro::Import(RuntimeError::kInterface);
  F.drealSupport = tavro::Import(DRealSupport::kInterface);
  tavro::ImportProcs<DRealSupport::CardToDReal, DRealSupport::FScale>(F.drealSupport);
  return x;
}

TAVRO_MODULE_RUN(DSupportImpl, F)
