// Process: lightweight processes, monitors and conditions, with the abort and timeout
// rules of the language. A ProcessId travels by address (a two-word value); a ProcessId
// result is written through a result address passed first.
#pragma once

#include "runtime/iface.h"

namespace Process {
constexpr Word kSlots = 22;
constexpr Word kInitializeMonitor = 0;
constexpr Word kInitializeCondition = 1;
constexpr Word kMsecToTicks = 2;
constexpr Word kSecondsToTicks = 3;
constexpr Word kTicksToMsec = 4;
constexpr Word kSetTimeout = 5;
constexpr Word kDisableTimeout = 6;
constexpr Word kDetach = 7;
constexpr Word kGetCurrent = 8;
constexpr Word kSetPriority = 9;
constexpr Word kGetPriority = 10;
constexpr Word kAbort = 11;
constexpr Word kCancelAbort = 12;
constexpr Word kAbortPending = 13;
constexpr Word kCheckForAbort = 14;
constexpr Word kDisableAborts = 15;
constexpr Word kEnableAborts = 16;
constexpr Word kPause = 17;
constexpr Word kPauseMsec = 18;
constexpr Word kYield = 19;
constexpr Word kValidateProcess = 20;
constexpr Word kInvalidProcess = 21;  // variable: a word holding the identity

constexpr Word kBackground = 1, kNormal = 2, kForeground = 3;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("Process"), 0);
  return KR_GetTypeIndexS(t.get());
}

using tavro::CallSlot;
inline void InitializeMonitor(const InterfaceRecord* r, MonitorLock* l) {
  CallSlot(r, kInitializeMonitor, l);
}
inline void InitializeCondition(const InterfaceRecord* r, Condition* c, Word ticks) {
  CallSlot(r, kInitializeCondition, c, ticks);
}
inline Word MsecToTicks(const InterfaceRecord* r, Word ms) {
  return CallSlot(r, kMsecToTicks, ms);
}
inline Word SecondsToTicks(const InterfaceRecord* r, Word s) {
  return CallSlot(r, kSecondsToTicks, s);
}
inline Word TicksToMsec(const InterfaceRecord* r, Word t) {
  return CallSlot(r, kTicksToMsec, t);
}
inline void SetTimeout(const InterfaceRecord* r, Condition* c, Word ticks) {
  CallSlot(r, kSetTimeout, c, ticks);
}
inline void DisableTimeout(const InterfaceRecord* r, Condition* c) {
  CallSlot(r, kDisableTimeout, c);
}
inline void Detach(const InterfaceRecord* r, const ProcessId* p) { CallSlot(r, kDetach, p); }
inline ProcessId GetCurrent(const InterfaceRecord* r) {
  ProcessId p;
  CallSlot(r, kGetCurrent, &p);
  return p;
}
inline void SetPriority(const InterfaceRecord* r, Word p) { CallSlot(r, kSetPriority, p); }
inline Word GetPriority(const InterfaceRecord* r) { return CallSlot(r, kGetPriority); }
inline void Abort(const InterfaceRecord* r, const ProcessId* p) { CallSlot(r, kAbort, p); }
inline void CancelAbort(const InterfaceRecord* r, const ProcessId* p) {
  CallSlot(r, kCancelAbort, p);
}
inline bool AbortPending(const InterfaceRecord* r) { return CallSlot(r, kAbortPending) != 0; }
inline void CheckForAbort(const InterfaceRecord* r) { CallSlot(r, kCheckForAbort); }
inline void DisableAborts(const InterfaceRecord* r, Condition* c) {
  CallSlot(r, kDisableAborts, c);
}
inline void EnableAborts(const InterfaceRecord* r, Condition* c) {
  CallSlot(r, kEnableAborts, c);
}
inline void Pause(const InterfaceRecord* r, Word ticks) { CallSlot(r, kPause, ticks); }
inline void PauseMsec(const InterfaceRecord* r, Word ms) { CallSlot(r, kPauseMsec, ms); }
inline void Yield(const InterfaceRecord* r) { CallSlot(r, kYield); }
inline void ValidateProcess(const InterfaceRecord* r, const ProcessId* p) {
  CallSlot(r, kValidateProcess, p);
}
// The identity of RuntimeError.InvalidProcess, as the word in slot 21 holds it.
inline SignalId InvalidProcess(const InterfaceRecord* r) {
  return *tavro::SlotVar<Word>(r, kInvalidProcess);
}
}  // namespace Process
