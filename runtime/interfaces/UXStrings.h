// UXStrings: conversions between ropes and NUL-terminated byte strings.
#pragma once

#include "runtime/iface.h"

namespace UXStrings {
constexpr Word kSlots = 9;
constexpr Word kCreate = 1;
constexpr Word kToRope = 3;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("UXStrings"), 0);
  return KR_GetTypeIndexS(t.get());
}
// A new NUL-terminated copy of a ROPE or REF TEXT.
inline const char* Create(const InterfaceRecord* r, Word rope) {
  return tavro::As<const char*>(tavro::CallSlot(r, kCreate, rope));
}
// The characters before the first 0 byte, at most `max` of them, as a ROPE.
inline Word ToRope(const InterfaceRecord* r, const char* s, Word max) {
  return tavro::CallSlot(r, kToRope, s, max);
}
}  // namespace UXStrings
