// The installation package itself and the load-state interfaces it exports, called through
// their interface records as tools outside the core call them.
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateBackdoor.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/tests/install_test_util.h"

#include <condition_variable>
#include <mutex>
#include <thread>

extern "C" Word KR_install_InstallationSupportPackage(Word);
extern "C" Word KR_run_InstallationSupportPackage(Word);
extern "C" Word KR_unload_InstallationSupportPackage(Word);

using namespace insttest;
using namespace tavro::inst;

namespace {

// A LoadObject passed by address, living until the end of the full expression.
struct Obj {
  LurmLoadState::LoadObject o;
  operator const LurmLoadState::LoadObject*() const { return &o; }
};

TestModule gTop, gInPkg;
InterfaceRecord *gLS, *gBackdoor, *gQuery;

void BootInstallation() {
  // As in the core: installed and started with no commit in between; the installation
  // module's own main body checks and commits what is pending.
  KR_install_InstallationSupportPackage(0);
  KR_run_InstallationSupportPackage(0);
  ASSERT_TRUE(ScopesStarted());
  KR_BeginInstallation(0);
  Declare(gTop, "Tool");
  gLS = tavro::Import(LurmLoadState::kInterface);
  gBackdoor = tavro::Import(LurmLoadStateBackdoor::kInterface);
  gQuery = tavro::Import(LurmLoadStateQuery::kInterface);
  KR_CommitInstallation();
}

std::vector<std::pair<std::string, Word>> gSeen;
void SeeInterface(InterfaceRecord* r, Word passThrough) {
  gSeen.push_back({r->name, passThrough});
}
void SeeChild(const LurmLoadState::LoadObject* o) {
  const char* name = o->kind == 0 ? As<ProgramRep*>(o->ref)->name : As<ConfigRep*>(o->ref)->name;
  gSeen.push_back({name ? name : "", o->kind});
}
void SeeExport(InterfaceRecord* r, Word slot) { gSeen.push_back({r->name, slot}); }

TEST(InstallInspect, PackageStartsScopesFirstAndExportsTheLoadState) {
  BootInstallation();
  std::vector<std::string> order;
  for (ProgramCell* c = StartOrder(); c; c = c->next) order.insert(order.begin(), c->program->name);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "InstallationScopesImpl");
  EXPECT_EQ(order[1], "InstallationTypesImpl");
  for (Word k : {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
    EXPECT_NE(gLS->slots[k], 0u) << k;
  for (Word k : {4, 5, 6}) EXPECT_EQ(gLS->slots[k], 0u) << k;
  EXPECT_EQ(StateOf(gLS, 7), kSlotBound);  // unwrapped although committed after its start
  EXPECT_EQ(LurmLoadState::GlobalConfig(gLS), GlobalConfig());
  // The problems found by that check stay for tools: here the imports nobody exports.
  ASSERT_NE(CoreProblems(), nullptr);
  for (ProblemCell* c = CoreProblems(); c; c = c->next)
    EXPECT_EQ(c->problem.code, kUnboundImport);
  EXPECT_TRUE(Catching(Id(RuntimeError::UnnamedError),
                       [] { KR_unload_InstallationSupportPackage(0); })
                  .raised);
  // Running it again starts nothing.
  size_t before = order.size();
  KR_run_InstallationSupportPackage(0);
  size_t after = 0;
  for (ProgramCell* c = StartOrder(); c; c = c->next) after++;
  EXPECT_EQ(after, before);
}

TEST(InstallInspect, ConfigsProgramsAndInterfaces) {
  BootInstallation();
  KR_PushScope("Pkg");
  ConfigRep* pkg = CurrentConfig();
  KR_ExportInterface("Shown", 0, 0);
  KR_ImportInterface("Used", 0, 0);
  gSeen.clear();
  LurmLoadState::EnumerateInterfaces(gLS, pkg, &tavro::ProcOf<SeeInterface>);
  std::vector<std::pair<std::string, Word>> expected = {{"Used", 1}, {"Shown", 1}};
  EXPECT_EQ(gSeen, expected);
  gSeen.clear();
  LurmLoadStateBackdoor::UnmonitoredEnumerateInterfaces(gBackdoor, pkg, &tavro::ProcOf<SeeInterface>);
  EXPECT_EQ(gSeen, expected);
  KR_HideNames(0);
  InstallExporter<1>(gInPkg, "InPkg", "Shown", 3, 2);
  KR_ExportProcS(gInPkg.records[0], &gInPkg.procs[0], tavro::Packed(4, 8, 1, 2));
  KR_PopScope(0);
  KR_CommitInstallation();

  gSeen.clear();
  LurmLoadState::EnumerateChildren(gLS, pkg, &tavro::ProcOf<SeeChild>);
  expected = {{"InPkg", 0}};
  EXPECT_EQ(gSeen, expected);
  gSeen.clear();
  ProgramRep* p = AllPrograms()->program;
  ASSERT_EQ(p->globalFrame, &gInPkg);
  LurmLoadState::EnumerateExports(gLS, p, &tavro::ProcOf<SeeExport>);
  expected = {{"Shown", 1}, {"Shown", 2}};
  EXPECT_EQ(gSeen, expected);

  EXPECT_EQ(LurmLoadState::Parent(gLS, Obj{{0, W(p)}}), pkg);
  EXPECT_EQ(LurmLoadState::Parent(gLS, Obj{{1, W(pkg)}}), GlobalConfig());
  ProgramRep* tool = nullptr;
  for (ProgramCell* c = AllPrograms(); c; c = c->next)
    if (c->program->globalFrame == &gTop) tool = c->program;
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(LurmLoadState::Parent(gLS, Obj{{0, W(tool)}}), GlobalConfig());  // a top-level module
  EXPECT_TRUE(Catching(Id(RuntimeError::UnnamedError),
                       [&] { LurmLoadState::Parent(gLS, Obj{{5, W(pkg)}}); })
                  .raised);
  EXPECT_EQ(LurmLoadState::ProgramType(gLS, p), TypeFor("InPkg"));
  EXPECT_EQ(LurmLoadState::InterfaceType(gLS, gInPkg.records[0]), TypeFor("Shown"));
  // Until Rope is exported, qualified names are NIL.
  EXPECT_EQ(LurmLoadState::QualifiedName(gLS, Obj{{1, W(GlobalConfig())}}), 0u);
  // A config pushed after the start gets a table environment once RefTab exists; until
  // then it keeps a list.
  KR_PushScope("Later");
  EXPECT_EQ(CurrentConfig()->environment->kind, RefTabUsable() ? kEnvTable : kEnvList);
  KR_PopScope(0);
}

TEST(InstallInspect, TypesThroughTheInterfaces) {
  BootInstallation();
  static tavro::UnitTypeString fresh(tavro::StampOf("Fresh"), 9);
  LurmLoadStateBackdoor::FindResult f;
  LurmLoadStateBackdoor::UnmonitoredFindTypeFromTypeString(gBackdoor, &f, fresh.get());
  EXPECT_EQ(f.found, 0u);
  EXPECT_EQ(f.index, 0u);
  KR_TypeIndex t = LurmLoadState::TypeFromTypeString(gLS, fresh.get());
  EXPECT_NE(t, 0u);
  LurmLoadStateBackdoor::UnmonitoredFindTypeFromTypeString(gBackdoor, &f, fresh.get());
  EXPECT_EQ(f.found, 1u);
  EXPECT_EQ(f.index, t);
  EXPECT_EQ(LurmLoadState::TypeStringFromType(gLS, t), fresh.get());
  EXPECT_EQ(LurmLoadStateBackdoor::UnmonitoredTypeStringFromType(gBackdoor, t), fresh.get());
  EXPECT_EQ(LurmLoadState::TypeStringFromType(gLS, 0), nullptr);
  // The opaque types of the load state name the installation module's records.
  KR_TypeIndex configType = KR_GetReferentType(GlobalConfig());
  bool found = false;
  for (TypeExport* e = SF.committedTypeExports; e; e = e->next)
    if (std::strcmp(e->name, "ConfigRep") == 0) {
      found = true;
      EXPECT_EQ(LurmLoadState::ConcreteTypeFromAbstractType(gLS, e->opaqueType), configType);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(LurmLoadState::ConcreteTypeFromAbstractType(gLS, 123456), 0u);
}

TEST(InstallInspect, VerboseCommitCommits) {
  KR_BeginInstallation(0);
  InstallExporter<1>(gTop, "M", "V", 1, 0);
  KR_VerboseCommit();
  EXPECT_EQ(gTop.records[0]->slots[0], W(&gTop.procs[0]));
}

// Two processes enumerate table environments at once; each enumeration's pairs must reach
// its own procedure and data. A stand-in for the table's unmonitored Pairs interleaves them:
// the first enumeration pauses between its two pairs while the second one enters its Pairs.
std::mutex gPhaseLock;
std::condition_variable gPhaseChanged;
int gPhase = 0;
void WaitPhase(int p) {
  std::unique_lock<std::mutex> l(gPhaseLock);
  gPhaseChanged.wait(l, [&] { return gPhase >= p; });
}
void SetPhase(int p) {
  {
    std::lock_guard<std::mutex> l(gPhaseLock);
    gPhase = p;
  }
  gPhaseChanged.notify_all();
}
Word InterleavedPairs(Word table, Word action, Word self) {
  (void)self;
  auto* act = As<const ProcDescriptor*>(action);
  if (table == 1) {
    CallDesc(act, Word(0xA1), Word(0));
    SetPhase(1);
    WaitPhase(2);
    CallDesc(act, Word(0xA2), Word(0));
    SetPhase(3);
  } else {
    WaitPhase(1);
    SetPhase(2);
    WaitPhase(3);
    CallDesc(act, Word(0xB1), Word(0));
  }
  return 0;
}
void Collect(InterfaceRecord* r, Word data) { As<std::vector<Word>*>(data)->push_back(W(r)); }

TEST(InstallInspect, ConcurrentTableEnumerationsKeepTheirOwnActions) {
  static ProcDescriptor pairs = tavro::Proc(&InterleavedPairs);
  SF.refTabBackdoor = NewInterfaceRecord("RefTabBackdoor", 0, 2);
  SF.refTabBackdoor->slots[1] = W(&pairs);
  Environment first{kEnvTable, 1}, second{kEnvTable, 2};
  std::vector<Word> seenFirst, seenSecond;
  std::thread other([&] { ForEachInterface(&second, false, &Collect, W(&seenSecond)); });
  ForEachInterface(&first, false, &Collect, W(&seenFirst));
  other.join();
  EXPECT_EQ(seenFirst, (std::vector<Word>{0xA1, 0xA2}));
  EXPECT_EQ(seenSecond, (std::vector<Word>{0xB1}));
}

}  // namespace
