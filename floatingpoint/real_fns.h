// RealFnsImpl, shared by its two source files: the global frame with the constants the
// main body computes, and the functions one file uses from the other.
#pragma once

#include "floatingpoint/interfaces/RealFns.h"
#include "floatingpoint/real32.h"
#include "runtime/iface.h"

namespace tavro::realfns {

// Computed once by the main body, each in single precision from the stored literals.
struct Constants {
  float pi, ln2, log2e;
  float twoPi, halfPi, threeHalfPi, threeEighthsPi, eighthPi, threeQuarterPi;
  float degToRad, radToDeg;
  float invTwoPi, inv360, fourOverPi, twoOverPi;
  float tanThreshold;          // 2^-12
  float k1, k1Sq1, two, k3, k3Sq1;  // arctangent reduction
  float c9, c8, c7, c6, c5, c4, c3, c2;  // reciprocal factorials 1/9! .. 1/2!
  float epsilon, sqrtEpsilon;  // 2^-24 and 2^-12
  float reduceC1, reduceC2;    // 2 pi = C1 + C2, C1 exact in few bits
  int32_t besselSeriesLimit;   // up to this order the series' first term is a product
  // The two first-octant series, (((a y - b) y + c) y - d): sine (1/9!, 1/7!, 1/5!, 1/3!)
  // and cosine (1/8!, 1/6!, 1/4!, 1/2!).
  struct Series {
    float a, b, c, d;
  } series[2];
  // By octant k of [0, 2 pi]: the constant the first-octant argument is taken from or to
  // (0, pi/2, -pi/2, pi, -pi, 3pi/2, -3pi/2, 2pi).
  float octantOffset[8];
  float lnOfScale[256];  // (E - 126) ln 2 by biased exponent E, where Ln's series starts
};

struct Frame {
  InterfaceRecord* common;
  InterfaceRecord* real;
  InterfaceRecord* realSupport;
  InterfaceRecord* realFns;
  Constants k;
};
// Bound inside the core library only, so its constants are reached without an indirection.
[[gnu::visibility("hidden")]] extern Frame F;

// Domain error: FloatingPointCommon.FloatError with code 0.
[[noreturn]] void Bomb();

float Exp(float x);
float Ln(float x);
float SqRt(float x);
float Sin(float x);
float Cos(float x);

// The procedures of the gamma and Bessel functions, rational approximation and closeness
// tests, exported into their slots by the install procedure.
void ExportSpecialFunctions(InterfaceRecord* r);

}  // namespace tavro::realfns
