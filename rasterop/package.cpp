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

namespace {
TAVRO_PACKAGE_WHAT(RasterOpPackage);
ConfigRep* firstControl = nullptr;
}  // namespace

extern "C" Word KR_install_RasterOpPackage(Word x) {
  // Within its own scope, exports the four interfaces, hides names and installs the seven modules.
  // It then registers their controls in the same order and keeps the first control for run and
  // unload.
  KR_PushScope("RasterOpPackage");
  KR_ExportInterface("BlockRotate", 0, 0);
  KR_ExportInterface("MaskWithColor", 0, 0);
  KR_ExportInterface("RasterOp", 0, 0);
  KR_ExportInterface("UnsafeTile", 0, 0);
  KR_HideNames(0);
  KR_install_BlockRotateImpl(0);
  KR_install_MaskWithColorImpl(0);
  KR_install_RasterOpForwardImpl(0);
  KR_install_RasterOpTileImpl(0);
  KR_install_RasterOpTollvaneImpl(0);
  KR_install_RasterOpCharBltImpl(0);
  KR_install_UnsafeTileImpl(0);
  KR_AddControl("BlockRotateImpl");
  KR_AddControl("MaskWithColorImpl");
  KR_AddControl("RasterOpForwardImpl");
  KR_AddControl("RasterOpTileImpl");
  KR_AddControl("RasterOpTollvaneImpl");
  KR_AddControl("RasterOpCharBltImpl");
  KR_AddControl("UnsafeTileImpl");
  firstControl = KR_FirstControl();
  KR_PopScope(0);
  return x;
}

extern "C" Word KR_run_RasterOpPackage(Word x) {
  // Starts from the control recorded during install, so install must run first; until then
  // firstControl is null.
  KR_StartTavroModule(firstControl);
  return x;
}

extern "C" Word KR_unload_RasterOpPackage(Word x) {
  (void)x;
  // Unloads starting from the same recorded first control.
  KR_Unload(firstControl);
}
