// InstallationSupportPackage: the first control of the core. It holds the type registry
// (InstallationTypesImpl) and the installation machinery (InstallationScopesImpl), and
// starts the latter first, so that the core's installation is checked and committed before
// anything else runs.
#include "runtime/unit.h"

namespace {
TAVRO_PACKAGE_WHAT(InstallationSupportPackage);
ConfigRep* firstControl;
}  // namespace

extern "C" Word KR_install_InstallationTypesImpl(Word x);
extern "C" Word KR_install_InstallationScopesImpl(Word x);

extern "C" Word KR_install_InstallationSupportPackage(Word x) {
  KR_PushScope("InstallationSupportPackage");
  for (const char* name : {"CardTab", "CardTabBackdoor", "RefTab", "RefTabBackdoor",
                           "RuntimeError", "UXStrings", "Rope", "Checksum"})
    KR_ImportInterface(name, 0, 0);
  for (const char* name : {"LurmLoadState", "LurmLoadStateBackdoor", "LurmLoadStateQuery"})
    KR_ExportInterface(name, 0, 0);
  KR_HideNames(0);
  KR_install_InstallationTypesImpl(0);
  KR_install_InstallationScopesImpl(0);
  KR_AddControl("InstallationScopesImpl");
  KR_AddControl("InstallationTypesImpl");
  firstControl = KR_FirstControl();
  KR_PopScope(0);
  return x;
}

extern "C" Word KR_run_InstallationSupportPackage(Word x) {
  KR_StartTavroModule(firstControl);
  return x;
}

extern "C" Word KR_unload_InstallationSupportPackage(Word x) {
  (void)x;
  return KR_Unload(firstControl);
}
