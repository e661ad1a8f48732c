// UnboundImpl: registers the unbound signaller, which raises RuntimeError.UnboundProcedure
// for a call through an unbound slot and returns the replacement a catch supplies.
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"UnboundImpl"};

struct Frame {
  InterfaceRecord* runtimeError;
} F;

const ProcDescriptor* UnboundSignaller(const ProcDescriptor* d) {
  Word args[1] = {tavro::W(d)};
  Word results[1] = {0};
  KR_RaiseSignal(RuntimeError::BoundId(F.runtimeError, RuntimeError::UnboundProcedure),
                 results, args);
  return KR_CheckProc(tavro::As<const ProcDescriptor*>(results[0]));
}

void MainBody() { KR_RegisterUnboundSignaller(&tavro::ProcOf<UnboundSignaller>); }
}  // namespace

extern "C" Word KR_install_UnboundImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.runtimeError = tavro::Import(RuntimeError::kInterface);
  return x;
}

TAVRO_MODULE_RUN(UnboundImpl, F)
