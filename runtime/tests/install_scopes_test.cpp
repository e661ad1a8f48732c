// Scopes, programs and transactions: the world's configs, pass-through and hidden names,
// automatic commits and their absence for packages.
#include "runtime/tests/install_test_util.h"

using namespace insttest;
using namespace tavro::inst;

namespace {

bool HasChild(ConfigRep* c, void* ref) {
  for (ChildCell* cell = c->children; cell; cell = cell->next)
    if (cell->object.ref == ref) return true;
  return false;
}

TestModule gA, gB, gC;

TEST(InstallScopes, FirstPushScopeMakesTheWorldAndPendingChild) {
  EXPECT_EQ(GlobalConfig(), nullptr);
  KR_PushScope("Pkg");
  ConfigRep* pkg = CurrentConfig();
  ASSERT_NE(GlobalConfig(), nullptr);
  ASSERT_NE(PendingConfig(), nullptr);
  EXPECT_STREQ(pkg->name, "Pkg");
  EXPECT_EQ(pkg->parent, GlobalConfig());
  EXPECT_TRUE(GlobalConfig()->hideNames && GlobalConfig()->started);
  EXPECT_TRUE(HasChild(PendingConfig(), pkg));
  EXPECT_FALSE(HasChild(GlobalConfig(), pkg));
  KR_PopScope(0);
  EXPECT_EQ(CurrentConfig(), GlobalConfig());
  KR_CommitInstallation();
  EXPECT_TRUE(HasChild(GlobalConfig(), pkg));
  EXPECT_EQ(PendingConfig()->children, nullptr);
}

TEST(InstallScopes, PopScopeAtTheGlobalConfigRaisesAndChangesNothing) {
  KR_BeginInstallation(0);
  ConfigRep* before = CurrentConfig();
  Caught c = Catching(Id(RuntimeError::UnnamedError), [] { KR_PopScope(0); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(CurrentConfig(), before);
}

TEST(InstallScopes, PassThroughAndHiddenNames) {
  KR_PushScope("Pkg");
  // Declared before hiding: a pass-through record in the package, resolved further out.
  InterfaceRecord* passA = KR_ExportInterface("A", 0, 0);
  EXPECT_EQ(passA, nullptr);  // the top level hides names and knows no "A" of type 0
  EnvCell* cells = As<EnvCell*>(CurrentConfig()->environment->value);
  ASSERT_NE(cells, nullptr);
  EXPECT_STREQ(cells->iface->name, "A");
  EXPECT_EQ(cells->iface->slotCount, 0u);
  KR_HideNames(0);
  Declare(gA, "ModA");
  InterfaceRecord* a = KR_ImportInterface("A", TypeFor("A"), 3);
  InterfaceRecord* b = KR_ImportInterface("B", TypeFor("B"), 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->slotCount, 3u);
  // "A" was made at the top level (pending config), "B" inside the package.
  EXPECT_EQ(As<EnvCell*>(PendingConfig()->environment->value)->iface, a);
  EXPECT_EQ(As<EnvCell*>(CurrentConfig()->environment->value)->iface, b);
  // A second resolution gets the same records, whatever slot count it names.
  EXPECT_EQ(KR_ImportInterface("A", TypeFor("A"), 7), a);
  EXPECT_EQ(KR_ImportInterface("B", 0, 0), b);
  KR_PopScope(0);
  KR_CommitInstallation();
  // From the top level: "A" is visible, "B" stays inside the package.
  EXPECT_EQ(KR_ImportInterface("A", 0, 0), a);
  EXPECT_EQ(KR_ImportInterface("B", 0, 0), nullptr);
  // Another type of the same name is another record.
  InterfaceRecord* a2 = KR_ImportInterface("A", TypeFor("A2"), 1);
  ASSERT_NE(a2, nullptr);
  EXPECT_NE(a2, a);
}

TEST(InstallScopes, UndeclaredNameInPackageIsSeparateFromTheWorlds) {
  KR_BeginInstallation(0);
  Declare(gA, "Top");
  InterfaceRecord* worldIO = KR_ImportInterface("IO", TypeFor("IO"), 4);
  KR_CommitInstallation();
  KR_PushScope("Pkg");
  KR_HideNames(0);
  Declare(gB, "Inner");
  InterfaceRecord* pkgIO = KR_ImportInterface("IO", TypeFor("IO"), 4);
  KR_PopScope(0);
  KR_CommitInstallation();
  ASSERT_NE(worldIO, nullptr);
  ASSERT_NE(pkgIO, nullptr);
  EXPECT_NE(worldIO, pkgIO);
}

TEST(InstallScopes, NegativeSlotCountIsAnArithmeticFault) {
  KR_BeginInstallation(0);
  Declare(gA, "M");
  Caught c = Catching(Id(RuntimeError::ArithmeticFault),
                      [] { KR_ImportInterface("X", TypeFor("X"), Word(-1)); });
  EXPECT_TRUE(c.raised);
}

TEST(InstallScopes, SecondTopLevelModuleCommitsTheFirst) {
  KR_BeginInstallation(0);
  InstallExporter<1>(gA, "First", "I", 2, 0);
  EXPECT_EQ(gA.records[0]->slots[0], 0u);
  EXPECT_EQ(CurrentProgram()->globalFrame, &gA);
  Declare(gB, "Second");  // commits the first module's installation
  EXPECT_EQ(gA.records[0]->slots[0], W(&gA.procs[0]));
  EXPECT_EQ(StateOf(gA.records[0], 0), kSlotStartTrap);
}

TEST(InstallScopes, PackagesAreNeverCommittedAutomatically) {
  KR_PushScope("P1");
  InstallExporter<1>(gA, "InP1", "I", 2, 1);
  KR_AddControl("InP1");
  ConfigRep* p1 = KR_FirstControl();
  KR_PopScope(0);
  EXPECT_EQ(CurrentProgram(), nullptr);
  KR_PushScope("P2");  // no commit of P1
  KR_PopScope(0);
  KR_StartTavroModule(p1);  // nor does the package's own start
  EXPECT_EQ(gA.records[0]->slots[1], 0u);
  EXPECT_EQ(StateOf(gA.records[0], 1), kSlotEmpty);
  EXPECT_EQ(gA.runs, 1);
  KR_CommitInstallation();
  EXPECT_EQ(gA.records[0]->slots[1], W(&gA.procs[0]));
}

TEST(InstallScopes, TopLevelModuleIsCommittedByItsOwnStart) {
  InstallExporter<1>(gC, "Solo", "S", 1, 0);
  EXPECT_EQ(gC.records[0]->slots[0], 0u);
  KR_Start(&gC);
  EXPECT_EQ(gC.runs, 1);
  EXPECT_EQ(gC.records[0]->slots[0], W(&gC.procs[0]));
  EXPECT_EQ(StateOf(gC.records[0], 0), kSlotBound);  // started: trap already unwrapped
  EXPECT_EQ(CallSlot(gC.records[0], 0, 2, 3), 1005u);
}

}  // namespace
