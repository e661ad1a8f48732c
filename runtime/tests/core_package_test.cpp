// The core package as the world's loader starts it: its scope, its declared names, its
// controls and the order in which its units start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/installation/installation_scopes_impl.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/kr.h"

using namespace tavro::inst;

extern "C" Word KR_install_TavroCore(Word);
extern "C" Word KR_run_TavroCore(Word);
extern "C" Word KR_run_ChecksumImpl(Word);
extern "C" Word KR_run_RuntimeSupport(Word);

namespace {

std::vector<std::string> StartedPrograms() {
  std::vector<std::string> names;
  for (ProgramCell* c = StartOrder(); c; c = c->next) names.insert(names.begin(), c->program->name);
  return names;  // first started first
}

ConfigRep* CoreConfig() {
  for (ChildCell* c = GlobalConfig()->children; c; c = c->next)
    if (c->object.kind == kKindConfig &&
        std::strcmp(static_cast<ConfigRep*>(c->object.ref)->name, "TavroCore") == 0)
      return static_cast<ConfigRep*>(c->object.ref);
  return nullptr;
}

std::string ChildName(const ChildCell* c) {
  return c->object.kind == kKindConfig ? static_cast<ConfigRep*>(c->object.ref)->name
                                       : static_cast<ProgramRep*>(c->object.ref)->name;
}

TEST(CorePackage, UnitsStartInControlOrder) {
  KR_install_TavroCore(0);
  // The units of the core, in the order the controls give: installation
  // support first, whose scopes module makes the first table while it starts: that call
  // starts the whole boot package (site, tables, random numbers, termination, in its
  // control order) before the types module. Then pre-basics, raster operations, runtime
  // support, floating point, finalization, safe and unsafe storage, ropes, atoms, the
  // processor identity and host address, REF literals, VM, UX strings.
  std::vector<std::string> expected = {
      "InstallationScopesImpl", "SystemSiteImpl",        "RefTabImpl",
      "SymTabImpl",             "CardTabImpl",           "RandomImpl",
      "TerminationImpl",        "InstallationTypesImpl", "StartTavroPreBasics",
      "BlockRotateImpl",        "MaskWithColorImpl",     "RasterOpForwardImpl",
      "RasterOpTileImpl",       "RasterOpTollvaneImpl",  "RasterOpCharBltImpl",
      "UnsafeTileImpl",         "RuntimeErrorImpl",      "SignalsImpl",
      "UnboundImpl",            "ChecksumImpl",          "ProcessImpl",
      "BasicsImpl",             "LurmBasicsImpl",        "RealImpl",
      "DRealImpl",              "FloatingPointImpl",     "RealSupportImpl",
      "RealFnsImpl",            "DRealSupportImpl",      "DRealFnsImpl",
      "FinalizeImpl",           "FinalizeOpsImpl",       "FinalizationImpl",
      "SafeStorageImpl",        "UnsafeStorageImpl",     "RopeImpl",
      "RopeOtherImpl",          "ConvertUnsafeImpl",     "AtomImpl",
      "ListImpl",               "ProcessorFaceImpl",     "ZTNImpl",
      "RegisterRefLiteralImpl", "VMImpl",                "CountedVMImpl",
      "UXStringsImpl",          "UXProcsImpl"};
  EXPECT_EQ(StartedPrograms(), expected);
}

TEST(CorePackage, SecondCallInstallsAndStartsNothing) {
  KR_install_TavroCore(0);
  auto before = StartedPrograms();
  ProgramCell* programs = AllPrograms();
  EXPECT_EQ(KR_run_TavroCore(7), 7u);
  EXPECT_EQ(KR_install_TavroCore(9), 9u);
  EXPECT_EQ(StartedPrograms(), before);
  EXPECT_EQ(AllPrograms(), programs);
}

TEST(CorePackage, ConfigDeclaresItsNamesAndControls) {
  KR_install_TavroCore(0);
  ConfigRep* core = CoreConfig();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->parent, GlobalConfig());
  EXPECT_TRUE(core->hideNames);
  EXPECT_TRUE(core->started);

  // A pass-through record (no slots) for each declared name.
  ASSERT_EQ(core->environment->kind, kEnvList);
  std::vector<std::string> passThrough;
  for (auto* c = reinterpret_cast<EnvCell*>(core->environment->value); c; c = c->next) {
    EXPECT_EQ(c->iface->slotCount, 0u) << c->iface->name;
    passThrough.insert(passThrough.begin(), c->iface->name);
  }
  ASSERT_EQ(passThrough.size(), 48u);
  EXPECT_EQ(passThrough.front(), "Atom");
  EXPECT_EQ(passThrough[25], "RasterOp");
  EXPECT_EQ(passThrough.back(), "ZTN");

  std::vector<std::string> controls;
  for (ChildCell* c = core->controls; c; c = c->next) controls.push_back(ChildName(c));
  const std::vector<std::string> expected = {
      "InstallationSupportPackage", "BootPackages", "TavroPreBasicsPackage",
      "RasterOpPackage", "RuntimeSupport", "FloatingPointPackage", "FinalizeImpl",
      "FinalizeOpsImpl", "FinalizationImpl", "SafeStorageImpl", "UnsafeStorageImpl",
      "RopePackage", "AtomPackage", "Faces", "Communication", "RegisterRefLiteralImpl",
      "VMPackage", "UXStringsPackage"};
  EXPECT_EQ(controls, expected);
}

TEST(CorePackage, EnvironmentAndTypeRegistryLiveInTablesAfterTheStart) {
  KR_install_TavroCore(0);
  EXPECT_EQ(GlobalConfig()->environment->kind, kEnvTable);
  ASSERT_TRUE(RegistryInTables());
  // Every index handed out, before the registry started or after, is found both ways.
  KR_TypeIndex last = 4;
  while (TypeStringOf(last + 1, false) != nullptr) last++;
  EXPECT_GT(last, 40u);
  for (KR_TypeIndex k = 4; k <= last; k++) {
    TypeString s = TypeStringOf(k, true);
    ASSERT_NE(s, nullptr) << k;
    FoundType f = Register(s, 0, nullptr, true);
    EXPECT_EQ(f.found, 1u) << k;
    EXPECT_EQ(f.index, k);
  }
}

TEST(CorePackage, OnlyDeclaredNamesAreVisibleOutside) {
  KR_install_TavroCore(0);
  // RuntimeError is declared by the core: a module outside finds the bound record.
  InterfaceRecord* re = KR_ImportInterface("RuntimeError", 0, 0);
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->slotCount, RuntimeError::kInterface.slots);
  EXPECT_NE(re->slots[0], 0u);
  // PortableTavroRuntimeSupport stays inside the runtime-support package.
  EXPECT_EQ(KR_ImportInterface("PortableTavroRuntimeSupport", 0, 0), nullptr);
}

TEST(CorePackage, RunEntriesTwice) {
  KR_install_TavroCore(0);
  auto before = StartedPrograms();
  KR_run_RuntimeSupport(0);  // a package's run entry again starts nothing
  EXPECT_EQ(StartedPrograms(), before);

  // A module's run entry again raises StartedTwice.
  SignalId caught = 0;
  struct Ctx {
    SignalId* caught;
  } ctx{&caught};
  auto body = [](Word) -> Word {
    KR_run_ChecksumImpl(0);
    return 0;
  };
  auto handler = [](CatchAnswer* a, Word data, SignalId s, void*, void*,
                    const ProcDescriptor*) -> Word {
    *reinterpret_cast<Ctx*>(data)->caught = s;
    a->code = kCatchExit;
    a->value = 1;
    return 0;
  };
  Word r = KR_Enable(reinterpret_cast<Word>(+body), reinterpret_cast<Word>(+handler),
                     reinterpret_cast<Word>(&ctx));
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(caught, RuntimeError::StaticId(RuntimeError::StartedTwice));
}

}  // namespace
