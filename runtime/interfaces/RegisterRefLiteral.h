// RegisterRefLiteral: the registry of REF-literal creators, keyed by type index. A
// creator takes the address of a literal's string record (NIL for a NIL literal) and
// returns the REF.
#pragma once

#include "runtime/iface.h"

namespace RegisterRefLiteral {
constexpr Word kSlots = 3;
constexpr Word kUnregisteredType = 0;  // ERROR {type, literal}
constexpr Word kRegisterRefLiteralCreator = 1;
constexpr Word kGetRefLiteral = 2;

struct UnregisteredTypeArgs {
  Word type;
  Word literal;
};

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("RegisterRefLiteral"), 0);
  return KR_GetTypeIndexS(t.get());
}
inline SignalId UnregisteredType(const InterfaceRecord* r) { return r->slots[kUnregisteredType]; }
inline void RegisterRefLiteralCreator(const InterfaceRecord* r, const ProcDescriptor* creator,
                                      Word type) {
  tavro::CallSlot(r, kRegisterRefLiteralCreator, creator, type);
}
inline Word GetRefLiteral(const InterfaceRecord* r, Word type, const void* literal) {
  return tavro::CallSlot(r, kGetRefLiteral, type, literal);
}
}  // namespace RegisterRefLiteral
