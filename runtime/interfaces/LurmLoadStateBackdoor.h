// LurmLoadStateBackdoor: load-state inspection without the tables' locks.
#pragma once

#include "runtime/iface.h"

namespace LurmLoadStateBackdoor {
constexpr Word kSlots = 3;
constexpr Word kUnmonitoredEnumerateInterfaces = 0;
constexpr Word kUnmonitoredTypeStringFromType = 1;
constexpr Word kUnmonitoredFindTypeFromTypeString = 2;
constexpr Word kPackedUnmonitoredEnumerateInterfaces = 0x00080002;
constexpr Word kPackedUnmonitoredTypeStringFromType = 0x04040101;
constexpr Word kPackedUnmonitoredFindTypeFromTypeString = 0x08040201;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("LurmLoadStateBackdoor"), 0);
  return KR_GetTypeIndexS(t.get());
}
struct FindResult {
  Word found;
  Word index;
};
inline void UnmonitoredEnumerateInterfaces(const InterfaceRecord* r, ConfigRep* c,
                                           const ProcDescriptor* proc) {
  tavro::CallSlot(r, kUnmonitoredEnumerateInterfaces, c, proc);
}
inline TypeString UnmonitoredTypeStringFromType(const InterfaceRecord* r, KR_TypeIndex t) {
  return tavro::As<TypeString>(tavro::CallSlot(r, kUnmonitoredTypeStringFromType, Word(t)));
}
// Looks a type string up without registering it; {FALSE, 0} when it is not known.
inline FindResult UnmonitoredFindTypeFromTypeString(const InterfaceRecord* r, TypeString s) {
  FindResult res{0, 0};
  tavro::CallSlot(r, kUnmonitoredFindTypeFromTypeString, &res, s);
  return res;
}
}  // namespace LurmLoadStateBackdoor
