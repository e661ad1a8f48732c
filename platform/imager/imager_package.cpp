// ImagerPackage: the imaging stand-in as one package file, loaded by the world host after
// the outside services and the interpreter: the imager itself, its files, the decomposer
// registry and the outside commands Require and InspectMaster.
#include "runtime/unit.h"

extern "C" {
Word KR_install_ImagerSysImpl(Word x);
Word KR_install_ImagerImpl(Word x);
Word KR_install_DecomposerRegistryImpl(Word x);
Word KR_install_ProofCommandsImpl(Word x);
}

TAVRO_PACKAGE(ImagerPackage) {
  return tavro::InstallPackage(
      "ImagerPackage",
      {"Atom", "Commander", "CommanderOps", "IO", "List", "Process", "Rope", "UXStrings", "Imager", "ImagerBackdoor", "ImagerColor",
       "ImagerError", "ImagerHighlightContext", "ImagerHighlightContextBackdoor",
       "ImagerOmbrafax", "ImagerPixel", "ImagerPixelArray", "ImagerSample", "ImagerSys",
       "QuarnCompress", "DecomposerRegistry"},
      {KR_install_ImagerSysImpl, KR_install_ImagerImpl, KR_install_DecomposerRegistryImpl,
       KR_install_ProofCommandsImpl},
      {"ImagerSysImpl", "ImagerImpl", "DecomposerRegistryImpl", "ProofCommandsImpl"});
}
