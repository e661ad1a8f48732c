// ImagerPackage: the imaging stand-in as one package file, loaded by the world host after
// the outside services: the imager itself, its files and the decomposer registry.
#include "runtime/unit.h"

extern "C" {
Word KR_install_ImagerSysImpl(Word x);
Word KR_install_ImagerImpl(Word x);
Word KR_install_DecomposerRegistryImpl(Word x);
}

TAVRO_PACKAGE_WHAT(ImagerPackage);

namespace {
ConfigRep* firstControl = nullptr;
}  // namespace

extern "C" Word KR_install_ImagerPackage(Word x) {
  firstControl = tavro::InstallPackage(
      "ImagerPackage",
      {"Atom", "IO", "List", "Rope", "UXStrings", "Imager", "ImagerBackdoor", "ImagerColor",
       "ImagerError", "ImagerHighlightContext", "ImagerHighlightContextBackdoor",
       "ImagerOmbrafax", "ImagerPixel", "ImagerPixelArray", "ImagerSample", "ImagerSys",
       "QuarnCompress", "DecomposerRegistry"},
      {KR_install_ImagerSysImpl, KR_install_ImagerImpl, KR_install_DecomposerRegistryImpl},
      {"ImagerSysImpl", "ImagerImpl", "DecomposerRegistryImpl"});
  return x;
}
TAVRO_PACKAGE_RUN_UNLOAD(ImagerPackage)
