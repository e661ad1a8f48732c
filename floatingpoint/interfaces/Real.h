// Real: scaling by a power of two, the four conversions to INT with a resumable signal for
// infinities and NaNs, and conversion between a REAL and a decimal pair of integers.
#pragma once

#include "runtime/iface.h"

namespace Real {
inline constexpr tavro::Interface kInterface{"Real", 11};

// What a decimal pair holds; for a number, the value is mantissa * 10^exponent.
enum PairKind : Word { kNumber = 0, kZero = 1, kInfinity = 2, kNan = 3 };
struct DecimalPair {
  Word kind;      // PairKind
  Word mantissa;  // INT, sign-extended
  Word exponent;  // INT, sign-extended
};

inline constexpr tavro::ProcSlot<float(float x, int32_t n)> FScale{0};  // x * 2^n
inline constexpr tavro::ProcSlot<int32_t(float x)> Fix{1};              // toward zero
inline constexpr tavro::ProcSlot<int32_t(float x)> Round{2};            // nearest, ties to even
inline constexpr tavro::ProcSlot<int32_t(float x)> Ceiling{3};
inline constexpr tavro::ProcSlot<int32_t(float x)> Floor{4};
inline constexpr tavro::ProcSlot<float(int32_t mantissa, int32_t exponent)> PairToReal{5};
// `precision` significant digits, at most 20.
inline constexpr tavro::ProcSlot<void(DecimalPair* out, float x, uint32_t precision)> RealToPair{
    .index = 6, .resultBytes = 12, .argumentBytes = 8, .parameterCount = 2};

// SIGNAL raised by Fix, Round, Ceiling and Floor for an infinity or a NaN, with the
// argument record below; it returns one word, which is ignored, and the conversion then
// goes on with the operand.
inline constexpr tavro::ErrorSlot RangeSignal{7};
struct RangeSignalArgs {
  Word flags;  // the exception-flag set, kInvalidOperation
  Word zero;
};
constexpr Word kInvalidOperation = 0x20;
inline constexpr tavro::ErrorSlot OtherException{8};  // nothing raises it
}  // namespace Real
