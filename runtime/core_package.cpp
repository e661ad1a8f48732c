// TavroCore: the core package. Its install entry builds and starts the whole core on the
// first call: it opens the scope "TavroCore", declares the 48 interface names the core
// shows to the world, installs its units and starts its controls in order.
//
// Units that are not part of this build are simply absent: they are referenced weakly,
// installed when their library code is linked in, and their controls then find them by
// name. KR_AddControl of a name that no child has adds nothing.
#include "runtime/unit.h"

using namespace tavro;

#define TAVRO_CORE_UNITS(X)                                                          \
  X(InstallationSupportPackage) X(BootPackages) X(TavroPreBasicsPackage)             \
  X(AtomPackage) X(Communication) X(Faces) X(FloatingPointPackage)                   \
  X(RasterOpPackage) X(RegisterRefLiteralImpl) X(RopePackage) X(RuntimeSupport)      \
  X(FinalizeImpl) X(FinalizeOpsImpl) X(FinalizationImpl) X(SafeStorageImpl)          \
  X(UnsafeStorageImpl) X(VMPackage) X(UXStringsPackage)

TAVRO_CORE_UNITS(TAVRO_DECLARE_WEAK_INSTALL)

TAVRO_PACKAGE_WHAT(TavroCore);

namespace {

// The interface names the core declares, in declaration order.
constexpr const char* kDeclaredNames[] = {
    "Atom",          "AtomPrivate",       "BlockRotate",         "CardTab",
    "CardTabBackdoor", "Checksum",        "ConvertUnsafe",       "CountedVM",
    "DReal",         "DRealFns",          "DRealSupport",        "Finalize",
    "FinalizeOps",   "Finalization",      "FloatingPointCommon", "FloatingPointPrivate",
    "List",          "MaskWithColor",     "LurmBasics",          "LurmLoadState",
    "LurmLoadStateBackdoor", "LurmLoadStateQuery", "Process",    "ProcessorFace",
    "Random",        "RasterOp",          "Real",                "RealFns",
    "RealSupport",   "RefTab",            "RefTabBackdoor",      "RefText",
    "RefTextExtras", "RegisterRefLiteral", "Rope",               "RopeHash",
    "RuntimeError",  "SafeStorage",       "SignalStatistics",    "SymTab",
    "SystemSite",    "Termination",       "UnsafeStorage",       "UnsafeTile",
    "UXProcs",       "UXStrings",         "VM",                  "ZTN"};
static_assert(sizeof kDeclaredNames / sizeof kDeclaredNames[0] == 48);

// Start order; install order is TAVRO_CORE_UNITS above.
constexpr const char* kControls[] = {
    "InstallationSupportPackage", "BootPackages",     "TavroPreBasicsPackage",
    "RasterOpPackage",            "RuntimeSupport",   "FloatingPointPackage",
    "FinalizeImpl",               "FinalizeOpsImpl",  "FinalizationImpl",
    "SafeStorageImpl",            "UnsafeStorageImpl", "RopePackage",
    "AtomPackage",                "Faces",            "Communication",
    "RegisterRefLiteralImpl",     "VMPackage",        "UXStringsPackage"};
static_assert(sizeof kControls / sizeof kControls[0] == 18);

Word firsttime = 1;
ConfigRep* firstControl = nullptr;

}  // namespace

extern "C" Word KR_run_TavroCore(Word x) {
  if (firsttime != 1) return x;
  KR_PushScope("TavroCore");  // the world's first scope also begins its first installation
  for (const char* name : kDeclaredNames) KR_ExportInterface(name, 0, 0);
  KR_HideNames(0);
#define TAVRO_INSTALL_IF_PRESENT(U) \
  if (KR_install_##U) KR_install_##U(0);
  TAVRO_CORE_UNITS(TAVRO_INSTALL_IF_PRESENT)
  for (const char* name : kControls) KR_AddControl(name);
  firstControl = KR_FirstControl();
  KR_PopScope(0);
  KR_StartTavroModule(firstControl);
  firsttime = 0;
  return x;
}

extern "C" Word KR_install_TavroCore(Word x) { return KR_run_TavroCore(x); }

extern "C" Word KR_unload_TavroCore(Word x) {
  KR_Unload(firstControl);
  return x;
}
