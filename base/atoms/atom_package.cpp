// AtomPackage: atoms with their property lists, and lists. Installed and started by the
// core after the rope package.
#include "runtime/unit.h"

extern "C" Word KR_install_AtomImpl(Word);
extern "C" Word KR_install_ListImpl(Word);

TAVRO_PACKAGE(AtomPackage) {
  return tavro::InstallPackage("AtomPackage", {"Rope", "RopeHash", "Atom", "AtomPrivate", "List"},
                               {KR_install_AtomImpl, KR_install_ListImpl},
                               {"AtomImpl", "ListImpl"});
}
