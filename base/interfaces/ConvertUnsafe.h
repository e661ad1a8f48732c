// ConvertUnsafe: conversions between raw string records and TEXTs or ropes. Only the
// slots callers in the tree use so far.
#pragma once

#include "runtime/iface.h"

namespace ConvertUnsafe {
constexpr Word kSlots = 8;
constexpr Word kToRefText = 4;
constexpr Word kToRope = 5;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("ConvertUnsafe"), 0);
  return KR_GetTypeIndexS(t.get());
}
// A new TEXT / flat rope with the characters of the string record at `from`.
inline Word ToRefText(const InterfaceRecord* r, Word from) {
  return tavro::CallSlot(r, kToRefText, from);
}
inline Word ToRope(const InterfaceRecord* r, Word from) {
  return tavro::CallSlot(r, kToRope, from);
}
}  // namespace ConvertUnsafe
