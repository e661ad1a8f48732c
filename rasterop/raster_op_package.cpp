// RasterOpPackage: the raster operations as one package of seven modules, started in
// the order the package lists them. It imports nothing.
#include "runtime/unit.h"

using namespace tavro;

extern "C" {
Word KR_install_BlockRotateImpl(Word x);
Word KR_install_MaskWithColorImpl(Word x);
Word KR_install_RasterOpForwardImpl(Word x);
Word KR_install_RasterOpTileImpl(Word x);
Word KR_install_RasterOpTollvaneImpl(Word x);
Word KR_install_RasterOpCharBltImpl(Word x);
Word KR_install_UnsafeTileImpl(Word x);
}

TAVRO_PACKAGE(RasterOpPackage) {
  return InstallPackage(
      "RasterOpPackage", {"BlockRotate", "MaskWithColor", "RasterOp", "UnsafeTile"},
      {KR_install_BlockRotateImpl, KR_install_MaskWithColorImpl,
       KR_install_RasterOpForwardImpl, KR_install_RasterOpTileImpl,
       KR_install_RasterOpTollvaneImpl, KR_install_RasterOpCharBltImpl,
       KR_install_UnsafeTileImpl},
      {"BlockRotateImpl", "MaskWithColorImpl", "RasterOpForwardImpl", "RasterOpTileImpl",
       "RasterOpTollvaneImpl", "RasterOpCharBltImpl", "UnsafeTileImpl"});
}
