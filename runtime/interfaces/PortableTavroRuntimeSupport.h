// PortableTavroRuntimeSupport: the runtime-support entry points as interface slots. Only
// the six slots below are filled in this system; the others stay unbound.
#pragma once

#include "runtime/iface.h"

namespace PortableTavroRuntimeSupport {
constexpr Word kSlots = 77;
constexpr Word kPopHandler = 38;
constexpr Word kRaiseSignal = 39;
constexpr Word kRaiseError = 40;
constexpr Word kRaiseBoundsFault = 48;
constexpr Word kRaiseArithmeticFault = 49;
constexpr Word kRaiseAbstractionFault = 50;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("PortableTavroRuntimeSupport"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline void PopHandler(const InterfaceRecord* r) { tavro::CallSlot(r, kPopHandler); }
inline void RaiseSignal(const InterfaceRecord* r, SignalId s, void* results, void* args) {
  tavro::CallSlot(r, kRaiseSignal, s, results, args);
}
inline void RaiseError(const InterfaceRecord* r, SignalId s, void* args) {
  tavro::CallSlot(r, kRaiseError, s, args);
}
inline void RaiseBoundsFault(const InterfaceRecord* r) {
  tavro::CallSlot(r, kRaiseBoundsFault);
}
inline void RaiseArithmeticFault(const InterfaceRecord* r) {
  tavro::CallSlot(r, kRaiseArithmeticFault);
}
inline void RaiseAbstractionFault(const InterfaceRecord* r) {
  tavro::CallSlot(r, kRaiseAbstractionFault);
}
}  // namespace PortableTavroRuntimeSupport
