// VMPackage: page intervals (VMImpl) and counted page blocks (CountedVMImpl).
#include "runtime/unit.h"

extern "C" {
Word KR_install_VMImpl(Word x);
Word KR_install_CountedVMImpl(Word x);
}

TAVRO_PACKAGE(VMPackage) {
  return tavro::InstallPackage("VMPackage", {"Basics", "CountedVM", "VM"},
                               {KR_install_VMImpl, KR_install_CountedVMImpl},
                               {"VMImpl", "CountedVMImpl"});
}
