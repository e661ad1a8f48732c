// AtomPackage: atoms with their property lists, and lists. Installed and started by the
// core after the rope package.
#include "runtime/unit.h"

extern "C" Word KR_install_AtomImpl(Word);
extern "C" Word KR_install_ListImpl(Word);

TAVRO_PACKAGE_WHAT(AtomPackage);

namespace {
ConfigRep* firstControl = nullptr;
}  // namespace

extern "C" Word KR_install_AtomPackage(Word x) {
  firstControl = tavro::InstallPackage("AtomPackage", {"Rope", "RopeHash", "Atom", "AtomPrivate", "List"},
                                       {KR_install_AtomImpl, KR_install_ListImpl},
                                       {"AtomImpl", "ListImpl"});
  return x;
}

TAVRO_PACKAGE_RUN_UNLOAD(AtomPackage)
