// Helpers for the signal tests: catch phrases written as C++ lambdas, a shared event log
// and a few signal identities of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/interfaces/RuntimeError.h"
#include "runtime/kr.h"
#include "runtime/signals/signals_impl.h"

namespace sigtest {

using CatchFn = std::function<void(CatchAnswer*, SignalId, void* results, void* args)>;
using BodyFn = std::function<Word()>;

struct Guarded {
  BodyFn body;
  CatchFn catcher;
};

inline Word GuardedBody(Word data) { return reinterpret_cast<Guarded*>(data)->body(); }
inline Word GuardedCatch(CatchAnswer* a, Word data, SignalId s, void* results, void* args,
                         const ProcDescriptor* self) {
  // KR_Enable hands its catch a descriptor marked as a nested procedure.
  if (self == nullptr || self->env != 1 || self->code != reinterpret_cast<Word>(&GuardedCatch))
    ADD_FAILURE() << "catch called with a wrong descriptor";
  reinterpret_cast<Guarded*>(data)->catcher(a, s, results, args);
  return 0;
}

// Runs body under a catch phrase; gives what KR_Enable gives.
inline Word Enable(BodyFn body, CatchFn catcher) {
  Guarded g{std::move(body), std::move(catcher)};
  return KR_Enable(reinterpret_cast<Word>(&GuardedBody), reinterpret_cast<Word>(&GuardedCatch),
                   reinterpret_cast<Word>(&g));
}

// Signal identities of the tests: the addresses of these words.
inline Word sigWords[4];
inline SignalId SigA() { return reinterpret_cast<SignalId>(&sigWords[0]); }
inline SignalId SigB() { return reinterpret_cast<SignalId>(&sigWords[1]); }
inline SignalId SigC() { return reinterpret_cast<SignalId>(&sigWords[2]); }

inline SignalId Id(Word slot) { return RuntimeError::StaticId(slot); }
inline SignalId Id(tavro::ErrorSlot s) { return RuntimeError::StaticId(s); }

inline std::string Name(SignalId s) {
  if (s == SigA()) return "A";
  if (s == SigB()) return "B";
  if (s == SigC()) return "C";
  if (s == KR_Unwind) return "Unwind";
  if (s == KR_Uncaught) return "Uncaught";
  if (s == Id(RuntimeError::ErrorResumed)) return "ErrorResumed";
  if (s == Id(RuntimeError::UnwindExit)) return "UnwindExit";
  if (s == Id(RuntimeError::ArithmeticFault)) return "ArithmeticFault";
  if (s == Id(RuntimeError::BoundsFault)) return "BoundsFault";
  if (s == Id(RuntimeError::AbstractionFault)) return "AbstractionFault";
  if (s == Id(RuntimeError::UnnamedError)) return "UnnamedError";
  if (s == Id(RuntimeError::ResumeHandled)) return "ResumeHandled";
  if (s == Id(RuntimeError::CurrentSignalQuery)) return "Query";
  if (s == 0) return "NIL";
  return "?";
}

// A catch that logs "<name>:<signal>" for every call and answers `code`/`value` to
// `take` (rejecting everything else).
constexpr SignalId kNone = ~Word(0);
inline CatchFn Logging(std::vector<std::string>& log, std::string name, SignalId take = kNone,
                       Word code = kCatchReject, Word value = 0) {
  return [&log, name, take, code, value](CatchAnswer* a, SignalId s, void*, void*) {
    log.push_back(name + ":" + Name(s));
    if (take != kNone && s == take) {
      a->code = code;
      a->value = value;
    }
  };
}

// An uncaught-signal handler that records its calls.
struct UncaughtCall {
  Word args, signal, zero;
};
inline std::vector<UncaughtCall> uncaughtCalls;
inline void RecordingHandler(void* args, SignalId signal, Word zero) {
  uncaughtCalls.push_back({tavro::W(args), signal, zero});
}
inline const ProcDescriptor* const kRecordingHandler = &tavro::ProcOf<RecordingHandler>;

}  // namespace sigtest
