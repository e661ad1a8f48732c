// C++ entry points of the signals module for the core's own code and tests: the same
// operations the RuntimeError and SignalStatistics interfaces export.
#pragma once

#include "runtime/interfaces/SignalStatistics.h"

namespace tavro {

// Installs `handler` (called as handler(args, signal, 0) when no catch takes a signal;
// NIL restores the initial handler, which calls the debugger hook); gives the previous.
const ProcDescriptor* RegisterUncaughtSignalHandler(const ProcDescriptor* handler);
// Installs the signal spy (called with no arguments at the start of every signal
// search; NIL for none); gives the previous one.
const ProcDescriptor* RegisterSignalSpy(const ProcDescriptor* spy);
// Offers `signal` to every established catch, innermost first; exits are ignored and an
// unanswered signal is not reported.
void InformationalSignal(SignalId signal);
// The five signal counters.
SignalStatistics::Statistics GetSignalStatistics();

// The deepest nesting of signal searches a process may reach (a search started while
// another one's catch, spy or uncaught handler runs); beyond it the world stops with a
// message instead of recursing without end.
inline constexpr int kMaxSignalNesting = 100;

}  // namespace tavro
