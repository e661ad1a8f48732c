// The load-state interfaces and diagnostics answering from the live world: the core started
// as the loader starts it, then inspected through the LurmLoadState and LurmLoadStateQuery
// records a tool imports. Names are ROPEs, made and read through UXStrings.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/installation/installation_internal.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/tests/units_test_util.h"

using namespace unittest;
using LurmLoadState::LoadObject;
using LurmLoadStateQuery::ProgramListCell;
using tavro::As;
using tavro::W;

namespace {

// Interface records for load state, queries and UXStrings, imported once for all tests.
struct Records {
  InterfaceRecord *ls, *query, *ux;
};
// Installs the core once per process, through static initialization, before importing and
// committing; every test calls it first so the world holds the started core.
Records& I() {
  static Records r = [] {
    KR_install_TavroCore(0);
    Records x{tavro::Import(LurmLoadState::kInterface),
              tavro::Import(LurmLoadStateQuery::kInterface), tavro::Import(UXStrings::kInterface)};
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

std::string Text(Word rope) { return UXStrings::Create(I().ux, As<ROPE>(rope)); }

// Finds a program by name, newest first; with `previous` the search goes on from that cell, so
// repeated calls walk programs that share a name.
ProgramListCell* Find(const char* name, ProgramListCell* previous = nullptr) {
  return LurmLoadStateQuery::ProgramListFromName(
      I().query, W(UXStrings::ToRope(I().ux, name, Rope::kMaxInt)), previous);
}
// Null when absent, with a test failure naming the program.
ProgramRep* Program(const char* name) {
  ProgramListCell* c = Find(name);
  EXPECT_NE(c, nullptr) << name;
  return c ? c->program : nullptr;
}

// The procedures that take a LoadObject, passed by address.
ConfigRep* Parent(LoadObject o) { return LurmLoadState::Parent(I().ls, &o); }
Word ObjectName(LoadObject o) { return LurmLoadState::ObjectName(I().ls, &o); }
Word QualifiedName(LoadObject o) { return LurmLoadState::QualifiedName(I().ls, &o); }
std::string Qualified(LoadObject o) { return Text(QualifiedName(o)); }

// Walks a ROPE list into strings, in list order.
std::vector<std::string> Names(tavro::inst::RopeListCell* list) {
  std::vector<std::string> v;
  for (; list; list = list->rest) v.push_back(Text(list->first));
  return v;
}

TEST(LoadStateLive, QualifiedAndObjectNames) {
  Records& r = I();
  const struct {
    const char* program;
    const char* qualified;
  } table[] = {
      {"InstallationScopesImpl", "TavroCore.InstallationSupportPackage.InstallationScopesImpl"},
      {"RandomImpl", "TavroCore.BootPackages.RandomImpl"},
      {"FinalizeImpl", "TavroCore.FinalizeImpl"},
      {"VMImpl", "TavroCore.VMPackage.VMImpl"},
      {"ZTNImpl", "TavroCore.Communication.ZTNImpl"},
  };
  // A program's qualified name joins the names of its enclosing configs from the core down; the
  // world adds nothing.
  for (auto t : table) EXPECT_EQ(Qualified({0, W(Program(t.program))}), t.qualified);
  DeclareTopLevelModule("TopLevelTool");
  KR_CommitInstallation();
  EXPECT_EQ(Qualified({0, W(Program("TopLevelTool"))}), "TopLevelTool");  // its plain name

  // Up from a program: its package, the core, the world.
  ConfigRep* boot = Parent({0, W(Program("RandomImpl"))});
  // A config's qualified name ends with a dot.
  EXPECT_EQ(Qualified({1, W(boot)}), "TavroCore.BootPackages.");
  ConfigRep* core = Parent({1, W(boot)});
  EXPECT_EQ(Qualified({1, W(core)}), "TavroCore.");
  ConfigRep* world = Parent({1, W(core)});
  EXPECT_EQ(world, LurmLoadState::GlobalConfig(r.ls));
  // The world has no name, so its qualified name is NIL.
  EXPECT_EQ(QualifiedName({1, W(world)}), 0u);
  EXPECT_EQ(Parent({0, W(Program("TopLevelTool"))}), world);
  EXPECT_EQ(QualifiedName({2, W(core)}), 0u);

  EXPECT_EQ(Text(ObjectName({0, W(Program("RandomImpl"))})), "RandomImpl");
  EXPECT_EQ(Text(ObjectName({1, W(core)})), "TavroCore");
  EXPECT_EQ(ObjectName({1, W(world)}), 0u);  // no name: NIL
  // ObjectName refuses kind 2 with UnnamedError, where QualifiedName answers NIL.
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] { ObjectName({2, W(core)}); })
                  .raised);
  // Type 0 and no slots: finds the record the core made visible at the top level.
  InterfaceRecord* random = KR_ImportInterface("Random", 0, 0);
  EXPECT_EQ(Text(LurmLoadState::InterfaceName(r.ls, random)), "Random");
}

TEST(LoadStateLive, StartOrderListingShowsTheCoreInControlOrder) {
  I();
  std::vector<std::string> expected = {
      "TavroCore.InstallationSupportPackage.InstallationScopesImpl",
      "TavroCore.BootPackages.SystemSiteImpl",
      "TavroCore.BootPackages.RefTabImpl",
      "TavroCore.BootPackages.SymTabImpl",
      "TavroCore.BootPackages.CardTabImpl",
      "TavroCore.BootPackages.RandomImpl",
      "TavroCore.BootPackages.TerminationImpl",
      "TavroCore.InstallationSupportPackage.InstallationTypesImpl",
      "TavroCore.TavroPreBasicsPackage.StartTavroPreBasics",
      "TavroCore.RasterOpPackage.BlockRotateImpl",
      "TavroCore.RasterOpPackage.MaskWithColorImpl",
      "TavroCore.RasterOpPackage.RasterOpForwardImpl",
      "TavroCore.RasterOpPackage.RasterOpTileImpl",
      "TavroCore.RasterOpPackage.RasterOpTollvaneImpl",
      "TavroCore.RasterOpPackage.RasterOpCharBltImpl",
      "TavroCore.RasterOpPackage.UnsafeTileImpl",
      "TavroCore.RuntimeSupport.RuntimeErrorImpl",
      "TavroCore.RuntimeSupport.SignalsImpl",
      "TavroCore.RuntimeSupport.UnboundImpl",
      "TavroCore.RuntimeSupport.ChecksumImpl",
      "TavroCore.RuntimeSupport.ProcessImpl",
      "TavroCore.RuntimeSupport.BasicsImpl",
      "TavroCore.RuntimeSupport.LurmBasicsImpl",
      "TavroCore.FloatingPointPackage.RealImpl",
      "TavroCore.FloatingPointPackage.DRealImpl",
      "TavroCore.FloatingPointPackage.FloatingPointImpl",
      "TavroCore.FloatingPointPackage.RealSupportImpl",
      "TavroCore.FloatingPointPackage.RealFnsImpl",
      "TavroCore.FloatingPointPackage.DRealSupportImpl",
      "TavroCore.FloatingPointPackage.DRealFnsImpl",
      "TavroCore.FinalizeImpl",
      "TavroCore.FinalizeOpsImpl",
      "TavroCore.FinalizationImpl",
      "TavroCore.SafeStorageImpl",
      "TavroCore.UnsafeStorageImpl",
      "TavroCore.RopePackage.RopeImpl",
      "TavroCore.RopePackage.RopeOtherImpl",
      "TavroCore.RopePackage.ConvertUnsafeImpl",
      "TavroCore.AtomPackage.AtomImpl",
      "TavroCore.AtomPackage.ListImpl",
      "TavroCore.Faces.ProcessorFaceImpl",
      "TavroCore.Communication.ZTNImpl",
      "TavroCore.RegisterRefLiteralImpl",
      "TavroCore.VMPackage.VMImpl",
      "TavroCore.VMPackage.CountedVMImpl",
      "TavroCore.UXStringsPackage.UXStringsImpl",
      "TavroCore.UXStringsPackage.UXProcsImpl",
  };
  std::vector<std::string> listed = Names(tavro::inst::ListStartOrder());
  ASSERT_GE(listed.size(), expected.size());
  // Only the core's prefix is compared; what the tests started after the core follows it.
  listed.resize(expected.size());  // what the test itself started comes after the core
  EXPECT_EQ(listed, expected);
  // Every trap start is also in the start order.
  std::vector<std::string> all = Names(tavro::inst::ListStartOrder());
  for (const std::string& s : Names(tavro::inst::ListStartTraps()))
    EXPECT_NE(std::find(all.begin(), all.end(), s), all.end()) << s;
}

// A package installed after the core, committed verbosely, started through a start trap.
namespace ToolIface {
// One slot, with Next in slot 0.
inline constexpr tavro::Interface kInterface{"ToolIface", 1};
inline constexpr tavro::ProcSlot<Word(Word a)> Next{0};
}  // namespace ToolIface
namespace NobodysIface {  // imported, never exported
// Two slots; only slot 1 is imported.
inline constexpr tavro::Interface kInterface{"NobodysIface", 2};
inline constexpr tavro::ProcSlot<void()> Missing{1};
}  // namespace NobodysIface
Word ToolNext(Word a) { return a + 1; }
constexpr tavro::Module kTool{"ToolImpl"}, kToolUser{"ToolUser"};
struct ToolFrame {
  // The frames only need distinct addresses to declare.
  Word unused;
} gTool, gProblem;

TEST(LoadStateLive, VerboseCommitAndStartTraps) {
  I();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  KR_PushScope("ToolPackage");
  // Declared before hiding, so the hidden package's later export of ToolIface is visible from the
  // top level.
  KR_ExportInterface("ToolIface", 0, 0);
  KR_HideNames(0);
  kTool.Declare(&gTool);
  InterfaceRecord* iface = tavro::Export(ToolIface::kInterface);
  tavro::ExportProc<ToolIface::Next, ToolNext>(iface);
  // A module whose import nobody exports: a problem the verbose commit does not report.
  kToolUser.Declare(&gProblem);
  tavro::ImportProcs<NobodysIface::Missing>(tavro::Import(NobodysIface::kInterface));
  KR_AddControl("ToolImpl");
  KR_AddControl("ToolUser");
  KR_PopScope(0);
  // The commit prints nothing, even with ToolUser's import left unbound.
  KR_VerboseCommit();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The export stays wrapped in a start trap until the package starts.
  EXPECT_EQ(iface->binding->entries[0].state, kSlotStartTrap);

  // The first call starts the package (its controls in order), then runs the procedure.
  EXPECT_EQ(ToolIface::Next(KR_ImportInterface("ToolIface", 0, 0), 41), 42u);
  std::vector<std::string> order = Names(tavro::inst::ListStartOrder());
  ASSERT_GE(order.size(), 2u);
  // Both controls ran, ToolImpl before ToolUser, as added.
  EXPECT_EQ(order[order.size() - 2], "ToolPackage.ToolImpl");
  EXPECT_EQ(order.back(), "ToolPackage.ToolUser");
  std::vector<std::string> traps = Names(tavro::inst::ListStartTraps());
  ASSERT_FALSE(traps.empty());
  // The trap that fired belongs to ToolImpl, the exporter.
  EXPECT_EQ(traps.back(), "ToolPackage.ToolImpl");
}

// Callbacks append a name and one word; a null name is stored as empty.
std::vector<std::pair<std::string, Word>> gSeen;
void See(const char* name, Word w) { gSeen.push_back({name ? name : "", w}); }
void SeeChild(LoadObject* o) {
  // Kind 0 refers to a program, any other kind to a config.
  See(o->kind == 0 ? As<ProgramRep*>(o->ref)->name : As<ConfigRep*>(o->ref)->name, o->kind);
}
void SeeInterface(InterfaceRecord* r, bool passThrough) { See(r->name, passThrough); }
void SeeExport(InterfaceRecord* r, Word slot) { See(r->name, slot); }

TEST(LoadStateLive, EnumerationsNewestFirst) {
  Records& r = I();
  ConfigRep* boot = Parent({0, W(Program("RandomImpl"))});
  gSeen.clear();
  LurmLoadState::EnumerateChildren(r.ls, boot, &tavro::ProcOf<SeeChild>);
  std::vector<std::string> mine;
  // Only three known children are compared, so other children of the package don't matter.
  for (auto& [name, kind] : gSeen)
    if (name == "SystemSiteImpl" || name == "RandomImpl" || name == "TerminationImpl") {
      mine.push_back(name);
      EXPECT_EQ(kind, 0u);
    }
  // Newest first: the reverse of their order in the start listing.
  EXPECT_EQ(mine, (std::vector<std::string>{"TerminationImpl", "RandomImpl", "SystemSiteImpl"}));

  // The core's environment: its 48 declared names, pass-through, newest first.
  ConfigRep* core = Parent({1, W(boot)});
  gSeen.clear();
  LurmLoadState::EnumerateInterfaces(r.ls, core, &tavro::ProcOf<SeeInterface>);
  ASSERT_EQ(gSeen.size(), 48u);
  EXPECT_EQ(gSeen.front().first, "ZTN");
  EXPECT_EQ(gSeen[1].first, "VM");
  EXPECT_EQ(gSeen.back().first, "Atom");
  // The core's names were all declared as pass-through.
  for (auto& [name, passThrough] : gSeen) EXPECT_EQ(passThrough, 1u) << name;

  // Exported procedure slots, newest first (variables are not listed).
  const struct {
    const char* program;
    std::vector<std::pair<std::string, Word>> exports;
  } table[] = {
      {"RandomImpl", {{"Random", 2}, {"Random", 1}, {"Random", 0}}},
      {"VMImpl", {{"VM", 4}, {"VM", 3}, {"VM", 1}, {"VM", 0}}},
      {"ZTNImpl", {{"ZTN", 1}, {"ZTN", 0}}},
  };
  for (const auto& t : table) {
    gSeen.clear();
    LurmLoadState::EnumerateExports(r.ls, Program(t.program), &tavro::ProcOf<SeeExport>);
    EXPECT_EQ(gSeen, t.exports) << t.program;
  }
}

TEST(LoadStateLive, ProgramsByName) {
  I();
  // Static, so the frames outlive the test while the world keeps pointing at them.
  static ToolFrame first, second;
  // Both declarations use the same name and type string.
  static constexpr tavro::UnitTypeString type(tavro::StampOf("Twice"), 0);
  KR_DeclareGlobalFrame("Twice", &first, KR_GetTypeIndexS(type.get()),
                        &tavro::ProcOf<tavro::NoMainBody>);
  KR_DeclareGlobalFrame("Twice", &second, KR_GetTypeIndexS(type.get()),
                        &tavro::ProcOf<tavro::NoMainBody>);
  KR_CommitInstallation();
  ProgramListCell* c = Find("Twice");
  ASSERT_NE(c, nullptr);
  // The later declaration is found first.
  EXPECT_EQ(c->program->globalFrame, &second);  // newest first
  c = Find("Twice", c);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->program->globalFrame, &first);
  EXPECT_EQ(Find("Twice", c), nullptr);
  EXPECT_EQ(Find("Nobody"), nullptr);
  // From a program of another name: the search starts at that cell.
  ProgramListCell* vm = Find("VMImpl");
  // Starting from the VMImpl cell still finds the one RandomImpl.
  ProgramListCell* random = Find("RandomImpl", vm);
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random, Find("RandomImpl"));
}

}  // namespace
