// Communication: the package of ZTNImpl, which gives this host's network address (a copy
// of the processor identifier).
#include <cstring>

#include "runtime/interfaces/ZTN.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ZTNImpl"};

struct Frame {
  InterfaceRecord* processorFace;
  InterfaceRecord* ztn;
} F;

// Copies exactly sizeof(ZTN::Host) bytes from the processor identifier variable that ProcessorFace
// exports, so the ProcessorFace import must be bound before this is called.
void GetThisHost(ZTN::Host* out) {
  std::memcpy(out, ProcessorFace::ProcessorId(F.processorFace), sizeof *out);
}

// Only the low bit of the first byte decides: a first byte of 0x01 gives TRUE, while the fixed
// identifier whose first byte is 0 gives FALSE.
bool IsMulticastHost(const ZTN::Host* host) { return (host->bytes[0] & 1) != 0; }

}  // namespace

extern "C" Word KR_install_ZTNImpl(Word x) {
  kModule.Declare(&F);
  F.processorFace = tavro::Import(ProcessorFace::kInterface);
  F.ztn = tavro::Export(ZTN::kInterface);
  tavro::ExportProc<ZTN::GetThisHost, GetThisHost>(F.ztn);
  tavro::ExportProc<ZTN::IsMulticastHost, IsMulticastHost>(F.ztn);
  return x;
}

TAVRO_MODULE_RUN(ZTNImpl, F)

TAVRO_PACKAGE(Communication) {
  return tavro::InstallPackage("Communication", {"ProcessorFace", "ZTN"},
                               {KR_install_ZTNImpl}, {"ZTNImpl"});
}
