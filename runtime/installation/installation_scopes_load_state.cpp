// InstallationScopesImpl, the load-state side: the interfaces that show the load state,
// KR_VerboseCommit, the start-order diagnostics, its main body and its install procedure.
#include "base/interfaces/RefTab.h"
#include "base/interfaces/RefTabBackdoor.h"
#include "base/interfaces/Rope.h"
#include "runtime/installation/installation_scopes_impl.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateBackdoor.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::inst;

namespace {
// The module's own concrete type strings for ConfigRep, ProgramRep and InterfaceRecord; the
// install procedure pairs each with its opaque type below through KR_ExportType.
constexpr UnitTypeString kConfigTypeString = kScopesModule.Type(1);
constexpr UnitTypeString kProgramTypeString = kScopesModule.Type(2);
constexpr UnitTypeString kInterfaceTypeString = kScopesModule.Type(6);

// The opaque types of LurmLoadState.
constexpr OpaqueTypeString kOpaqueInterface("InterfaceRecord", StampOf(LurmLoadState::kInterface.name));
// All three opaque types take the same stamp, from the LurmLoadState interface name, so only their
// names tell them apart.
constexpr OpaqueTypeString kOpaqueProgram("ProgramRep", StampOf(LurmLoadState::kInterface.name));
constexpr OpaqueTypeString kOpaqueConfig("ConfigRep", StampOf(LurmLoadState::kInterface.name));

// ---- LurmLoadState procedures -------------------------------------------------------------

void BeginInstallation() { KR_BeginInstallation(0); }
// A config's parent or a program's owning config; a load object of any other kind raises the
// unnamed error with no arguments.
ConfigRep* Parent(const LurmLoadState::LoadObject* o) {
  if (o->kind == kKindConfig) return As<ConfigRep*>(o->ref)->parent;
  if (o->kind == kKindProgram) return As<ProgramRep*>(o->ref)->config;
  KR_RaiseError(KR_UnnamedError, nullptr);
}
// Children are visited in list order, and proc receives a pointer to the object embedded in each
// cell rather than a copy.
void EnumerateChildren(ConfigRep* config, const ProcDescriptor* proc) {
  for (ChildCell* c = config->children; c; c = c->next) CallAs<void(LoadObject*)>(proc, &c->object);
}
// Adapter for ForEachInterface: the descriptor travels through its untyped Word argument, and the
// flag passed with each record is true exactly when the record has no slots.
void CallEachInterface(InterfaceRecord* r, Word proc) {
  CallAs<void(InterfaceRecord*, bool)>(As<const ProcDescriptor*>(proc), r, r->slotCount == 0);
}
void EnumerateInterfaces(ConfigRep* config, const ProcDescriptor* proc) {
  ForEachInterface(config->environment, true, &CallEachInterface, W(proc));
}
// Differs from EnumerateInterfaces only in passing false instead of true to ForEachInterface.
void UnmonitoredEnumerateInterfaces(ConfigRep* config, const ProcDescriptor* proc) {
  ForEachInterface(config->environment, false, &CallEachInterface, W(proc));
}
// One call per exported slot, in list order, so an interface with several exported slots is
// reported once for each.
void EnumerateExports(ProgramRep* program, const ProcDescriptor* proc) {
  for (ExportedSlot* s = program->exports; s; s = s->next)
    CallAs<void(InterfaceRecord*, Word)>(proc, s->iface, s->slot);
}
// Only the object's own name; QualifiedName adds the enclosing configs.
Word ObjectName(const LurmLoadState::LoadObject* o) {
  if (o->kind == kKindConfig) return RopeOf(As<ConfigRep*>(o->ref)->name);
  if (o->kind == kKindProgram) return RopeOf(As<ProgramRep*>(o->ref)->name);
  KR_RaiseError(KR_UnnamedError, nullptr);
}
Word QualifiedName(const LurmLoadState::LoadObject* o) {
  return QualifiedNameOf(o->kind, As<void*>(o->ref));
}
KR_TypeIndex ProgramType(ProgramRep* p) { return KR_TypeIndex(p->frameType); }
Word InterfaceName(InterfaceRecord* r) { return RopeOf(r->name); }
KR_TypeIndex InterfaceType(InterfaceRecord* r) { return KR_TypeIndex(r->type); }
// Linear search of the committed type exports; the first match wins, and 0 means the opaque type
// has no committed concrete type.
KR_TypeIndex ConcreteTypeFromAbstractType(KR_TypeIndex opaque) {
  for (TypeExport* t = SF.committedTypeExports; t; t = t->next)
    if (t->opaqueType == opaque) return KR_TypeIndex(t->concreteType);
  return 0;
}
// A resumable search: pass back the cell it returned to get the next match. With programs A(foo),
// B(bar), C(foo), the first call gives A, the call with prev = A gives C, and the call with prev =
// C gives nullptr.
ProgramCell* ProgramListFromName(Word name, ProgramCell* prev) {
  // Before the first commit binds UXStrings there is nothing to convert a name with.
  if (!Committed<UXStrings::Create>(SF.uxStrings)) return nullptr;
  const char* s = UXStrings::Create(SF.uxStrings, As<ROPE>(name));
  ProgramCell* c = SF.allPrograms;
  // If prev's name does not match s, the scan restarts at prev itself instead of after it.
  if (prev != nullptr) c = NamesEqual(prev->program->name, s) ? prev->next : prev;
  for (; c; c = c->next)
    if (NamesEqual(c->program->name, s)) return c;
  return nullptr;
}

// ---- problem procedures ----------------------------------------------------------------

void TavroCoreReport(const Problem* problem) {
  // Keeps a copy of the problem, pushed at the front, so CoreProblems lists the newest first.
  auto* cell = static_cast<ProblemCell*>(NewRecord(sizeof(ProblemCell), SF.problemCellType));
  cell->problem = *problem;
  cell->next = SF.coreProblems;
  SF.coreProblems = cell;
}
// Used by KR_VerboseCommit, where problems found by the check are dropped rather than recorded.
void IgnoreProblem(const Problem*) {}

// Pushing each name reverses the input. SF.startOrder is itself pushed newest first, so a start
// order of C, B, A yields the names A, B, C, oldest first.
RopeListCell* ListOf(ProgramCell* programs) {
  RopeListCell* list = nullptr;
  for (ProgramCell* c = programs; c; c = c->next) {
    auto* cell = static_cast<RopeListCell*>(NewRecord(sizeof(RopeListCell), SF.ropeListType));
    cell->first = QualifiedNameOf(kKindProgram, c->program);
    cell->rest = list;
    list = cell;
  }
  return list;
}

// scopesStarted is set last. RunProgram compares its value before and after this body to know that
// the commit here wrapped the module's own exports and that they must be unwrapped again.
void MainBody() {
  SF.lookupKey = NewInterfaceRecord(nullptr, 0, 0);
  CheckInstallation(&ProcOf<TavroCoreReport>);
  KR_CommitInstallation();
  ConvertToRefTab();
  KR_EnableAborts(&SF.installationFree);
  KR_EnableAborts(&SF.inspectionFree);
  SF.scopesStarted = 1;
}

}  // namespace

namespace tavro::inst {

// Each config from below the global config contributes its name and then '.', and a program
// appends its own name last. The global config, a null config and any config without a parent
// contribute 0, so that chain ends there.
Word QualifiedNameOf(Word kind, void* ref) {
  // Before the first commit binds Rope there is nothing to build a name with.
  if (!Committed<Rope::Cat, Rope::Concat, Rope::FromChar>(SF.rope)) return 0;
  if (kind == kKindProgram) {
    auto* p = static_cast<ProgramRep*>(ref);
    return W(Rope::Concat(SF.rope, As<ROPE>(QualifiedNameOf(kKindConfig, p->config)),
                          As<ROPE>(RopeOf(p->name))));
  }
  if (kind == kKindConfig) {
    auto* c = static_cast<ConfigRep*>(ref);
    if (c == nullptr || c == SF.globalConfig || c->parent == nullptr) return 0;
    return W(Rope::Cat(SF.rope, As<ROPE>(QualifiedNameOf(kKindConfig, c->parent)),
                       As<ROPE>(RopeOf(c->name)), Rope::FromChar(SF.rope, '.'), nullptr,
                       nullptr));
  }
  return 0;
}

RopeListCell* ListStartOrder() { return ListOf(SF.startOrder); }
RopeListCell* ListStartTraps() { return ListOf(SF.trapStarts); }
ProblemCell* CoreProblems() { return SF.coreProblems; }
ConfigRep* GlobalConfig() { return SF.globalConfig; }
ConfigRep* PendingConfig() { return SF.pendingConfig; }
ConfigRep* CurrentConfig() { return SF.currentConfig; }
ProgramRep* CurrentProgram() { return SF.currentProgram; }
ProgramCell* AllPrograms() { return SF.allPrograms; }
ProgramCell* StartOrder() { return SF.startOrder; }
ProgramCell* TrapStarts() { return SF.trapStarts; }
// Walks the whole list on every call.
Word UnboundBlockCount() {
  Word n = 0;
  for (UnboundBlockCell* c = SF.unboundBlocks; c; c = c->next) n++;
  return n;
}
Word UnboundUsedInBlock() { return SF.unboundUsed; }
// True only after MainBody has run to its end.
bool ScopesStarted() { return SF.scopesStarted != 0; }

}  // namespace tavro::inst

// Unlike MainBody, problems from the check are ignored, so nothing is added to CoreProblems.
extern "C" void KR_VerboseCommit(void) {
  CheckInstallation(&ProcOf<IgnoreProblem>);
  KR_CommitInstallation();
}

// The imports and exports below must be declared before the module runs. The argument is returned
// unchanged.
extern "C" Word KR_install_InstallationScopesImpl(Word x) {
  EnsureTypes();
  kScopesModule.Declare<MainBody>(&SF);

  // Only the procedures named here are bound, so code in this module may call no others from these
  // interfaces.
  SF.refTab = Import(RefTab::kInterface);
  ImportProcs<RefTab::Create, RefTab::Fetch, RefTab::Store, RefTab::Insert, RefTab::Erase,
              RefTab::Pairs>(SF.refTab);
  SF.refTabBackdoor = Import(RefTabBackdoor::kInterface);
  ImportProcs<RefTabBackdoor::UnmonitoredPairs>(SF.refTabBackdoor);
  SF.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Cat, Rope::Concat, Rope::FromChar>(SF.rope);
  SF.runtimeError = Import(RuntimeError::kInterface);
  SF.uxStrings = Import(UXStrings::kInterface);
  ImportProcs<UXStrings::Create, UXStrings::ToRope>(SF.uxStrings);

  namespace L = LurmLoadState;
  // All LurmLoadState procedures of this module are exported through this one record, which is
  // kept in SF.
  InterfaceRecord* r = SF.lurmLoadState = Export(L::kInterface);
  ExportProc<L::BeginInstallation, BeginInstallation>(r);
  ExportProc<L::CommitInstallation, KR_CommitInstallation>(r);
  ExportProc<L::AbortInstallation, KR_AbortInstallation>(r);
  ExportProc<L::CheckInstallation, CheckInstallation>(r);
  ExportProc<L::GlobalConfig, tavro::inst::GlobalConfig>(r);
  ExportProc<L::Parent, Parent>(r);
  ExportProc<L::EnumerateChildren, EnumerateChildren>(r);
  ExportProc<L::EnumerateInterfaces, EnumerateInterfaces>(r);
  ExportProc<L::EnumerateExports, EnumerateExports>(r);
  ExportProc<L::ObjectName, ObjectName>(r);
  ExportProc<L::QualifiedName, QualifiedName>(r);
  ExportProc<L::ProgramType, ProgramType>(r);
  ExportProc<L::InterfaceName, InterfaceName>(r);
  ExportProc<L::InterfaceType, InterfaceType>(r);
  ExportProc<L::ConcreteTypeFromAbstractType, ConcreteTypeFromAbstractType>(r);
  SF.lurmLoadStateBackdoor = Export(LurmLoadStateBackdoor::kInterface);
  ExportProc<LurmLoadStateBackdoor::UnmonitoredEnumerateInterfaces, UnmonitoredEnumerateInterfaces>(
      SF.lurmLoadStateBackdoor);
  SF.lurmLoadStateQuery = Export(LurmLoadStateQuery::kInterface);
  ExportProc<LurmLoadStateQuery::ProgramListFromName, ProgramListFromName>(SF.lurmLoadStateQuery);

  // Pairs each opaque LurmLoadState type with this module's concrete record type of the same name.
  KR_ExportType("InterfaceRecord", KR_GetTypeIndexS(kOpaqueInterface.get()),
                KR_GetTypeIndexS(kInterfaceTypeString.get()));
  KR_ExportType("ProgramRep", KR_GetTypeIndexS(kOpaqueProgram.get()),
                KR_GetTypeIndexS(kProgramTypeString.get()));
  KR_ExportType("ConfigRep", KR_GetTypeIndexS(kOpaqueConfig.get()),
                KR_GetTypeIndexS(kConfigTypeString.get()));
  return x;
}

TAVRO_MODULE_RUN(InstallationScopesImpl, SF)
