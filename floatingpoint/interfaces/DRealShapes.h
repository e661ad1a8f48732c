// The shapes of the DReal procedures in DRealSupport, DRealFns and DReal. A DReal (an IEEE
// double) is passed by address and counts two words in the packed sizes; a DReal result is
// written through an address passed first, which the sizes do not count.
#pragma once

#include "runtime/iface.h"

namespace drealshape {

using Unary = tavro::ProcSlot<void(double* out, const double* x)>;
using Binary = tavro::ProcSlot<void(double* out, const double* a, const double* b)>;
using Compare = tavro::ProcSlot<bool(const double* a, const double* b)>;
using Scale = tavro::ProcSlot<void(double* out, const double* d, int32_t n)>;
using OfIndex = tavro::ProcSlot<void(double* out, int32_t n, const double* x)>;

constexpr Unary UnarySlot(Word index) {
  return {.index = index, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 1};
}
constexpr Binary BinarySlot(Word index) {
  return {.index = index, .resultBytes = 8, .argumentBytes = 16, .parameterCount = 2};
}
constexpr Compare CompareSlot(Word index) {
  return {.index = index, .resultBytes = 4, .argumentBytes = 16, .parameterCount = 2};
}
constexpr Scale ScaleSlot(Word index) {
  return {.index = index, .resultBytes = 8, .argumentBytes = 12, .parameterCount = 2};
}
constexpr OfIndex OfIndexSlot(Word index) {
  return {.index = index, .resultBytes = 8, .argumentBytes = 12, .parameterCount = 2};
}

}  // namespace drealshape
