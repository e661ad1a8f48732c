// RealSupport: every single-precision operation as a procedure, classification and example
// values, and conversions to integers that raise FloatingPointCommon.FloatError (code 5)
// for magnitudes above 2^31, infinities and NaNs.
#pragma once

#include "runtime/iface.h"

namespace RealSupport {
inline constexpr tavro::Interface kInterface{"RealSupport", 24};

// The class of a value, from its bit pattern with the sign ignored.
enum FloatClass : uint32_t {
  kZero = 0,
  kSubnormal = 1,
  kNormal = 2,
  kInfinity = 3,
  kFirstNan = 4,   // fraction exactly 1
  kSecondNan = 5,  // any other NaN
  kOther = 6,      // double precision only
};

using Unary = float(float x);
using Binary = float(float a, float b);
using Compare = bool(float a, float b);

inline constexpr tavro::ProcSlot<uint32_t(float x)> Classify{0};
// A positive example of the class; `min` picks the least or greatest subnormal or normal.
inline constexpr tavro::ProcSlot<float(uint32_t cls, bool min)> Example{1};
inline constexpr tavro::ProcSlot<float(int32_t i)> IntToReal{2};
inline constexpr tavro::ProcSlot<float(uint32_t c)> CardToReal{3};
inline constexpr tavro::ProcSlot<int32_t(float x)> Fix{4};
inline constexpr tavro::ProcSlot<int32_t(float x)> Round{5};
inline constexpr tavro::ProcSlot<float(float x, int32_t n)> FScale{6};
inline constexpr tavro::ProcSlot<Unary> Neg{7};
inline constexpr tavro::ProcSlot<Unary> Abs{8};
inline constexpr tavro::ProcSlot<Binary> Add{9};
inline constexpr tavro::ProcSlot<Binary> Sub{10};
inline constexpr tavro::ProcSlot<Binary> Mul{11};
inline constexpr tavro::ProcSlot<Binary> Div{12};
inline constexpr tavro::ProcSlot<Compare> Gt{13};
inline constexpr tavro::ProcSlot<Compare> Ge{14};
inline constexpr tavro::ProcSlot<Compare> Lt{15};
inline constexpr tavro::ProcSlot<Compare> Le{16};
inline constexpr tavro::ProcSlot<Compare> Eq{17};
inline constexpr tavro::ProcSlot<Compare> Ne{18};
inline constexpr tavro::ProcSlot<Binary> Min{19};
inline constexpr tavro::ProcSlot<Binary> Max{20};
inline constexpr tavro::ProcSlot<Binary> Pwr{21};
inline constexpr tavro::ProcSlot<Unary> Ceiling{22};  // the integer, as a REAL
inline constexpr tavro::ProcSlot<Unary> Floor{23};
}  // namespace RealSupport
