// DRealFns: the elementary functions of IEEE doubles, taken from the host's mathematical
// library or derived from it. Outside their domains they give the library's NaN or
// infinity; only RationalFromDReal raises (FloatError 5 for a limit below 1).
#pragma once

#include "floatingpoint/interfaces/DRealShapes.h"

namespace DRealFns {
inline constexpr tavro::Interface kInterface{"DRealFns", 33};

using drealshape::BinarySlot;
using drealshape::UnarySlot;

inline constexpr drealshape::Unary Exp = UnarySlot(0);
inline constexpr drealshape::Unary Ln = UnarySlot(1);
inline constexpr drealshape::Binary Log = BinarySlot(2);    // (base, x)
inline constexpr drealshape::Binary Power = BinarySlot(3);  // (base, exponent)
inline constexpr drealshape::Binary Root = BinarySlot(4);   // (index, x)
inline constexpr drealshape::Unary SqRt = UnarySlot(5);
inline constexpr drealshape::Unary Sin = UnarySlot(6);
inline constexpr drealshape::Unary SinDeg = UnarySlot(7);
inline constexpr drealshape::Unary Cos = UnarySlot(8);
inline constexpr drealshape::Unary CosDeg = UnarySlot(9);
inline constexpr drealshape::Unary Tan = UnarySlot(10);
inline constexpr drealshape::Unary TanDeg = UnarySlot(11);
inline constexpr drealshape::Binary ArcTan = BinarySlot(12);     // (y, x)
inline constexpr drealshape::Binary ArcTanDeg = BinarySlot(13);  // (y, x)
inline constexpr drealshape::Unary SinH = UnarySlot(14);
inline constexpr drealshape::Unary CosH = UnarySlot(15);
inline constexpr drealshape::Unary TanH = UnarySlot(16);
inline constexpr drealshape::Unary CotH = UnarySlot(17);
inline constexpr drealshape::Unary InvSinH = UnarySlot(18);
inline constexpr drealshape::Unary InvCosH = UnarySlot(19);
inline constexpr drealshape::Unary InvTanH = UnarySlot(20);
inline constexpr drealshape::Unary InvCotH = UnarySlot(21);
inline constexpr drealshape::Unary LnGamma = UnarySlot(22);
inline constexpr drealshape::Unary Gamma = UnarySlot(23);
inline constexpr drealshape::Unary J0 = UnarySlot(24);
inline constexpr drealshape::Unary J1 = UnarySlot(25);
inline constexpr drealshape::OfIndex Jn = drealshape::OfIndexSlot(26);
inline constexpr drealshape::Unary Y0 = UnarySlot(27);
inline constexpr drealshape::Unary Y1 = UnarySlot(28);
inline constexpr drealshape::OfIndex Yn = drealshape::OfIndexSlot(29);

// A fraction near x: numerator and denominator, the one bounded by the limit.
struct Rational {
  int32_t numerator;
  int32_t denominator;
};
inline constexpr tavro::ProcSlot<void(Rational* out, const double* x, int32_t limit)>
    RationalFromDReal{.index = 30, .resultBytes = 8, .argumentBytes = 12, .parameterCount = 2};
inline constexpr tavro::ProcSlot<bool(const double* x, int32_t distance)> AlmostZero{
    .index = 31, .resultBytes = 4, .argumentBytes = 12, .parameterCount = 2};
inline constexpr tavro::ProcSlot<bool(const double* y, const double* x, int32_t distance)>
    AlmostEqual{.index = 32, .resultBytes = 4, .argumentBytes = 20, .parameterCount = 3};
}  // namespace DRealFns
