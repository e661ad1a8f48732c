// Helpers of the single-precision tests: the units installed at the top level and bound
// through the records a client imports, and calls run under a catch that tells which of
// the package's errors they raised.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "floatingpoint/interfaces/Ieee.h"
#include "floatingpoint/interfaces/Real.h"
#include "floatingpoint/interfaces/RealFns.h"
#include "floatingpoint/interfaces/RealSupport.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"
#include "runtime/kr.h"
#include "tests/test_seed.h"

extern "C" {
Word KR_install_RealImpl(Word);
Word KR_install_RealSupportImpl(Word);
Word KR_install_RealFnsImpl(Word);
Word KR_install_FloatingPointImpl(Word);
Word KR_install_TavroCore(Word);
}

namespace realtest {

inline float F(uint32_t w) { return std::bit_cast<float>(w); }
inline uint32_t B(float x) { return std::bit_cast<uint32_t>(x); }
inline bool IsNan(uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x7FFFFFu) != 0; }

struct World {
  InterfaceRecord* real;
  InterfaceRecord* ieee;
  InterfaceRecord* realSupport;
  InterfaceRecord* realFns;
  InterfaceRecord* common;
};

inline World ImportAll() {
  World w;
  w.real = tavro::Import(Real::kInterface);
  w.ieee = tavro::Import(Ieee::kInterface);
  w.realSupport = tavro::Import(RealSupport::kInterface);
  w.realFns = tavro::Import(RealFns::kInterface);
  w.common = tavro::Import(FloatingPointCommon::kInterface);
  KR_CommitInstallation();
  return w;
}

// The single-precision units and the package's error module installed at the top level;
// they start on their first call.
inline const World& Units() {
  static World w = [] {
    KR_install_FloatingPointImpl(0);
    KR_install_RealImpl(0);
    KR_install_RealSupportImpl(0);
    KR_install_RealFnsImpl(0);
    return ImportAll();
  }();
  return w;
}

// The core started, and the records as a client outside it binds them.
inline const World& Core() {
  static World w = [] {
    KR_install_TavroCore(0);
    return ImportAll();
  }();
  return w;
}

enum Outcome { kValue, kDomain, kOutOfRange, kRangeSignal, kArithmetic, kUnnamed, kOther };

inline const char* OutcomeName(int o) {
  static const char* names[] = {"value", "FloatError 0", "FloatError 5", "Real.RangeSignal",
                                "ArithmeticFault", "UnnamedError", "another error"};
  return names[o];
}

struct Raised {
  int outcome = kValue;
  Word args[2] = {0, 0};
};

struct RunState {
  const World* world;
  std::function<void()> body;
  Raised* out;
  bool resume;  // answer Real.RangeSignal with resume instead of exit
};

inline Word RunBody(Word data) {
  reinterpret_cast<RunState*>(data)->body();
  return 0;
}
inline Word RunCatch(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
                     const ProcDescriptor* self) {
  (void)results, (void)self;
  auto* st = reinterpret_cast<RunState*>(data);
  const World& w = *st->world;
  int o = kOther;
  if (signal == FloatingPointCommon::FloatError(w.common)) {
    o = static_cast<Word*>(args)[0] == FloatingPointCommon::kDomainError ? kDomain : kOutOfRange;
  } else if (signal == Real::RangeSignal(w.real)) {
    o = kRangeSignal;
  } else if (signal == RuntimeError::StaticId(RuntimeError::ArithmeticFault)) {
    o = kArithmetic;
  } else if (signal == KR_UnnamedError) {
    o = kUnnamed;
  } else if (signal == KR_Unwind || signal == KR_Uncaught) {
    answer->code = kCatchReject;
    return 0;
  }
  st->out->outcome = o;
  if (args != nullptr) std::memcpy(st->out->args, args, sizeof(Word) * (o == kRangeSignal ? 2 : 1));
  if (o == kRangeSignal && st->resume) {
    answer->code = kCatchResume;
    return 0;
  }
  answer->code = kCatchExit;
  answer->value = 1;
  return 0;
}

// Runs body; an error the package raises (or the signal, unless resumed) leaves it.
inline Raised Calling(const World& w, std::function<void()> body, bool resumeRangeSignal = false) {
  Raised r;
  RunState st{&w, std::move(body), &r, resumeRangeSignal};
  KR_Enable(reinterpret_cast<Word>(&RunBody), reinterpret_cast<Word>(&RunCatch),
            reinterpret_cast<Word>(&st));
  return r;
}

}  // namespace realtest
