// BootPackages: the second control of the core. It holds the hash tables, random numbers,
// termination and the site description. Its modules start through their start traps when
// the installation-scopes module makes its first table.
//
// Its modules are referenced weakly, like the core's units: a module not linked into this
// build is absent, and its control then adds nothing.
#include "runtime/unit.h"

#define TAVRO_BOOT_UNITS(X) \
  X(SystemSiteImpl) X(SymTabImpl) X(CardTabImpl) X(RandomImpl) X(RefTabImpl) X(TerminationImpl)
TAVRO_BOOT_UNITS(TAVRO_DECLARE_WEAK_INSTALL)

TAVRO_PACKAGE(BootPackages) {
  return tavro::InstallPackage(
      "BootPackages",
      {"RegisterRefLiteral", "Rope", "RopeHash", "SystemSite", "SymTab", "CardTab",
       "CardTabBackdoor", "Random", "RefTab", "RefTabBackdoor", "Termination"},
      {KR_install_SystemSiteImpl, KR_install_SymTabImpl, KR_install_CardTabImpl,
       KR_install_RandomImpl, KR_install_RefTabImpl, KR_install_TerminationImpl},
      {"SystemSiteImpl", "RefTabImpl", "SymTabImpl", "CardTabImpl", "RandomImpl",
       "TerminationImpl"});
}
