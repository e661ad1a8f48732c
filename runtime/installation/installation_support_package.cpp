// InstallationSupportPackage: the first control of the core. It holds the type registry
// (InstallationTypesImpl) and the installation machinery (InstallationScopesImpl), and
// starts the latter first, so that the core's installation is checked and committed before
// anything else runs.
#include "runtime/unit.h"

extern "C" Word KR_install_InstallationTypesImpl(Word x);
extern "C" Word KR_install_InstallationScopesImpl(Word x);

// Its imports and exports are declared alike: the two declarations are one operation.
TAVRO_PACKAGE(InstallationSupportPackage) {
  return tavro::InstallPackage(
      "InstallationSupportPackage",
      {"CardTab", "CardTabBackdoor", "RefTab", "RefTabBackdoor", "RuntimeError", "UXStrings",
       "Rope", "Checksum", "LurmLoadState", "LurmLoadStateBackdoor", "LurmLoadStateQuery"},
      {KR_install_InstallationTypesImpl, KR_install_InstallationScopesImpl},
      {"InstallationScopesImpl", "InstallationTypesImpl"});
}
