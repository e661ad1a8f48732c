// Catch phrases written as C++ lambdas: a body, and a choice of the signals that leave it
// (Catch) or that are resumed (Resuming).
#pragma once

#include <type_traits>

#include "runtime/iface.h"

namespace tavro {

namespace detail {
// Runs body() under a catch that answers `code` for the signals take(signal, args) chooses
// and rejects every other one; gives KR_Enable's result (1 after an exit).
template <Word code, typename Body, typename Take>
Word CatchWith(Body& body, Take& take) {
  struct Call {
    Body* body;
    Take* take;
    static Word Run(Word data) {
      (*As<Call*>(data)->body)();
      return 0;
    }
    static Word Choose(CatchAnswer* answer, Word data, SignalId signal, void* results,
                       void* args, const ProcDescriptor* self) {
      (void)results, (void)self;
      if (signal != KR_Unwind && (*As<Call*>(data)->take)(signal, args)) {
        answer->code = code;
        answer->value = 1;
      } else {
        answer->code = kCatchReject;
      }
      return 0;
    }
  };
  Call call{&body, &take};
  return KR_Enable(W(&Call::Run), W(&Call::Choose), W(&call));
}
}  // namespace detail

// Runs body() under a catch that asks take(signal, args) about every signal passing it:
// true leaves the body (UNWIND first reaches the frames in between), false lets the signal
// go on. take runs on top of the raiser's stack, before anything is unwound, so it copies
// what it needs from the argument record. Gives true when the body returned, false when a
// signal left it.
template <typename Body, typename Take>
bool Catch(Body&& body, Take&& take) {
  return detail::CatchWith<kCatchExit>(body, take) == 0;
}

// Runs body() under a catch that resumes every SIGNAL take(signal, args) answers true for:
// the raise returns to its raiser, and nothing is unwound. For signals whose raisers go on
// when resumed, this costs no transfer of control.
template <typename Body, typename Take>
void Resuming(Body&& body, Take&& take) {
  detail::CatchWith<kCatchResume>(body, take);
}

}  // namespace tavro
