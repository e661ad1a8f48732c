// InstallationScopesImpl, part 4: the load-state interfaces it exports, KR_VerboseCommit,
// the start-order diagnostics, its main body and its install procedure.
#include "base/interfaces/RefTab.h"
#include "base/interfaces/RefTabBackdoor.h"
#include "base/interfaces/Rope.h"
#include "runtime/installation_state.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateBackdoor.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::inst;

namespace {
TAVRO_MODULE_WHAT("InstallationScopesImpl");

// The stamp of this module. The type strings numbered 1, 2 and 6 under it are bound at the end of
// install as the concrete types of ConfigRep, ProgramRep and InterfaceRecord.
constexpr VersionStamp kStamp = StampOf("InstallationScopesImpl");
constexpr UnitTypeString kConfigTypeString(kStamp, 1);
constexpr UnitTypeString kProgramTypeString(kStamp, 2);
constexpr UnitTypeString kInterfaceTypeString(kStamp, 6);

// The opaque types of LurmLoadState.
constexpr OpaqueTypeString kOpaqueInterface("InterfaceRecord", StampOf("LurmLoadState"));
constexpr OpaqueTypeString kOpaqueProgram("ProgramRep", StampOf("LurmLoadState"));
constexpr OpaqueTypeString kOpaqueConfig("ConfigRep", StampOf("LurmLoadState"));

// SF.rope is tested first because each slot lookup goes through it. All three procedures are
// checked because QualifiedNameOf calls Cat, Concat and FromChar.
bool RopeUsable() {
  // Until Rope is exported: qualified names are NIL.
  return SF.rope && KR_IsBound(Rope::Cat.value(SF.rope)) &&
         KR_IsBound(Rope::Concat.value(SF.rope)) && KR_IsBound(Rope::FromChar.value(SF.rope));
}

// ---- LurmLoadState procedures -------------------------------------------------------------

Word BeginInstallationProc(Word self) {
  (void)self;
  // Each exported procedure takes its interface's arguments followed by a self word it ignores. It
  // returns 0 when the slot declares no result.
  KR_BeginInstallation(0);
  return 0;
}
Word CommitInstallationProc(Word self) {
  (void)self;
  KR_CommitInstallation();
  return 0;
}
Word AbortInstallationProc(Word self) {
  (void)self;
  KR_AbortInstallation();
  return 0;
}
Word CheckInstallationProc(Word problemProc, Word self) {
  (void)self;
  // problemProc arrives as a plain word and is handed on as a descriptor pointer.
  // CheckInstallation calls it once per problem found.
  CheckInstallation(As<const ProcDescriptor*>(problemProc));
  return 0;
}
Word GlobalConfigProc(Word self) {
  (void)self;
  return W(SF.globalConfig);
}
Word ParentProc(Word object, Word self) {
  (void)self;
  auto* o = As<LoadObject*>(object);
  // A config's parent is its enclosing config, and a program's parent is the config holding it.
  // Any other kind raises the unnamed error.
  if (o->kind == kKindConfig) return W(static_cast<ConfigRep*>(o->ref)->parent);
  if (o->kind == kKindProgram) return W(static_cast<ProgramRep*>(o->ref)->config);
  KR_RaiseError(KR_UnnamedError, nullptr);
}
Word EnumerateChildrenProc(Word config, Word proc, Word self) {
  (void)self;
  // proc gets the address of each cell's own LoadObject, in list order. The callee therefore sees
  // the object in place.
  for (ChildCell* c = As<ConfigRep*>(config)->children; c; c = c->next)
    CallDesc(As<const ProcDescriptor*>(proc), &c->object);
  return 0;
}
void CallEachInterface(InterfaceRecord* r, Word proc) {
  // The second argument is 1 for a record with no slots and 0 otherwise.
  CallDesc(As<const ProcDescriptor*>(proc), r, Word(r->slotCount == 0));
}
Word EnumerateInterfacesProc(Word config, Word proc, Word self) {
  (void)self;
  // Passes true, where UnmonitoredEnumerateInterfacesProc passes false; that variant is exported
  // through LurmLoadStateBackdoor instead.
  ForEachInterface(As<ConfigRep*>(config)->environment, true, &CallEachInterface, proc);
  return 0;
}
Word UnmonitoredEnumerateInterfacesProc(Word config, Word proc, Word self) {
  (void)self;
  ForEachInterface(As<ConfigRep*>(config)->environment, false, &CallEachInterface, proc);
  return 0;
}
Word EnumerateExportsProc(Word program, Word proc, Word self) {
  (void)self;
  // Each exported slot is reported as its interface record and slot index, in the order of the
  // program's export list.
  for (ExportedSlot* s = As<ProgramRep*>(program)->exports; s; s = s->next)
    CallDesc(As<const ProcDescriptor*>(proc), s->iface, s->slot);
  return 0;
}
Word ObjectNameProc(Word object, Word self) {
  (void)self;
  auto* o = As<LoadObject*>(object);
  // Gives the plain name, without the enclosing configs. Other kinds raise the unnamed error, as
  // in ParentProc.
  if (o->kind == kKindConfig) return RopeOf(static_cast<ConfigRep*>(o->ref)->name);
  if (o->kind == kKindProgram) return RopeOf(static_cast<ProgramRep*>(o->ref)->name);
  KR_RaiseError(KR_UnnamedError, nullptr);
}
Word QualifiedNameProc(Word object, Word self) {
  (void)self;
  auto* o = As<LoadObject*>(object);
  return QualifiedNameOf(o->kind, o->ref);
}
Word ProgramTypeProc(Word program, Word self) {
  (void)self;
  // The program's frame type serves as its type index.
  return As<ProgramRep*>(program)->frameType;
}
Word InterfaceNameProc(Word r, Word self) {
  (void)self;
  return RopeOf(As<InterfaceRecord*>(r)->name);
}
Word InterfaceTypeProc(Word r, Word self) {
  (void)self;
  return As<InterfaceRecord*>(r)->type;
}
Word ConcreteTypeFromAbstractTypeProc(Word opaque, Word self) {
  (void)self;
  // Searches the committed type exports in a line. The first export whose opaque type matches
  // gives the result, and an opaque type never exported gives 0.
  for (TypeExport* t = SF.committedTypeExports; t; t = t->next)
    if (t->opaqueType == opaque) return t->concreteType;
  return 0;
}
Word ProgramListFromNameProc(Word name, Word previous, Word self) {
  (void)self;
  // Until UXStrings is exported: no name can be converted, so nothing is found.
  if (!SF.uxStrings || !KR_IsBound(UXStrings::Create.value(SF.uxStrings))) return 0;
  // The ROPE is converted once to a C string. Every program name is then compared against it with
  // NamesEqual.
  const char* s = UXStrings::Create(SF.uxStrings, As<ROPE>(name));
  auto* prev = As<ProgramCell*>(previous);
  ProgramCell* c = SF.allPrograms;
  // Resumes after previous only if previous itself matches. For example, with previous named A and
  // a search for A, the scan starts at the next cell. With previous named B, the scan starts at
  // previous itself.
  if (prev != nullptr) c = NamesEqual(prev->program->name, s) ? prev->next : prev;
  for (; c; c = c->next)
    if (NamesEqual(c->program->name, s)) return W(c);
  return 0;
}

// ---- problem procedures ----------------------------------------------------------------

Word TavroCoreReport(Word problem, Word self) {
  (void)self;
  // The Problem record is valid only during the call, so it is copied into a new cell. The cell is
  // pushed onto SF.coreProblems, so the list runs newest first.
  auto* cell = static_cast<ProblemCell*>(NewRecord(sizeof(ProblemCell), SF.problemCellType));
  cell->problem = *As<Problem*>(problem);
  cell->next = SF.coreProblems;
  SF.coreProblems = cell;
  return 0;
}
// Discards each problem. KR_VerboseCommit uses it so that the check runs without keeping any
// report.
Word CollectProblem(Word problem, Word self) {
  (void)problem;
  (void)self;
  return 0;
}

// Each new cell is pushed in front, so the list comes out reversed. Programs A, B, C give the
// names C, B, A.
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

Word MainBody(Word self) {
  (void)self;
  // An interface record with no name and no slots is made here and kept in SF.lookupKey before the
  // check runs.
  SF.lookupKey = NewInterfaceRecord(nullptr, 0, 0);
  // Problems in the core's own installation go to TavroCoreReport before the commit, where
  // CoreProblems can read them.
  CheckInstallation(&SF.tavroCoreReport);
  KR_CommitInstallation();
  ConvertToRefTab();
  KR_EnableAborts(&SF.installationFree);
  KR_EnableAborts(&SF.inspectionFree);
  // Set last, so ScopesStarted reports true only after the commit, the table conversion and both
  // EnableAborts calls have returned.
  SF.scopesStarted = 1;
  return 0;
}

}  // namespace

namespace tavro::inst {

// Builds names recursively. A config's name is its parent's qualified name, its own name, then a
// dot. A program's name is its config's qualified name followed by its own name. The global config
// and any config without a parent contribute 0.
Word QualifiedNameOf(Word kind, void* ref) {
  if (!RopeUsable()) return 0;
  if (kind == kKindProgram) {
    auto* p = static_cast<ProgramRep*>(ref);
    return W(Rope::Concat(SF.rope, As<ROPE>(QualifiedNameOf(kKindConfig, p->config)),
                          As<ROPE>(RopeOf(p->name))));
  }
  if (kind == kKindConfig) {
    auto* c = static_cast<ConfigRep*>(ref);
    // This case ends the recursion: a config that is null, is the global config or has no parent
    // yields 0 instead of a name.
    if (c == nullptr || c == SF.globalConfig || c->parent == nullptr) return 0;
    return W(Rope::Cat(SF.rope, As<ROPE>(QualifiedNameOf(kKindConfig, c->parent)),
                       As<ROPE>(RopeOf(c->name)), Rope::FromChar(SF.rope, '.'), nullptr,
                       nullptr));
  }
  return 0;
}

// Both lists come back in reverse order of their program lists, through ListOf.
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
// Walks the unbound-block list on every call; no count is stored.
Word UnboundBlockCount() {
  Word n = 0;
  for (UnboundBlockCell* c = SF.unboundBlocks; c; c = c->next) n++;
  return n;
}
Word UnboundUsedInBlock() { return SF.unboundUsed; }
bool ScopesStarted() { return SF.scopesStarted != 0; }

}  // namespace tavro::inst

extern "C" void KR_VerboseCommit(void) {
  // A single static descriptor for CollectProblem serves every call.
  static ProcDescriptor collect = Proc(&CollectProblem);
  // The check runs with CollectProblem, which drops each problem, and the commit follows.
  CheckInstallation(&collect);
  KR_CommitInstallation();
}

extern "C" Word KR_install_InstallationScopesImpl(Word x) {
  // Every procedure value is stored in SF before the frame is declared. The exports below pass the
  // addresses of these fields.
  SF.main = Proc(&MainBody);
  SF.beginInstallation = Proc(&BeginInstallationProc);
  SF.commitInstallation = Proc(&CommitInstallationProc);
  SF.abortInstallation = Proc(&AbortInstallationProc);
  SF.checkInstallation = Proc(&CheckInstallationProc);
  SF.globalConfig_ = Proc(&GlobalConfigProc);
  SF.parent = Proc(&ParentProc);
  SF.enumerateChildren = Proc(&EnumerateChildrenProc);
  SF.enumerateInterfaces = Proc(&EnumerateInterfacesProc);
  SF.enumerateExports = Proc(&EnumerateExportsProc);
  SF.objectName = Proc(&ObjectNameProc);
  SF.qualifiedName = Proc(&QualifiedNameProc);
  SF.programType_ = Proc(&ProgramTypeProc);
  SF.interfaceName = Proc(&InterfaceNameProc);
  SF.interfaceType_ = Proc(&InterfaceTypeProc);
  SF.concreteTypeFromAbstractType = Proc(&ConcreteTypeFromAbstractTypeProc);
  SF.unmonitoredEnumerateInterfaces = Proc(&UnmonitoredEnumerateInterfacesProc);
  SF.programListFromName = Proc(&ProgramListFromNameProc);
  SF.tavroCoreReport = Proc(&TavroCoreReport);
  SF.collectProblem = Proc(&CollectProblem);
  EnsureTypes();
  KR_DeclareGlobalFrame("InstallationScopesImpl", &SF, SF.frameType, &SF.main);

  // ImportProcs names each slot of the imported interface that this module calls.
  SF.refTab = Import(RefTab::kInterface);
  ImportProcs<RefTab::Create, RefTab::Fetch, RefTab::Store, RefTab::Insert, RefTab::Erase,
              RefTab::Pairs>(SF.refTab);
  SF.refTabBackdoor = Import(RefTabBackdoor::kInterface);
  ImportProcs<RefTabBackdoor::UnmonitoredPairs>(SF.refTabBackdoor);
  SF.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Cat, Rope::Concat, Rope::FromChar>(SF.rope);
  SF.runtimeError =
      KR_ImportInterface("RuntimeError", RuntimeError::TypeIndex(), RuntimeError::kSlots);
  SF.uxStrings = Import(UXStrings::kInterface);
  ImportProcs<UXStrings::Create, UXStrings::ToRope>(SF.uxStrings);

  namespace L = LurmLoadState;
  // Fifteen LurmLoadState slots are bound here, one per procedure value stored above.
  SF.lurmLoadState = KR_ExportInterface("LurmLoadState", L::TypeIndex(), L::kSlots);
  KR_ExportProcS(SF.lurmLoadState, &SF.beginInstallation, L::kPackedBeginInstallation);
  KR_ExportProcS(SF.lurmLoadState, &SF.commitInstallation, L::kPackedCommitInstallation);
  KR_ExportProcS(SF.lurmLoadState, &SF.abortInstallation, L::kPackedAbortInstallation);
  KR_ExportProcS(SF.lurmLoadState, &SF.checkInstallation, L::kPackedCheckInstallation);
  KR_ExportProcS(SF.lurmLoadState, &SF.globalConfig_, L::kPackedGlobalConfig);
  KR_ExportProcS(SF.lurmLoadState, &SF.parent, L::kPackedParent);
  KR_ExportProcS(SF.lurmLoadState, &SF.enumerateChildren, L::kPackedEnumerateChildren);
  KR_ExportProcS(SF.lurmLoadState, &SF.enumerateInterfaces, L::kPackedEnumerateInterfaces);
  KR_ExportProcS(SF.lurmLoadState, &SF.enumerateExports, L::kPackedEnumerateExports);
  KR_ExportProcS(SF.lurmLoadState, &SF.objectName, L::kPackedObjectName);
  KR_ExportProcS(SF.lurmLoadState, &SF.qualifiedName, L::kPackedQualifiedName);
  KR_ExportProcS(SF.lurmLoadState, &SF.programType_, L::kPackedProgramType);
  KR_ExportProcS(SF.lurmLoadState, &SF.interfaceName, L::kPackedInterfaceName);
  KR_ExportProcS(SF.lurmLoadState, &SF.interfaceType_, L::kPackedInterfaceType);
  KR_ExportProcS(SF.lurmLoadState, &SF.concreteTypeFromAbstractType,
                 L::kPackedConcreteTypeFromAbstractType);
  SF.lurmLoadStateBackdoor = KR_ExportInterface(
      "LurmLoadStateBackdoor", LurmLoadStateBackdoor::TypeIndex(), LurmLoadStateBackdoor::kSlots);
  KR_ExportProcS(SF.lurmLoadStateBackdoor, &SF.unmonitoredEnumerateInterfaces,
                 LurmLoadStateBackdoor::kPackedUnmonitoredEnumerateInterfaces);
  SF.lurmLoadStateQuery = KR_ExportInterface(
      "LurmLoadStateQuery", LurmLoadStateQuery::TypeIndex(), LurmLoadStateQuery::kSlots);
  KR_ExportProcS(SF.lurmLoadStateQuery, &SF.programListFromName,
                 LurmLoadStateQuery::kPackedProgramListFromName);

  // Each opaque type of LurmLoadState is bound to the concrete type string of this module with the
  // matching number.
  KR_ExportType("InterfaceRecord", KR_GetTypeIndexS(kOpaqueInterface.get()),
                KR_GetTypeIndexS(kInterfaceTypeString.get()));
  KR_ExportType("ProgramRep", KR_GetTypeIndexS(kOpaqueProgram.get()),
                KR_GetTypeIndexS(kProgramTypeString.get()));
  KR_ExportType("ConfigRep", KR_GetTypeIndexS(kOpaqueConfig.get()),
                KR_GetTypeIndexS(kConfigTypeString.get()));
  return x;
}

extern "C" Word KR_run_InstallationScopesImpl(Word x) {
  // The frame passed is the one declared in install.
  KR_Start(&SF);
  return x;
}
