// Helpers for the installation tests: small test modules and packages installed through the
// KR_ entry points exactly as compiled install procedures call them, a start log, and
// catching one signal around a body.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/installation/installation_scopes_impl.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/kr.h"

namespace insttest {

using tavro::CallDesc;
using tavro::CallSlot;
using tavro::W;
using tavro::As;

// Main bodies append the module's name here, in the order they run.
inline std::vector<std::string>& StartLog() {
  static std::vector<std::string> log;
  return log;
}

// A test module: the main body's descriptor comes first, so the body finds its module
// through the descriptor it is called with.
struct TestModule {
  ProcDescriptor main;
  ProcDescriptor procs[4];
  InterfaceRecord* records[4];
  const char* name;
  int runs;
};

inline Word TestMainBody(Word self) {
  auto* m = reinterpret_cast<TestModule*>(self);
  m->runs++;
  StartLog().push_back(m->name);
  return 0;
}

// Procedures of test modules; Tag tells apart the exporters.
template <int Tag>
Word AddProc(Word a, Word b, Word self) {
  (void)self;
  return a + b + Word(Tag) * 1000;
}
template <int Tag>
Word ConstProc(Word self) {
  (void)self;
  return Word(Tag);
}
// A two-word result, returned through the result address passed first.
template <int Tag>
Word PairProc(Word result, Word a, Word b, Word self) {
  (void)self;
  auto* r = reinterpret_cast<Word*>(result);
  r[0] = a * 2 + Word(Tag);
  r[1] = b * 3 + Word(Tag);
  return 0;
}

inline KR_TypeIndex TypeFor(const char* name) {
  // Test interfaces and frames: type strings built from the name's stamp.
  static std::vector<tavro::UnitTypeString*> keep;
  auto* t = new tavro::UnitTypeString(tavro::StampOf(name), 0);
  keep.push_back(t);
  return KR_GetTypeIndexS(t->get());
}

// Declares `m` as a module named `name` (its install procedure's first step).
inline void Declare(TestModule& m, const char* name) {
  m.name = name;
  m.main = tavro::Proc(&TestMainBody);
  KR_DeclareGlobalFrame(name, &m, TypeFor(name), &m.main);
}

// Installs a module exporting procs[0] as slot `slot` of interface `iface` (n slots).
template <int Tag>
inline void InstallExporter(TestModule& m, const char* name, const char* iface, Word n,
                            Word slot) {
  Declare(m, name);
  m.procs[0] = tavro::Proc(&AddProc<Tag>);
  m.records[0] = KR_ExportInterface(iface, TypeFor(iface), n);
  KR_ExportProcS(m.records[0], &m.procs[0], tavro::Packed(4, 8, slot, 2));
}

// Installs a module importing slot `slot` of interface `iface` (n slots).
inline void InstallImporter(TestModule& m, const char* name, const char* iface, Word n,
                            Word slot) {
  Declare(m, name);
  m.records[0] = KR_ImportInterface(iface, TypeFor(iface), n);
  KR_ImportProcS(m.records[0], tavro::Packed(4, 8, slot, 2));
}

inline Word StateOf(const InterfaceRecord* r, Word slot) {
  return r->binding->entries[slot].state;
}

// ---- catching --------------------------------------------------------------------------

struct Caught {
  bool raised = false;
  SignalId signal = 0;
  Word args[3] = {0, 0, 0};
};
struct CatchState {
  std::function<void()> body;
  SignalId want;  // 0: the first signal other than UNWIND
  Word argWords;
  Caught* out;
};
inline Word CatchBody(Word data) {
  reinterpret_cast<CatchState*>(data)->body();
  return 0;
}
inline Word CatchOne(CatchAnswer* answer, Word data, SignalId signal, void*, void* args,
                     const ProcDescriptor*) {
  auto* st = reinterpret_cast<CatchState*>(data);
  answer->code = kCatchReject;
  if (signal == KR_Unwind) return 0;
  if (st->want != 0 && signal != st->want) return 0;
  st->out->signal = signal;
  if (args) std::memcpy(st->out->args, args, st->argWords * sizeof(Word));
  answer->code = kCatchExit;
  answer->value = 1;
  return 0;
}
// Runs body; a raise of `want` (0: of anything) leaves it and is reported.
inline Caught Catching(SignalId want, std::function<void()> body, Word argWords = 0) {
  Caught c;
  CatchState st{std::move(body), want, argWords, &c};
  c.raised = KR_Enable(W(&CatchBody), W(&CatchOne), W(&st)) != 0;
  return c;
}

inline SignalId Id(Word slot) { return RuntimeError::StaticId(slot); }
inline SignalId Id(tavro::ErrorSlot s) { return RuntimeError::StaticId(s); }

// Problems reported by the check, copied.
inline std::vector<tavro::inst::Problem>& Problems() {
  static std::vector<tavro::inst::Problem> v;
  return v;
}
inline void CollectProblem(const tavro::inst::Problem* problem) {
  Problems().push_back(*problem);
}
inline std::vector<tavro::inst::Problem> Check() {
  Problems().clear();
  tavro::inst::CheckInstallation(&tavro::ProcOf<CollectProblem>);
  return Problems();
}

}  // namespace insttest
