// RealFns: elementary functions, gamma and Bessel functions, rational approximation and
// closeness tests, all computed in single precision by the module's own algorithms.
// Domain errors raise FloatingPointCommon.FloatError with code 0.
#pragma once

#include "runtime/iface.h"

namespace RealFns {
inline constexpr tavro::Interface kInterface{"RealFns", 36};

using Unary = float(float x);

inline constexpr tavro::ProcSlot<Unary> Exp{0};
inline constexpr tavro::ProcSlot<Unary> Ln{1};
inline constexpr tavro::ProcSlot<float(float base, float x)> Log{2};
inline constexpr tavro::ProcSlot<float(float base, float exponent)> Power{3};
inline constexpr tavro::ProcSlot<float(float index, float x)> Root{4};
inline constexpr tavro::ProcSlot<Unary> SqRt{5};
inline constexpr tavro::ProcSlot<Unary> Sin{6};  // radians
inline constexpr tavro::ProcSlot<Unary> SinDeg{7};  // degrees
inline constexpr tavro::ProcSlot<Unary> Cos{8};
inline constexpr tavro::ProcSlot<Unary> CosDeg{9};
inline constexpr tavro::ProcSlot<Unary> Tan{10};
inline constexpr tavro::ProcSlot<Unary> TanDeg{11};
inline constexpr tavro::ProcSlot<float(float y, float x)> ArcTan{12};
inline constexpr tavro::ProcSlot<float(float y, float x)> ArcTanDeg{13};
inline constexpr tavro::ProcSlot<Unary> CoTan{14};
inline constexpr tavro::ProcSlot<Unary> CoTanDeg{15};
inline constexpr tavro::ProcSlot<Unary> ArcSin{16};
inline constexpr tavro::ProcSlot<Unary> ArcSinDeg{17};
inline constexpr tavro::ProcSlot<Unary> ArcCos{18};
inline constexpr tavro::ProcSlot<Unary> ArcCosDeg{19};
inline constexpr tavro::ProcSlot<Unary> SinH{20};
inline constexpr tavro::ProcSlot<Unary> CosH{21};
inline constexpr tavro::ProcSlot<Unary> TanH{22};
inline constexpr tavro::ProcSlot<Unary> CotH{23};
inline constexpr tavro::ProcSlot<Unary> InvSinH{24};
inline constexpr tavro::ProcSlot<Unary> InvCosH{25};
inline constexpr tavro::ProcSlot<Unary> InvTanH{26};
inline constexpr tavro::ProcSlot<Unary> InvCotH{27};
inline constexpr tavro::ProcSlot<Unary> LnGamma{28};
inline constexpr tavro::ProcSlot<Unary> Gamma{29};
inline constexpr tavro::ProcSlot<Unary> J0{30};
inline constexpr tavro::ProcSlot<Unary> J1{31};
inline constexpr tavro::ProcSlot<float(int32_t n, float x)> Jn{32};

// The fraction nearest to x with |numerator| and denominator at most `limit`.
struct Rational {
  Word numerator;    // INT, sign-extended, carries the sign
  Word denominator;  // INT, at least 1
};
inline constexpr tavro::ProcSlot<void(Rational* out, float x, int32_t limit)> RationalFromReal{
    .index = 33, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
// Distances are on the scale of biased exponents (127 stands for 2^0).
inline constexpr tavro::ProcSlot<bool(float x, int32_t distance)> AlmostZero{34};
inline constexpr tavro::ProcSlot<bool(float y, float x, int32_t distance)> AlmostEqual{35};
}  // namespace RealFns
