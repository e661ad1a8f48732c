// Helpers of the floating-point tests: running a call under a catch that counts the
// 64-bit support's overflow reports and zero divisors (resuming both) and takes the
// errors the floating-point units raise, and reading values as bits.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "floatingpoint/double_entries.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/kr.h"
#include "tests/test_seed.h"

namespace fptest {

struct Watched {
  int overflows = 0;       // DOverflow reports, each resumed
  int zeroDivisors = 0;    // ZeroDivisor signals, each resumed
  SignalId error = 0;      // the ERROR that ended the call, if any
  Word errorArg = 0;       // its first argument word
  bool exitOnOverflow = false;  // take the first overflow report by exiting
};

inline SignalId Id(tavro::ErrorSlot s) { return RuntimeError::StaticId(s); }

struct WatchState {
  std::function<void()> body;
  Watched* out;
  SignalId floatError;
};

inline Word WatchBody(Word data) {
  reinterpret_cast<WatchState*>(data)->body();
  return 0;
}
inline Word WatchCatch(CatchAnswer* answer, Word data, SignalId signal, void*, void* args,
                       const ProcDescriptor*) {
  auto st = reinterpret_cast<WatchState*>(data);
  answer->code = kCatchReject;
  if (signal == tavro::fp::DOverflowId()) {
    st->out->overflows++;
    if (st->out->exitOnOverflow) {
      answer->code = kCatchExit;
      answer->value = 1;
    } else {
      answer->code = kCatchResume;
    }
  } else if (signal == Id(RuntimeError::ZeroDivisor)) {
    st->out->zeroDivisors++;
    answer->code = kCatchResume;
  } else if (signal == Id(RuntimeError::BoundsFault) ||
             signal == Id(RuntimeError::ArithmeticFault) ||
             (st->floatError != 0 && signal == st->floatError)) {
    st->out->error = signal;
    if (args != nullptr) std::memcpy(&st->out->errorArg, args, sizeof(Word));
    answer->code = kCatchExit;
    answer->value = 1;
  }
  return 0;
}

// Runs body under the catch; floatError, when given, is taken as well.
inline Watched Watch(std::function<void()> body, SignalId floatError = 0,
                     bool exitOnOverflow = false) {
  Watched w;
  w.exitOnOverflow = exitOnOverflow;
  WatchState st{std::move(body), &w, floatError};
  KR_Enable(reinterpret_cast<Word>(&WatchBody), reinterpret_cast<Word>(&WatchCatch),
            reinterpret_cast<Word>(&st));
  return w;
}

template <typename T>
uint64_t Bits(T v) {
  static_assert(sizeof(T) == 8);
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
inline double DoubleOf(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace fptest
