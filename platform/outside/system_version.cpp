// SystemVersionImpl: the release numbers of the system.
#include "platform/outside/interfaces/SystemVersion.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"SystemVersionImpl"};

// Holds the exported interface record and the release 1.0.0. ExportVar publishes the address of
// F.release, so readers of SystemVersion.Release see this field in place.
struct Frame {
  InterfaceRecord* systemVersion;
  SystemVersion::ReleaseRec release;
} F{nullptr, {1, 0, 0}};

}  // namespace

extern "C" Word KR_install_SystemVersionImpl(Word x) {
  kModule.Declare(&F);
  F.systemVersion = tavro::Export(SystemVersion::kInterface);
  tavro::ExportVar(F.systemVersion, SystemVersion::Release, &F.release);
  return x;
}
TAVRO_MODULE_RUN(SystemVersionImpl, F)
