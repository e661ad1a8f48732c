// SignalStatistics: the signal counters and the signal spy.
#pragma once

#include "runtime/iface.h"

namespace SignalStatistics {
constexpr Word kSlots = 2;
constexpr Word kGetStatistics = 0;
constexpr Word kRegisterSignalSpy = 1;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("SignalStatistics"), 0);
  return KR_GetTypeIndexS(t.get());
}

// The five counters, in this order.
struct Statistics {
  Word collectedPushes;  // catch frames pushed into collected storage
  Word stackPushes;      // catch frames pushed on the stack
  Word reserved;         // always 0
  Word errors;           // ERRORs raised
  Word signals;          // SIGNALs raised
};

// The five-word record is returned through a result address passed first.
inline Statistics GetStatistics(const InterfaceRecord* r) {
  Statistics s{};
  tavro::CallSlot(r, kGetStatistics, &s);
  return s;
}
// Installs `spy` (called with no arguments at the start of every signal search, NIL for
// none); gives the previous spy.
inline const ProcDescriptor* RegisterSignalSpy(const InterfaceRecord* r,
                                               const ProcDescriptor* spy) {
  return tavro::As<const ProcDescriptor*>(tavro::CallSlot(r, kRegisterSignalSpy, spy));
}
}  // namespace SignalStatistics
