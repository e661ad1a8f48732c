// Export and import binding at commit, the problem check with its codes, abort, opaque
// type exports and KR_IsBound.
#include "runtime/tests/install_test_util.h"

using namespace insttest;
using namespace tavro::inst;

namespace {

// Global frames for an exporting module, an importing module and a third declaring module; every
// test reuses them.
TestModule gA, gB, gC;

TEST(InstallBinding, ExportBindsAStartTrapThatStartsTheExporter) {
  KR_BeginInstallation(0);
  InstallExporter<1>(gA, "Exporter", "I", 3, 2);
  InstallImporter(gB, "Importer", "I", 3, 2);
  // An exporter and an importer of the same interface name share one interface record.
  EXPECT_EQ(gA.records[0], gB.records[0]);
  KR_CommitInstallation();
  InterfaceRecord* r = gB.records[0];
  // After commit the slot holds the exporter's descriptor, but in start-trap state: its code is
  // wrapped so that the first call starts the exporter.
  EXPECT_EQ(r->slots[2], W(&gA.procs[0]));
  EXPECT_EQ(StateOf(r, 2), kSlotStartTrap);
  EXPECT_NE(gA.procs[0].code, W(&AddProc<1>));  // wrapped
  EXPECT_EQ(gA.runs, 0);
  // The first call runs the exporter's start once and restores the original code with env 0. The
  // results here fit 1000 × N plus both arguments, e.g. 1000 + 4 + 5 = 1009 for AddProc<1>.
  EXPECT_EQ(CallSlot(r, 2, 4, 5), 1009u);
  EXPECT_EQ(gA.runs, 1);
  EXPECT_EQ(StateOf(r, 2), kSlotBound);
  EXPECT_EQ(gA.procs[0].code, W(&AddProc<1>));
  EXPECT_EQ(gA.procs[0].env, 0u);
  EXPECT_EQ(CallSlot(r, 2, 1, 1), 1002u);
  EXPECT_EQ(gA.runs, 1);
  EXPECT_EQ(TrapStarts()->program->globalFrame, &gA);
}

TEST(InstallBinding, TwoExportsInOneInstallation) {
  // Both exports sit in one pending installation, so Check reports the duplicate once for each
  // exporting program.
  KR_PushScope("Pkg");  // one installation: a package's modules are not committed apart
  InstallExporter<1>(gA, "A", "I", 1, 0);
  InstallExporter<2>(gB, "B", "I", 1, 0);
  KR_PopScope(0);
  auto problems = Check();
  ASSERT_EQ(problems.size(), 2u);
  for (auto& p : problems) {
    EXPECT_EQ(p.code, kMultipleExports);
    EXPECT_EQ(p.iface, W(gA.records[0]));
    EXPECT_EQ(p.slot, 0u);
  }
  // Problems are listed newest first.
  EXPECT_EQ(As<ProgramRep*>(problems[0].program)->globalFrame, &gB);  // newest first
  EXPECT_EQ(As<ProgramRep*>(problems[1].program)->globalFrame, &gA);
  KR_CommitInstallation();
  // At commit the later export takes the slot; 2000 is AddProc<2> with both arguments 0.
  EXPECT_EQ(gA.records[0]->slots[0], W(&gB.procs[0]));  // the last export wins
  EXPECT_EQ(CallSlot(gA.records[0], 0, 0, 0), 2000u);
}

// One scenario per problem code.
TEST(InstallBinding, ProblemCodesTable) {
  // This first installation commits slot 0 of "Bound", so the export of the same slot below is a
  // rebinding.
  KR_BeginInstallation(0);
  InstallExporter<1>(gA, "A", "Bound", 2, 0);
  KR_CommitInstallation();
  KR_PushScope("Pkg");
  // code 2: rebinding a slot bound by an earlier installation.
  InstallExporter<2>(gB, "B", "Bound", 2, 0);
  // code 0: an import nobody exports.
  Declare(gC, "C");
  // Nobody exports "Lonely". The third Packed field is the slot index, as the bounds tests below
  // show.
  InterfaceRecord* lonely = KR_ImportInterface("Lonely", TypeFor("Lonely"), 1);
  KR_ImportProcS(lonely, tavro::Packed(4, 4, 0, 1));
  // code 4: one opaque type exported with two concrete types.
  KR_ExportType("T", 77, 78);
  KR_ExportType("T", 77, 79);
  KR_PopScope(0);
  auto problems = Check();
  std::vector<Word> codes;
  for (auto& p : problems) codes.push_back(p.code);
  std::vector<Word> expected = {kUnboundImport, kRebinding, kOpaqueTypeClash};
  // Sorted so the comparison does not depend on the order of the problem list.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, expected);
  for (auto& p : problems) {
    if (p.code == kRebinding) {
      EXPECT_EQ(As<ProgramRep*>(p.program)->globalFrame, &gB);
    }
    if (p.code == kUnboundImport) {
      EXPECT_EQ(p.iface, W(lonely));
      EXPECT_EQ(As<ProgramRep*>(p.program)->globalFrame, &gC);
    }
    if (p.code == kOpaqueTypeClash) {
      // A type clash names no interface; both exports follow the declaration of gC, so both
      // programs are gC.
      EXPECT_EQ(p.iface, 0u);
      EXPECT_EQ(As<ProgramRep*>(p.program2)->globalFrame, &gC);
      EXPECT_EQ(As<ProgramRep*>(p.program3)->globalFrame, &gC);
    }
  }
  KR_CommitInstallation();
  // After commit the unbound import's slot holds an unbound trap, and KR_IsBound reports false for
  // it.
  EXPECT_EQ(StateOf(lonely, 0), kSlotUnboundTrap);
  EXPECT_FALSE(KR_IsBound(As<ProcDescriptor*>(lonely->slots[0])));
}

// Importing "Dup" again under a different type string is reported against the second record.
TEST(InstallBinding, InterfaceClashIsCode3) {
  KR_BeginInstallation(0);
  Declare(gA, "A");
  KR_ImportInterface("Dup", TypeFor("Dup1"), 1);
  KR_CommitInstallation();
  KR_BeginInstallation(0);
  Declare(gB, "B");
  InterfaceRecord* second = KR_ImportInterface("Dup", TypeFor("Dup2"), 1);
  auto problems = Check();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].code, kInterfaceClash);
  EXPECT_EQ(problems[0].iface, W(second));
}

// The first commit leaves the import unbound; a later export filling that slot raises no problem.
TEST(InstallBinding, LateExportIntoAnUnboundSlotIsNotReported) {
  KR_BeginInstallation(0);
  InstallImporter(gA, "Imp", "I", 1, 0);
  KR_CommitInstallation();
  KR_BeginInstallation(0);
  InstallExporter<3>(gB, "Exp", "I", 1, 0);
  EXPECT_TRUE(Check().empty());
}

// Abort keeps slot 0 from the earlier commit, leaves slot 1 at 0 and clears the pending mark, so a
// later empty commit binds nothing; 1003 is AddProc<1>(1, 2).
TEST(InstallBinding, AbortKeepsBoundSlotsAndDropsNewExports) {
  KR_BeginInstallation(0);
  InstallExporter<1>(gA, "A", "I", 2, 0);
  KR_CommitInstallation();
  InterfaceRecord* r = gA.records[0];
  KR_BeginInstallation(0);
  Declare(gB, "B");
  gB.procs[0] = tavro::Proc(&AddProc<2>);
  gB.procs[1] = tavro::Proc(&AddProc<2>);
  KR_ExportProcS(r, &gB.procs[0], tavro::Packed(4, 8, 0, 2));
  KR_ExportProcS(r, &gB.procs[1], tavro::Packed(4, 8, 1, 2));
  KR_AbortInstallation();
  EXPECT_EQ(r->slots[0], W(&gA.procs[0]));
  EXPECT_EQ(r->slots[1], 0u);
  EXPECT_EQ(r->binding->entries[0].pending, kPendNone);
  KR_BeginInstallation(0);
  KR_CommitInstallation();  // nothing left to bind
  EXPECT_EQ(r->slots[1], 0u);
  EXPECT_EQ(CallSlot(r, 0, 1, 2), 1003u);
}

// Importing a slot that is already bound queues no work and marks no entry pending.
TEST(InstallBinding, ImportingABoundSlotRecordsNothing) {
  KR_BeginInstallation(0);
  InstallExporter<1>(gA, "A", "I", 1, 0);
  KR_CommitInstallation();
  KR_BeginInstallation(0);
  InstallImporter(gB, "B", "I", 1, 0);
  EXPECT_EQ(SF.needsWork, nullptr);
  EXPECT_EQ(gB.records[0]->binding->entries[0].pending, kPendNone);
}

// The interface has two slots, so slots 2, 5 and 9 raise BoundsFault. Once a slot holds a
// variable, exporting or importing a procedure there raises UnnamedError, as does exporting a
// variable into a procedure slot.
TEST(InstallBinding, BadSlotsAndMixedExportsRaise) {
  KR_BeginInstallation(0);
  Declare(gA, "A");
  InterfaceRecord* r = KR_ExportInterface("I", TypeFor("I"), 2);
  static Word var;
  EXPECT_TRUE(Catching(Id(RuntimeError::BoundsFault),
                       [&] { KR_ExportProcS(r, &gA.procs[0], tavro::Packed(0, 0, 2, 0)); })
                  .raised);
  EXPECT_TRUE(Catching(Id(RuntimeError::BoundsFault), [&] { KR_ExportVar(r, 5, &var); }).raised);
  EXPECT_TRUE(Catching(Id(RuntimeError::BoundsFault),
                       [&] { KR_ImportProcS(r, tavro::Packed(0, 0, 9, 0)); })
                  .raised);
  EXPECT_EQ(SF.needsWork, nullptr);  // nothing recorded
  KR_ExportVar(r, 0, &var);
  EXPECT_TRUE(Catching(Id(RuntimeError::UnnamedError),
                       [&] { KR_ExportProcS(r, &gA.procs[0], tavro::Packed(0, 0, 0, 0)); })
                  .raised);
  EXPECT_TRUE(Catching(Id(RuntimeError::UnnamedError),
                       [&] { KR_ImportProcS(r, tavro::Packed(0, 0, 0, 0)); })
                  .raised);
  KR_ExportProcS(r, &gA.procs[1], tavro::Packed(0, 0, 1, 0));
  EXPECT_TRUE(
      Catching(Id(RuntimeError::UnnamedError), [&] { KR_ExportVar(r, 1, &var); }).raised);
  // Sizes no trap stub serves (18 argument words) are refused before anything is recorded.
  EXPECT_TRUE(Catching(Id(RuntimeError::BoundsFault),
                       [&] { KR_ImportProc(r, 1, 4, 64, 18); })
                  .raised);
  // Failed calls record nothing, so commit binds only the variable exported into slot 0.
  KR_CommitInstallation();
  EXPECT_EQ(r->slots[0], W(&var));
  EXPECT_EQ(StateOf(r, 0), kSlotBound);
}

// An identical repeat export is recorded once with no clash. A different concrete type in a later
// installation records a clash, yet commit still takes 61.
TEST(InstallBinding, OpaqueTypesRecordOnceAndTheLatestWins) {
  KR_BeginInstallation(0);
  Declare(gA, "A");
  KR_ExportType("T", 50, 60);
  KR_ExportType("T", 50, 60);
  EXPECT_EQ(SF.pendingTypeExports->next, nullptr);
  EXPECT_EQ(SF.typeClashes, nullptr);
  KR_CommitInstallation();
  KR_BeginInstallation(0);
  Declare(gB, "B");
  KR_ExportType("T", 50, 61);
  EXPECT_NE(SF.typeClashes, nullptr);
  KR_CommitInstallation();
  Word concrete = 0;
  // Takes the first committed entry for opaque type 50; finding 61 shows the latest export is the
  // one found.
  for (TypeExport* t = SF.committedTypeExports; t && !concrete; t = t->next)
    if (t->opaqueType == 50) concrete = t->concreteType;
  EXPECT_EQ(concrete, 61u);
}

TEST(InstallBinding, IsBoundTable) {
  // Table over the descriptors' second field: values 0, 1 and 12345 count as bound, 2 does not,
  // and null is not bound.
  static ProcDescriptor top{1, 0}, nested{1, 1}, trap{1, 2}, other{1, 12345};
  EXPECT_FALSE(KR_IsBound(nullptr));
  EXPECT_TRUE(KR_IsBound(&top));
  EXPECT_TRUE(KR_IsBound(&nested));
  EXPECT_FALSE(KR_IsBound(&trap));
  EXPECT_TRUE(KR_IsBound(&other));
}

// Two modules export the same variable slot in one scope; this is reported as multiple exports,
// and at commit the last one, v2, holds the slot.
TEST(InstallBinding, VariableExportsAndMultipleVariableExports) {
  static Word v1, v2;
  KR_PushScope("Pkg");
  Declare(gA, "A");
  InterfaceRecord* r = KR_ExportInterface("V", TypeFor("V"), 1);
  KR_ExportVar(r, 0, &v1);
  Declare(gB, "B");
  KR_ExportVar(r, 0, &v2);
  KR_PopScope(0);
  auto problems = Check();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].code, kMultipleExports);
  KR_CommitInstallation();
  EXPECT_EQ(r->slots[0], W(&v2));
}

}  // namespace
