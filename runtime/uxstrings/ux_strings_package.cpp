// UXStringsPackage: UX strings and procedure conversion. It imports CardTab, RefText and
// Rope and exports UXStrings and UXProcs; UXStringsImpl starts first.
#include "runtime/unit.h"

extern "C" {
Word KR_install_UXStringsImpl(Word x);
Word KR_install_UXProcsImpl(Word x);
}

TAVRO_PACKAGE(UXStringsPackage) {
  return tavro::InstallPackage(
      "UXStringsPackage", {"CardTab", "RefText", "Rope", "UXStrings", "UXProcs"},
      {KR_install_UXStringsImpl, KR_install_UXProcsImpl}, {"UXStringsImpl", "UXProcsImpl"});
}
