// DReal: conversions of an IEEE double to a 64-bit signed integer under four rounding
// rules, scaling by a power of two, and conversion to a decimal pair. Fix, Round, Ceiling
// and Floor raise RuntimeError.BoundsFault when the rounded value does not fit; RealToPair
// raises RuntimeError.ArithmeticFault for a precision below 1.
#pragma once

#include "floatingpoint/interfaces/DRealShapes.h"

namespace DReal {
inline constexpr tavro::Interface kInterface{"DReal", 7};

// The kind of a decimal pair.
using PairKind = uint32_t;
constexpr PairKind kNumber = 0, kZero = 1, kInfinity = 2, kNaN = 3;

// |d| is about mantissa x 10^exponent. For an infinity the mantissa holds only d's sign
// bit and the exponent is 2147483647; for a NaN the mantissa holds d's own bits.
struct DDecimalPair {
  PairKind kind;
  int64_t mantissa;
  int32_t exponent;
};

using ToDInt = tavro::ProcSlot<void(int64_t* out, const double* d)>;
constexpr ToDInt ToDIntSlot(Word index) {
  return {.index = index, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 1};
}

inline constexpr drealshape::Scale FScale = drealshape::ScaleSlot(0);
inline constexpr ToDInt Fix = ToDIntSlot(1);      // toward zero
inline constexpr ToDInt Round = ToDIntSlot(2);    // nearest, ties to even
inline constexpr ToDInt Ceiling = ToDIntSlot(3);  // toward plus infinity
inline constexpr ToDInt Floor = ToDIntSlot(4);    // toward minus infinity
// Slot 5 is not exported.
inline constexpr tavro::ProcSlot<void(DDecimalPair* out, const double* d, int32_t precision)>
    RealToPair{.index = 6, .resultBytes = 16, .argumentBytes = 12, .parameterCount = 2};
}  // namespace DReal
