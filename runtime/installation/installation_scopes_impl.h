// The global frame of InstallationScopesImpl: the installation state of the world, shared by
// the files of the module (scopes and binding, starts, inspection).
#pragma once

#include "base/interfaces/RefTab.h"
#include "runtime/installation/installation_internal.h"
#include "runtime/unit.h"

namespace tavro::inst {

// The module's identification and the stamp of its record types.
[[gnu::used]] inline constexpr Module kScopesModule{"InstallationScopesImpl"};

struct RecordCell {  // a cell of needsWork
  InterfaceRecord* iface;
  RecordCell* next;
};

struct ScopesFrame {
  // Imported interface records.
  InterfaceRecord* refTab;
  InterfaceRecord* refTabBackdoor;
  InterfaceRecord* rope;
  InterfaceRecord* runtimeError;
  InterfaceRecord* uxStrings;
  // Exported interface records.
  InterfaceRecord* lurmLoadState;
  InterfaceRecord* lurmLoadStateBackdoor;
  InterfaceRecord* lurmLoadStateQuery;
  // The module's own ERROR: KR_Start of a frame no module was declared with.
  Word undeclaredFrame;
  // Type indexes of the module's records.
  Word configType, programType, environmentType, envCellType, childCellType;
  Word interfaceType, bindingType, procExportType, procImportType, varExportType;
  Word exportedSlotType, typeExportType, typeClashType, recordCellType, programCellType;
  Word startTrapType, unboundBlockType, unboundBlockCellType, problemCellType, ropeListType;
  // Installation state.
  MonitorLock monitor;
  Word worldBegun;
  Word scopesStarted;
  Word firstStartDone;
  Word installationLocked;
  Condition installationFree;
  Word inspectionLocked;
  Condition inspectionFree;
  ConfigRep* globalConfig;
  ConfigRep* pendingConfig;
  ConfigRep* currentConfig;
  ProgramRep* currentProgram;
  RecordCell* needsWork;
  TypeExport* pendingTypeExports;
  TypeExport* pendingTypeExportsTail;
  TypeExport* committedTypeExports;
  TypeClash* typeClashes;
  ProgramCell* allPrograms;
  ProgramCell* startOrder;
  ProgramCell* trapStarts;
  ProblemCell* coreProblems;
  UnboundBlockCell* unboundBlocks;
  Word unboundUsed;
  InterfaceRecord* lookupKey;
};
extern ScopesFrame SF;

// Whether a commit has bound these procedure slots of r: from then on a call reaches the
// exporter (through a start trap that starts it first) or the unbound trap.
template <auto... Slots>
bool Committed(const InterfaceRecord* r) {
  return r != nullptr && ((Slots.value(r) != nullptr) && ...);
}

// The table of a table environment.
inline RefTab::Ref TableOf(const Environment* env) { return As<RefTab::Ref>(env->value); }

// installation_scopes_impl.cpp
void EnsureWorld();
void EnsureTypes();
void* NewRecord(size_t bytes, Word type);
void AutomaticCommit();
void TakeInstallationLock();
void GiveInstallationLock();
void TakeInspectionLock();
void GiveInspectionLock();
void GiveBothLocks();  // the inspection lock, then the installation lock
void EnvironmentInsert(Environment* env, InterfaceRecord* r);
Environment* NewEnvironment();
InterfaceRecord* NewInterfaceRecord(const char* name, Word type, Word slotCount);
void ForEachInterface(Environment* env, bool monitored, void (*f)(InterfaceRecord*, Word),
                      Word data);
void CheckInstallation(const ProcDescriptor* problemProc);
void ConvertToRefTab();
Word RopeOf(const char* name);
bool NamesEqual(const char* a, const char* b);

// installation_scopes_start.cpp
void WrapStartTrap(ProcDescriptor* d, Word resultBytes, Word argumentBytes,
                   Word parameterCount, ProgramRep* program);
void StartConfig(ConfigRep* c);
void StartProgram(ProgramRep* p);

// installation_scopes_load_state.cpp
Word QualifiedNameOf(Word kind, void* ref);

}  // namespace tavro::inst
