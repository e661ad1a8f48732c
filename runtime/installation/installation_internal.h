// Internal records and state of the installation machinery (InstallationScopesImpl,
// InstallationTypesImpl, the trap modules and the linker helpers). Only the files of the
// installation machinery include this header; everything else goes through kr.h and the
// load-state interfaces.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <cstdint>

#include "runtime/iface.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateBackdoor.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/monitor.h"

namespace tavro::inst {

// ---- records (all collected, allocated with KR_NewObject under registered types) --------

// A LoadObject: kind 0 program, kind 1 config.
enum : Word { kKindProgram = 0, kKindConfig = 1 };
struct LoadObject {
  Word kind;
  void* ref;
};
struct ChildCell {
  LoadObject object;
  ChildCell* next;
};

struct EnvCell {
  InterfaceRecord* iface;
  EnvCell* next;
};
// kind 0: value is the first EnvCell (newest first); kind 1: value is a RefTab.Ref.
enum : Word { kEnvList = 0, kEnvTable = 1 };
struct Environment {
  Word kind;
  Word value;
};

struct ExportedSlot {
  InterfaceRecord* iface;
  Word slot;
  ExportedSlot* next;
};

}  // namespace tavro::inst

// The two records that kr.h names opaquely.
struct ConfigRep {
  ConfigRep* parent;
  const char* name;
  tavro::inst::ChildCell* controls;
  tavro::inst::ChildCell* lastControl;
  tavro::inst::ChildCell* children;
  Word hideNames;
  tavro::inst::Environment* environment;
  Word started;
};
struct ProgramRep {
  const char* name;
  void* globalFrame;
  Word frameType;
  ProcDescriptor* mainBody;
  ConfigRep* config;
  tavro::inst::ExportedSlot* exports;
  Word started;
};

namespace tavro::inst {

struct ProcExport {
  ProcDescriptor* descriptor;
  Word resultBytes, argumentBytes, parameterCount;
  ProgramRep* program;
  ProcExport* next;
};
struct ProcImport {
  Word resultBytes, argumentBytes, parameterCount;
  ProgramRep* program;
  ProcImport* next;
};
struct VarExport {
  void* address;
  ProgramRep* program;
  VarExport* next;
};
struct TypeExport {
  const char* name;
  Word opaqueType, concreteType;
  ProgramRep* program;
  TypeExport* next;
};
struct TypeClash {
  const char* name;
  ProgramRep* program;
  ProgramRep* earlierProgram;
  TypeClash* next;
};
// A cell of a list of programs {program, next}, as LurmLoadStateQuery hands them out.
using ProgramCell = LurmLoadStateQuery::ProgramListCell;
struct StartTrapRecord {
  Word code;
  Word env;
  ProgramRep* program;
};
// The six words handed to a problem procedure, and the problem codes.
using LurmLoadState::Problem;
using LurmLoadState::kUnboundImport;
using LurmLoadState::kMultipleExports;
using LurmLoadState::kRebinding;
using LurmLoadState::kInterfaceClash;
using LurmLoadState::kOpaqueTypeClash;
struct ProblemCell {
  Problem problem;
  ProblemCell* next;
};

constexpr Word kUnboundBlockSize = 337;
struct UnboundBlock {
  UnboundTrapDescriptor d[kUnboundBlockSize];
};
struct UnboundBlockCell {
  UnboundBlock* block;
  UnboundBlockCell* next;
};
// A LIST OF ROPE cell.
struct RopeListCell {
  Word first;
  RopeListCell* rest;
};

// ---- trap stubs -----------------------------------------------------------------------

// Number of argument words a stub must forward for these sizes (0..17), or raises
// RuntimeError.BoundsFault when no stub exists (start_trap_impl.cpp).
Word TrapArgumentWords(Word resultBytes, Word argumentBytes, Word parameterCount);

// Start traps and unbound traps each have one stub per argument-word count 0..17; the
// stub for k words takes k argument words and then the descriptor. A family differs only in
// Resolve, which is given the stub's descriptor and gives the descriptor the call goes on to
// (starting a program or raising on the way); the stub then calls it with the same argument
// words, so arguments and result pass unchanged.
constexpr size_t kTrapStubCount = 18;
template <size_t>
using ArgWord = Word;
using TrapResolve = const ProcDescriptor* (*)(Word self);

template <TrapResolve Resolve, typename Seq>
struct TrapStub;
template <TrapResolve Resolve, size_t... I>
struct TrapStub<Resolve, std::index_sequence<I...>> {
  static Word Stub(ArgWord<I>... a, Word self) {
    const ProcDescriptor* d = Resolve(self);
    return reinterpret_cast<Word (*)(ArgWord<I>..., Word)>(d->code)(a..., W(d));
  }
};

template <TrapResolve Resolve>
struct TrapStubs {
  // The code addresses of the stubs, by argument-word count.
  static const std::array<Word, kTrapStubCount>& Table() {
    static const auto table = Make(std::make_index_sequence<kTrapStubCount>());
    return table;
  }
  static bool Contains(Word code) {
    for (Word h : Table())
      if (h == code) return true;
    return false;
  }
  // The stub that forwards a procedure with these sizes.
  static Word For(Word resultBytes, Word argumentBytes, Word parameterCount) {
    return Table()[TrapArgumentWords(resultBytes, argumentBytes, parameterCount)];
  }

 private:
  template <size_t... K>
  static std::array<Word, sizeof...(K)> Make(std::index_sequence<K...>) {
    return {reinterpret_cast<Word>(&TrapStub<Resolve, std::make_index_sequence<K>>::Stub)...};
  }
};

// ---- helpers shared by the installation files ------------------------------------------

// Bytes of an interface record / binding table with n slots.
inline size_t InterfaceRecordBytes(Word n) {
  return offsetof(InterfaceRecord, slots) + n * sizeof(Word);
}
inline size_t BindingTableBytes(Word n) {
  return offsetof(BindingTable, entries) + n * sizeof(BindingEntry);
}

// ---- type registry (installation_types_impl.cpp) ----------------------------------------
using FoundType = LurmLoadStateBackdoor::FindResult;
FoundType Register(TypeString s, Word check, TypeString referent, bool lookupOnly);
TypeString TypeStringOf(KR_TypeIndex index, bool monitored);
// TRUE once the registry has moved its entries into its two tables.
bool RegistryInTables();
uint32_t TypeStringHash(TypeString s);
bool TypeStringEqual(TypeString a, TypeString b);

// ---- trap stubs (start_trap_impl.cpp, unbound_trap_impl.cpp) ----------------------------
bool IsStartTrapCode(Word code);
bool IsUnboundTrapCode(Word code);

// ---- installation state (installation_*.cpp) --------------------------------------------
// Identities of the installation module's signals, read from its RuntimeError import once
// that is bound, else from the shared words.
SignalId StartedTwiceId();
SignalId UnboundProcedureId();

// Starts the program of a start-trap record (used by the trap stubs).
void StartTrapProgram(ProgramRep* p);
// Restores a descriptor that is still wrapped after its program has started.
void UnwrapStartTrap(ProcDescriptor* d);

// Unmonitored diagnostics: qualified names of programs in start order / trap-start order.
RopeListCell* ListStartOrder();
RopeListCell* ListStartTraps();
ProblemCell* CoreProblems();
// The installation state, for tests of the installation machinery.
ConfigRep* GlobalConfig();
ConfigRep* PendingConfig();
ConfigRep* CurrentConfig();
ProgramRep* CurrentProgram();
ProgramCell* AllPrograms();
ProgramCell* StartOrder();
ProgramCell* TrapStarts();
Word UnboundBlockCount();
Word UnboundUsedInBlock();
bool ScopesStarted();

}  // namespace tavro::inst
