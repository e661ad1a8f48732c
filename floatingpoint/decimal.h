// Decimal conversion of doubles for DReal.RealToPair: |d| as a mantissa of a given number
// of significant digits times a power of ten, rounded exactly (nearest, ties to even).
#pragma once

#include <cstdint>

namespace tavro::fp {

// The largest number of digits a mantissa holds (10^18 < 2^63); more are not asked for.
constexpr int kMaxDecimalDigits = 18;

struct DecimalDigits {
  uint64_t mantissa;  // in [10^(digits-1), 10^digits]; 10^digits when rounding carries
  int32_t exponent;
};

// Fills the cache of binary128 powers of ten. Called once, before the first conversion.
void BuildPowersOfTen();

// a finite and above 0, digits in 1 .. kMaxDecimalDigits: the exponent e with
// 10^(digits-1) <= a / 10^e < 10^digits, and a / 10^e rounded to an integer.
DecimalDigits ToDecimal(double a, int digits);

}  // namespace tavro::fp
