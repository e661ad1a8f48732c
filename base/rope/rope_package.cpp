// RopePackage: ropes, text buffers and their pools, rope hashing and the unsafe string
// conversions. It imports Checksum and SafeStorage; its controls start RopeImpl first.
#include "runtime/unit.h"

extern "C" {
Word KR_install_ConvertUnsafeImpl(Word x);
Word KR_install_RopeImpl(Word x);
Word KR_install_RopeOtherImpl(Word x);
}

TAVRO_PACKAGE(RopePackage) {
  return tavro::InstallPackage(
      "RopePackage",
      {"Checksum", "SafeStorage", "Rope", "RefText", "RefTextExtras", "RopeHash", "ConvertUnsafe"},
      {KR_install_ConvertUnsafeImpl, KR_install_RopeImpl, KR_install_RopeOtherImpl},
      {"RopeImpl", "RopeOtherImpl", "ConvertUnsafeImpl"});
}
