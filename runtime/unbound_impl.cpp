// UnboundImpl: registers the unbound signaller, which raises RuntimeError.UnboundProcedure
// for a call through an unbound slot and returns the replacement a catch supplies.
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {
TAVRO_MODULE_WHAT("UnboundImpl");
constexpr UnitTypeString kFrameType(StampOf("UnboundImpl"), 0);

struct Frame {
  ProcDescriptor main;
  ProcDescriptor unboundSignaller;
  InterfaceRecord* runtimeError;
} F;

// d is raised as the only argument. A catch that resumes leaves a replacement procedure in
// results[0], which must pass KR_CheckProc before it is returned. The imported slot is used when
// it is bound, and the static id otherwise.
Word UnboundSignaller(Word d, Word self) {
  (void)self;
  Word args[1] = {d};
  Word results[1] = {0};
  SignalId unbound = F.runtimeError && F.runtimeError->slots[RuntimeError::kUnboundProcedure]
                         ? F.runtimeError->slots[RuntimeError::kUnboundProcedure]
                         : RuntimeError::StaticId(RuntimeError::kUnboundProcedure);
  KR_RaiseSignal(unbound, results, args);
  return W(KR_CheckProc(As<const ProcDescriptor*>(results[0])));
}

Word MainBody(Word self) {
  (void)self;
  KR_RegisterUnboundSignaller(&F.unboundSignaller);
  return 0;
}
}  // namespace

// Both descriptors are filled before the frame is declared, because the declaration takes F.main.
extern "C" Word KR_install_UnboundImpl(Word x) {
  F.main = Proc(&MainBody);
  F.unboundSignaller = Proc(&UnboundSignaller);
  KR_DeclareGlobalFrame("UnboundImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);
  F.runtimeError = KR_ImportInterface("RuntimeError", RuntimeError::TypeIndex(), RuntimeError::kSlots);
  return x;
}

extern "C" Word KR_run_UnboundImpl(Word x) {
  KR_Start(&F);
  return x;
}
