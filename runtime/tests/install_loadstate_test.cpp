// The installation package itself and the load-state interfaces it exports, called through
// their interface records as tools outside the core call them.
#include "base/tables/table_reps.h"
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
extern "C" Word KR_install_BootPackages(Word);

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
  // As in the core: installed beside the tables and started with no commit in between;
  // the installation module's own main body checks and commits what is pending, and its
  // first table starts the tables' package.
  KR_install_InstallationSupportPackage(0);
  KR_install_BootPackages(0);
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
  // Its first table starts the tables' package, all of it in its control order, before
  // the types module.
  const std::vector<std::string> expected = {
      "InstallationScopesImpl", "SystemSiteImpl", "RefTabImpl",      "SymTabImpl",
      "CardTabImpl",            "RandomImpl",     "TerminationImpl", "InstallationTypesImpl"};
  EXPECT_EQ(order, expected);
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
  // The global config has no qualified name.
  EXPECT_EQ(LurmLoadState::QualifiedName(gLS, Obj{{1, W(GlobalConfig())}}), 0u);
  // A config pushed after the start gets a table environment of 17 buckets; one pushed
  // before keeps its list, and the global config's environment is a table.
  EXPECT_EQ(pkg->environment->kind, kEnvTable);
  KR_PushScope("Later");
  ASSERT_EQ(CurrentConfig()->environment->kind, kEnvTable);
  EXPECT_EQ(TableOf(CurrentConfig()->environment)->rep->data->count, 17u);
  KR_PopScope(0);
  EXPECT_EQ(GlobalConfig()->environment->kind, kEnvTable);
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
// its own procedure and data. The first enumeration pauses after its first pair while the
// second one runs whole.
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
struct Seen {
  std::vector<Word> records;
  bool first;  // the enumeration that pauses
};
void Collect(InterfaceRecord* r, Word data) {
  auto* seen = As<Seen*>(data);
  seen->records.push_back(W(r));
  if (!seen->first) {
    SetPhase(2);
  } else if (seen->records.size() == 1) {
    SetPhase(1);
    WaitPhase(2);
  }
}

TEST(InstallInspect, ConcurrentTableEnumerationsKeepTheirOwnActions) {
  BootInstallation();
  KR_PushScope("First");
  KR_HideNames(0);  // the records are made in the package's own environment
  Environment* first = CurrentConfig()->environment;
  InterfaceRecord* a = KR_ExportInterface("A", TypeFor("A"), 1);
  InterfaceRecord* b = KR_ExportInterface("B", TypeFor("B"), 1);
  KR_PopScope(0);
  KR_PushScope("Second");
  KR_HideNames(0);
  Environment* second = CurrentConfig()->environment;
  InterfaceRecord* c = KR_ExportInterface("C", TypeFor("C"), 1);
  KR_PopScope(0);
  ASSERT_EQ(first->kind, kEnvTable);
  ASSERT_EQ(second->kind, kEnvTable);
  Seen seenFirst{{}, true}, seenSecond{{}, false};
  std::thread other([&] {
    WaitPhase(1);
    ForEachInterface(second, false, &Collect, W(&seenSecond));
  });
  ForEachInterface(first, false, &Collect, W(&seenFirst));
  other.join();
  std::sort(seenFirst.records.begin(), seenFirst.records.end());
  std::vector<Word> both{W(a), W(b)};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(seenFirst.records, both);
  EXPECT_EQ(seenSecond.records, (std::vector<Word>{W(c)}));
}

}  // namespace
