// DRealSupport: IEEE double arithmetic, conversions, classification and example values for
// modules that reach them through an interface record (generated code calls the KR_DReal
// entry points directly). Fix and Round raise FloatError 5 outside the INT range.
#pragma once

#include "floatingpoint/interfaces/DRealShapes.h"

namespace DRealSupport {
// The count 26 matches the indexes 0 through 25 used below, each of them once.
inline constexpr tavro::Interface kInterface{"DRealSupport", 26};

// FloatClass: the class of a value.
using FloatClass = uint32_t;
// The classes are plain uint32_t constants, so the 4-byte result of Classify holds them as they
// are.
constexpr FloatClass kZero = 0, kSubnormal = 1, kNormal = 2, kInfinity = 3, kQuietNaN = 4,
                     kSignalingNaN = 5, kOther = 6;

// The double is passed by address but counts as 8 argument bytes, two words; the class comes back
// in a 4-byte result.
inline constexpr tavro::ProcSlot<FloatClass(const double* d)> Classify{
    .index = 0, .resultBytes = 4, .argumentBytes = 8, .parameterCount = 1};
// The 8 argument bytes are the class word and the min flag; the double result is written through
// out and is not counted.
inline constexpr tavro::ProcSlot<void(double* out, FloatClass c, bool min)> Example{
    .index = 1, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<float(const double* d)> DRealToReal{
    .index = 2, .resultBytes = 4, .argumentBytes = 8, .parameterCount = 1};
// One 4-byte argument word; the 8 result bytes are the double written through out.
inline constexpr tavro::ProcSlot<void(double* out, int32_t i)> IntToDReal{
    .index = 3, .resultBytes = 8, .argumentBytes = 4, .parameterCount = 1};
inline constexpr tavro::ProcSlot<void(double* out, uint32_t c)> CardToDReal{
    .index = 4, .resultBytes = 8, .argumentBytes = 4, .parameterCount = 1};
inline constexpr tavro::ProcSlot<void(double* out, float r)> RealToDReal{
    .index = 5, .resultBytes = 8, .argumentBytes = 4, .parameterCount = 1};
// Gives a 32-bit INT directly, unlike DReal.Fix, which writes a 64-bit value through an out
// address.
inline constexpr tavro::ProcSlot<int32_t(const double* d)> Fix{
    .index = 6, .resultBytes = 4, .argumentBytes = 8, .parameterCount = 1};
inline constexpr tavro::ProcSlot<int32_t(const double* d)> Round{
    .index = 7, .resultBytes = 4, .argumentBytes = 8, .parameterCount = 1};
// The 12 argument bytes are the double's 8 plus the 4-byte exponent n.
inline constexpr drealshape::Scale FScale = drealshape::ScaleSlot(8);
inline constexpr drealshape::Unary Neg = drealshape::UnarySlot(9);
inline constexpr drealshape::Unary Abs = drealshape::UnarySlot(10);
inline constexpr drealshape::Binary Add = drealshape::BinarySlot(11);
inline constexpr drealshape::Binary Sub = drealshape::BinarySlot(12);
inline constexpr drealshape::Binary Mul = drealshape::BinarySlot(13);
inline constexpr drealshape::Binary Div = drealshape::BinarySlot(14);
// Gt through Ne share the Compare shape: 16 argument bytes for the two doubles and a 4-byte bool
// result.
inline constexpr drealshape::Compare Gt = drealshape::CompareSlot(15);
inline constexpr drealshape::Compare Ge = drealshape::CompareSlot(16);
inline constexpr drealshape::Compare Lt = drealshape::CompareSlot(17);
inline constexpr drealshape::Compare Le = drealshape::CompareSlot(18);
inline constexpr drealshape::Compare Eq = drealshape::CompareSlot(19);
inline constexpr drealshape::Compare Ne = drealshape::CompareSlot(20);
inline constexpr drealshape::Binary Min = drealshape::BinarySlot(21);
inline constexpr drealshape::Binary Max = drealshape::BinarySlot(22);
// Pwr uses the same Binary shape as Add: two doubles in 16 argument bytes, with the result written
// through out.
inline constexpr drealshape::Binary Pwr = drealshape::BinarySlot(23);
inline constexpr drealshape::Unary Floor = drealshape::UnarySlot(24);
inline constexpr drealshape::Unary Ceiling = drealshape::UnarySlot(25);
}  // namespace DRealSupport
