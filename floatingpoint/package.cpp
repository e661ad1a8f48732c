// FloatingPointPackage: the units of single- and double-precision arithmetic, started as
// the core's sixth control. The linker-level entry points (REAL, DREAL, 64-bit and quad
// support) are not units and work without it. Ieee stays inside the package's scope.
//
// Its modules are referenced weakly: a module not linked into this build is absent, and
// its control then adds nothing.
#include "runtime/unit.h"

#define TAVRO_FLOATING_POINT_UNITS(X)                                           \
  X(DRealSupportImpl) X(DRealFnsImpl) X(DSupportImpl) X(DRealImpl) X(FloatingPointImpl) \
  X(RealFnsImpl) X(RealImpl) X(RealSupportImpl)
TAVRO_FLOATING_POINT_UNITS(TAVRO_DECLARE_WEAK_INSTALL)

TAVRO_PACKAGE(FloatingPointPackage) {
  return tavro::InstallPackage(
      "FloatingPointPackage",
      {"RuntimeError", "Real", "DReal", "DRealSupport", "DRealFns", "FloatingPointCommon",
       "FloatingPointPrivate", "RealSupport", "RealFns"},
      {KR_install_DRealSupportImpl, KR_install_DRealFnsImpl, KR_install_DSupportImpl,
       KR_install_DRealImpl, KR_install_FloatingPointImpl, KR_install_RealFnsImpl,
       KR_install_RealImpl, KR_install_RealSupportImpl},
      {"RealImpl", "DRealImpl", "FloatingPointImpl", "RealSupportImpl", "RealFnsImpl",
       "DRealSupportImpl", "DRealFnsImpl"});
}
