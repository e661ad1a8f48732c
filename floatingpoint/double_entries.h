// The linker-level entry points of 64-bit integer, IEEE quad and IEEE double support, for
// the system's own callers. They are plain procedures of the core: no unit needs to be
// installed or started before they are called.
//
// DCard and DInt are uint64_t and int64_t, DReal is double, each passed by address; a
// result of those types is stored through an address passed first. REAL32 travels as its
// 32-bit pattern, BOOL as 1 or 0 in a word. Extended (IEEE binary128) is passed by
// address with the result address last, and may lie at any 8-byte boundary.
#pragma once

#include <cstdint>

#include "runtime/kr.h"

extern "C" {

// ---- 64-bit integers ------------------------------------------------------------------
void KR_D64SetTestMode(Word mode);
void KR_DCardCard(uint64_t* r, uint32_t c);
void KR_DCardInt(uint64_t* r, int32_t i);
void KR_DCardDIntI(uint64_t* r, const int64_t* a);
void KR_DIntCard(int64_t* r, uint32_t c);
void KR_DIntInt(int64_t* r, int32_t i);
void KR_DIntDCardI(int64_t* r, const uint64_t* a);
uint32_t KR_CardDIntI(const int64_t* a);
uint32_t KR_CardDCardI(const uint64_t* a);
int32_t KR_IntDIntI(const int64_t* a);
int32_t KR_IntDCardI(const uint64_t* a);
void KR_DCardAddI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DCardSubI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DCardMulI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DCardDivI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DCardModI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DCardPwrI(uint64_t* r, const uint64_t* base, const uint64_t* exponent);
Word KR_DCardGtI(const uint64_t* a, const uint64_t* b);
Word KR_DCardGeI(const uint64_t* a, const uint64_t* b);
Word KR_DEqI(const uint64_t* a, const uint64_t* b);
void KR_DCardMinI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DCardMaxI(uint64_t* r, const uint64_t* a, const uint64_t* b);
void KR_DIntNegI(int64_t* r, const int64_t* a);
void KR_DIntAddI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DIntSubI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DIntMulI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DIntDivI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DIntModI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DIntPwrI(int64_t* r, const int64_t* base, const int64_t* exponent);
Word KR_DIntGtI(const int64_t* a, const int64_t* b);
Word KR_DIntGeI(const int64_t* a, const int64_t* b);
void KR_DIntAbsI(int64_t* r, const int64_t* a);
void KR_DIntMinI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DIntMaxI(int64_t* r, const int64_t* a, const int64_t* b);
void KR_DFloatDCardI(double* r, const uint64_t* a);
void KR_DFloatDIntI(double* r, const int64_t* a);
uint32_t KR_FloatDCardI(const uint64_t* a);
uint32_t KR_FloatDIntI(const int64_t* a);

// ---- IEEE quad (binary128) -------------------------------------------------------------
void KR_ExtendedFloatAdd(const void* a, const void* b, void* result);
void KR_ExtendedFloatSubtract(const void* a, const void* b, void* result);
void KR_ExtendedFloatMultiply(const void* a, const void* b, void* result);
void KR_ExtendedFloatDivide(const void* a, const void* b, void* result);
Word KR_ExtendedFloatLess(const void* a, const void* b);
Word KR_ExtendedFloatEqual(const void* a, const void* b);
void KR_ExtendedFromDReal(const double* d, void* result);
void KR_DRealFromExtended(const void* e, double* result);

// ---- IEEE double -----------------------------------------------------------------------
uint32_t KR_FloatDFloatI(const double* d);
uint32_t KR_FloatDRealI(const double* d);
Word KR_DRealClassifyI(const double* d);
void KR_DFloatInt(double* r, int32_t i);
void KR_DFloatCard(double* r, uint32_t c);
void KR_DFloatReal(double* r, uint32_t x);
void KR_DRealModfI(const double* d, double* fraction, double* whole);
void KR_DRealNegI(double* r, const double* a);
void KR_DRealAbsI(double* r, const double* a);
void KR_DRealAddI(double* r, const double* a, const double* b);
void KR_DRealSubI(double* r, const double* a, const double* b);
void KR_DRealMulI(double* r, const double* a, const double* b);
void KR_DRealDivI(double* r, const double* a, const double* b);
Word KR_DRealGtI(const double* a, const double* b);
Word KR_DRealGeI(const double* a, const double* b);
Word KR_DRealLtI(const double* a, const double* b);
Word KR_DRealLeI(const double* a, const double* b);
Word KR_DRealEqI(const double* a, const double* b);
Word KR_DRealNeI(const double* a, const double* b);
void KR_DRealMinI(double* r, const double* a, const double* b);
void KR_DRealMaxI(double* r, const double* a, const double* b);
void KR_DRealPwrI(double* r, const double* a, const double* b);
void KR_DRealFloorI(double* r, const double* a);
void KR_DRealCeilingI(double* r, const double* a);

// ---- IEEE double functions of the host's mathematical library --------------------------
void KR_DRealExpI(double* r, const double* x);
void KR_DRealLogI(double* r, const double* x);
void KR_DRealSqrtI(double* r, const double* x);
void KR_DRealSinI(double* r, const double* x);
void KR_DRealCosI(double* r, const double* x);
void KR_DRealTanI(double* r, const double* x);
void KR_DRealSinHI(double* r, const double* x);
void KR_DRealCosHI(double* r, const double* x);
void KR_DRealTanHI(double* r, const double* x);
void KR_DRealInvSinHI(double* r, const double* x);
void KR_DRealInvCosHI(double* r, const double* x);
void KR_DRealInvTanHI(double* r, const double* x);
void KR_DRealLnGammaI(double* r, const double* x);
void KR_DRealJ0I(double* r, const double* x);
void KR_DRealJ1I(double* r, const double* x);
void KR_DRealY0I(double* r, const double* x);
void KR_DRealY1I(double* r, const double* x);
void KR_DRealArcTanI(double* r, const double* y, const double* x);
void KR_DRealJnI(double* r, int32_t n, const double* x);
void KR_DRealYnI(double* r, int32_t n, const double* x);

}  // extern "C"

namespace tavro::fp {
// The identity of the 64-bit support's private overflow SIGNAL (raised only in test mode),
// for tests that catch it.
SignalId DOverflowId();
}  // namespace tavro::fp
