// RuntimeError: the runtime's own SIGNAL and ERROR identities (variable slots whose
// content is the identity itself) and the two procedures of the signals module.
#pragma once

#include "runtime/iface.h"

namespace RuntimeError {
inline constexpr tavro::Interface kInterface{"RuntimeError", 27};

inline constexpr tavro::ErrorSlot Aborted{0};             // ERROR, no arguments
inline constexpr tavro::ErrorSlot AbstractionFault{1};    // ERROR, no arguments
inline constexpr tavro::ErrorSlot ArithmeticFault{2};     // ERROR, no arguments
inline constexpr tavro::ErrorSlot Unnamed3{3};            // identity only
inline constexpr tavro::ErrorSlot BoundsFault{4};         // ERROR, no arguments
inline constexpr tavro::ErrorSlot Unnamed5{5};            // identity only
inline constexpr tavro::ErrorSlot Unnamed6{6};            // identity only
inline constexpr tavro::ErrorSlot NarrowFault{7};         // ERROR, no arguments
inline constexpr tavro::ErrorSlot NarrowRefFault{8};      // identity
inline constexpr tavro::ErrorSlot Unnamed9{9};            // identity only
inline constexpr tavro::ErrorSlot Unnamed10{10};          // identity only
inline constexpr tavro::ErrorSlot ErrorResumed{11};       // ERROR, no arguments
inline constexpr tavro::ErrorSlot ResumeHandled{12};      // SIGNAL
inline constexpr tavro::ErrorSlot CurrentSignalQuery{13}; // SIGNAL, results SignalQueryResults
inline constexpr tavro::ErrorSlot Unnamed14{14};          // identity only
inline constexpr tavro::ErrorSlot StartedTwice{15};       // ERROR, {program}
inline constexpr tavro::ErrorSlot UnboundProcedure{16};   // SIGNAL, {descriptor} -> replacement
inline constexpr tavro::ErrorSlot Uncaught{17};           // SIGNAL, UncaughtArgs
inline constexpr tavro::ErrorSlot Uncaught2{18};          // the same identity as slot 17
inline constexpr tavro::ErrorSlot UnnamedError{19};       // ERROR, no arguments
inline constexpr tavro::ErrorSlot UnnamedSignal{20};      // identity
inline constexpr tavro::ErrorSlot Unwind{21};             // SIGNAL, no arguments
inline constexpr tavro::ErrorSlot UnwindExit{22};         // ERROR, no arguments
inline constexpr tavro::ErrorSlot ZeroDivisor{23};        // SIGNAL, no arguments
// Installs `handler` as the world's uncaught-signal handler; gives the previous one. The
// handler is called as handler(args, signal, 0).
inline constexpr tavro::ProcSlot<const ProcDescriptor*(const ProcDescriptor* handler)>
    RegisterUncaughtSignalHandler{24};
// Offers `signal` to every established catch in turn; exits are ignored.
inline constexpr tavro::ProcSlot<void(SignalId signal)> InformationalSignal{25};
inline constexpr tavro::ErrorSlot InvalidProcess{26};     // ERROR, {ProcessId}

// The identity of a slot as the runtime-error module defines it, usable from load time on
// (before any record is bound). 0 for the procedure slots 24 and 25 and for slots out of
// range.
SignalId StaticId(Word slot);
inline SignalId StaticId(tavro::ErrorSlot s) { return StaticId(s.index); }

// The identity of slot s from r once r is bound, else the static one (the same identity):
// what a module that imports RuntimeError raises and answers, from load time on.
inline SignalId BoundId(const InterfaceRecord* r, tavro::ErrorSlot s) {
  if (r != nullptr && s.index < r->slotCount && r->slots[s.index] != 0) return s(r);
  return StaticId(s);
}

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
}  // namespace RuntimeError
