// A catch phrase written as C++ lambdas: a body, and a choice of the signals that leave it.
#pragma once

#include <type_traits>

#include "runtime/iface.h"

namespace tavro {

// Runs body() under a catch that asks take(signal, args) about every signal passing it:
// true leaves the body (UNWIND first reaches the frames in between), false lets the signal
// go on. take runs on top of the raiser's stack, before anything is unwound, so it copies
// what it needs from the argument record. Gives true when the body returned, false when a
// signal left it.
template <typename Body, typename Take>
bool Catch(Body&& body, Take&& take) {
  using B = std::remove_reference_t<Body>;
  using T = std::remove_reference_t<Take>;
  struct Call {
    B* body;
    T* take;
    static Word Run(Word data) {
      (*As<Call*>(data)->body)();
      return 0;
    }
    static Word Choose(CatchAnswer* answer, Word data, SignalId signal, void* results,
                       void* args, const ProcDescriptor* self) {
      (void)results, (void)self;
      if (signal != KR_Unwind && (*As<Call*>(data)->take)(signal, args)) {
        answer->code = kCatchExit;
        answer->value = 1;
      } else {
        answer->code = kCatchReject;
      }
      return 0;
    }
  };
  Call call{&body, &take};
  return KR_Enable(W(&Call::Run), W(&Call::Choose), W(&call)) == 0;
}

}  // namespace tavro
