// VMPackage: page intervals (VMImpl) and counted page blocks (CountedVMImpl).
#include "runtime/unit.h"

extern "C" {
Word KR_install_VMImpl(Word x);
Word KR_install_CountedVMImpl(Word x);
}

TAVRO_PACKAGE_WHAT(VMPackage);

namespace {
ConfigRep* firstControl = nullptr;
}  // namespace

extern "C" Word KR_install_VMPackage(Word x) {
  firstControl = tavro::InstallPackage("VMPackage", {"Basics", "CountedVM", "VM"},
                                       {KR_install_VMImpl, KR_install_CountedVMImpl},
                                       {"VMImpl", "CountedVMImpl"});
  return x;
}

TAVRO_PACKAGE_RUN_UNLOAD(VMPackage)
