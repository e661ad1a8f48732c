// AtomPrivate: making atoms from raw text records. Only the slots callers in the tree use
// so far.
#pragma once

#include "runtime/iface.h"

namespace AtomPrivate {
constexpr Word kSlots = 2;
constexpr Word kUnsafeMakeAtomFromString = 1;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("AtomPrivate"), 0);
  return KR_GetTypeIndexS(t.get());
}
// The interned atom with the characters of the string record at `from`.
inline Word UnsafeMakeAtomFromString(const InterfaceRecord* r, Word from) {
  return tavro::CallSlot(r, kUnsafeMakeAtomFromString, from);
}
}  // namespace AtomPrivate
