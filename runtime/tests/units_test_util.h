// Helpers for the tests of the storage, move, checksum, process and literal units:
// running a body under a catch that takes one signal and keeps a copy of its arguments.
#pragma once

#include <gc.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "tests/test_seed.h"

#include "runtime/interfaces/RuntimeError.h"
#include "runtime/kr.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace unittest {

struct Caught {
  bool raised = false;
  Word args[4] = {0, 0, 0, 0};  // the first words of the argument record
  bool hadArgs = false;
  SignalId signal = 0;  // the signal taken
};

struct CatchState {
  std::function<void()> body;
  SignalId want;
  Caught* out;
  Word argWords;
};

inline Word CatchBody(Word data) {
  reinterpret_cast<CatchState*>(data)->body();
  return 0;
}
inline Word CatchOne(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
                     const ProcDescriptor* self) {
  (void)results, (void)self;
  auto st = reinterpret_cast<CatchState*>(data);
  if (signal == KR_Unwind || (st->want != 0 && signal != st->want)) {
    answer->code = kCatchReject;
    return 0;
  }
  st->out->signal = signal;
  st->out->hadArgs = args != nullptr;
  if (args != nullptr) std::memcpy(st->out->args, args, st->argWords * sizeof(Word));
  answer->code = kCatchExit;
  answer->value = 1;
  return 0;
}

// Runs body; when it raises `want` (0: any signal), the raise is caught (its first
// argWords argument words copied) and the body is left.
inline Caught Catching(SignalId want, std::function<void()> body, Word argWords = 0) {
  Caught c;
  CatchState st{std::move(body), want, &c, argWords};
  Word r = KR_Enable(reinterpret_cast<Word>(&CatchBody), reinterpret_cast<Word>(&CatchOne),
                     reinterpret_cast<Word>(&st));
  c.raised = r != 0;
  return c;
}

// Starts the core (the first call in a test process builds it) and gives the record of an
// interface the core shows, as a module installed after the core imports it.
inline InterfaceRecord* CoreInterface(const tavro::Interface& i) {
  KR_install_TavroCore(0);
  return tavro::Import(i);
}

// Declares, at the top level, a module with no main body; whatever it exports is bound by
// the next commit.
inline void DeclareTopLevelModule(const char* name) {
  // Kept for the life of the world: the registry holds type strings by address.
  auto* type = new tavro::UnitTypeString(tavro::StampOf(name), 0);
  void* frame = GC_malloc_uncollectable(sizeof(Word));
  KR_DeclareGlobalFrame(name, frame, KR_GetTypeIndexS(type->get()),
                        &tavro::ProcOf<tavro::NoMainBody>);
}

inline SignalId BoundsFault() { return RuntimeError::StaticId(RuntimeError::BoundsFault); }
inline SignalId ArithmeticFault() { return RuntimeError::StaticId(RuntimeError::ArithmeticFault); }

// A seeded generator whose seed a failing test prints.
struct Rng {
  uint32_t seed;
  std::mt19937 gen;
  explicit Rng(uint32_t s = uint32_t(TestSeed())) : seed(s), gen(s) {}
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen); }
  uint8_t Byte() { return uint8_t(gen()); }
};

}  // namespace unittest

namespace unittest {

// Installs a module at the top level and starts it (the start commits the installation),
// then binds an importer's record of the interface it exports.
inline InterfaceRecord* InstallAndImport(Word (*install)(Word), Word (*run)(Word),
                                         const tavro::Interface& i) {
  install(0);
  run(0);
  InterfaceRecord* r = tavro::Import(i);
  KR_CommitInstallation();
  return r;
}

}  // namespace unittest
