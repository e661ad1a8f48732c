// RuntimeError: the runtime's own SIGNAL and ERROR identities (variable slots whose
// content is the identity itself) and the two procedures of the signals module.
#pragma once

#include "runtime/iface.h"

namespace RuntimeError {
constexpr Word kSlots = 27;
constexpr Word kAborted = 0;             // ERROR, no arguments
constexpr Word kAbstractionFault = 1;    // ERROR, no arguments
constexpr Word kArithmeticFault = 2;     // ERROR, no arguments
constexpr Word kUnnamed3 = 3;            // identity only
constexpr Word kBoundsFault = 4;         // ERROR, no arguments
constexpr Word kUnnamed5 = 5;            // identity only
constexpr Word kUnnamed6 = 6;            // identity only
constexpr Word kNarrowFault = 7;         // ERROR, no arguments
constexpr Word kNarrowRefFault = 8;      // identity
constexpr Word kUnnamed9 = 9;            // identity only
constexpr Word kUnnamed10 = 10;          // identity only
constexpr Word kErrorResumed = 11;       // ERROR, no arguments
constexpr Word kResumeHandled = 12;      // SIGNAL
constexpr Word kCurrentSignalQuery = 13; // SIGNAL, results {signal, args, results}
constexpr Word kUnnamed14 = 14;          // identity only
constexpr Word kStartedTwice = 15;       // ERROR, {program}
constexpr Word kUnboundProcedure = 16;   // SIGNAL, {descriptor} -> replacement
constexpr Word kUncaught = 17;           // SIGNAL, {signal, args}
constexpr Word kUncaught2 = 18;          // the same identity as slot 17
constexpr Word kUnnamedError = 19;       // ERROR, no arguments
constexpr Word kUnnamedSignal = 20;      // identity
constexpr Word kUnwind = 21;             // SIGNAL, no arguments
constexpr Word kUnwindExit = 22;         // ERROR, no arguments
constexpr Word kZeroDivisor = 23;        // SIGNAL, no arguments
constexpr Word kRegisterUncaughtSignalHandler = 24;  // procedure (new) -> previous
constexpr Word kInformationalSignal = 25;            // procedure (signal)
constexpr Word kInvalidProcess = 26;     // ERROR, {ProcessId}

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("RuntimeError"), 0);
  return KR_GetTypeIndexS(t.get());
}

// The identity held by variable slot `slot` of a bound RuntimeError record.
inline SignalId Id(const InterfaceRecord* r, Word slot) { return r->slots[slot]; }

// The identity of variable slot `slot` as the runtime-error module defines it, usable
// from load time on (before any record is bound). 0 for the procedure slots 24 and 25
// and for slots out of range.
SignalId StaticId(Word slot);

// The argument record of RuntimeError.Uncaught and the results of CurrentSignalQuery.
struct UncaughtArgs {
  SignalId signal;
  void* args;
};
struct SignalQueryResults {
  SignalId signal;
  void* args;
  void* results;
};

// Installs `handler` as the world's uncaught-signal handler; gives the previous one. The
// handler is called as handler(args, signal, 0).
inline const ProcDescriptor* RegisterUncaughtSignalHandler(const InterfaceRecord* r,
                                                          const ProcDescriptor* handler) {
  return tavro::As<const ProcDescriptor*>(
      tavro::CallSlot(r, kRegisterUncaughtSignalHandler, handler));
}
// Offers `signal` to every established catch in turn; exits are ignored.
inline void InformationalSignal(const InterfaceRecord* r, SignalId signal) {
  tavro::CallSlot(r, kInformationalSignal, signal);
}
}  // namespace RuntimeError
