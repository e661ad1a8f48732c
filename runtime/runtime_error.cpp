// RuntimeErrorImpl: the identities of the runtime's own SIGNALs and ERRORs. Each is the
// address of a word in this module's global frame. The shared identity words that
// compiled code reads (KR_Aborted, KR_Unwind, ...) and the signal environment record are
// initialised from these addresses when the core is loaded, so monitors and raises work
// before the signals module has started.
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/runtime_error_ids.h"
#include "runtime/unit.h"

using namespace tavro;

namespace tavro {
RuntimeErrorFrame gRuntimeErrorFrame;
}  // namespace tavro

namespace {
TAVRO_MODULE_WHAT("RuntimeErrorImpl");
constexpr UnitTypeString kFrameType(StampOf("RuntimeErrorImpl"), 0);

#define ID(slot) TAVRO_RUNTIME_ERROR_ID(slot)

// The signal environment until the signals module publishes its collected copy: word 0
// is 0, words 1 to 23 the identities of the slots below, in this order.
Word gStaticSignalEnvironment[24] = {
    0,      ID(0),  ID(1),  ID(2),  ID(3),  ID(4),  ID(5),  ID(26), ID(6),  ID(7),
    ID(8),  ID(9),  ID(10), ID(11), ID(13), ID(14), ID(15), ID(16), ID(17), ID(19),
    ID(20), ID(21), ID(22), ID(23)};

Word MainBody(Word self) {
  (void)self;
  return 0;
}
}  // namespace

extern "C" {
Word* KR_SigEnv = gStaticSignalEnvironment;
Word KR_Aborted = ID(RuntimeError::kAborted);
Word KR_InvalidProcess = ID(RuntimeError::kInvalidProcess);
Word KR_NarrowFault = ID(RuntimeError::kNarrowFault);
Word KR_NarrowRefFault = ID(RuntimeError::kNarrowRefFault);
Word KR_Uncaught = ID(RuntimeError::kUncaught);
Word KR_UnnamedError = ID(RuntimeError::kUnnamedError);
Word KR_UnnamedSignal = ID(RuntimeError::kUnnamedSignal);
Word KR_Unwind = ID(RuntimeError::kUnwind);
}

SignalId RuntimeError::StaticId(Word slot) {
  int i = RuntimeErrorWordIndex(slot);
  return i < 0 ? 0 : reinterpret_cast<Word>(&gRuntimeErrorFrame.identity[i]);
}

extern "C" Word KR_install_RuntimeErrorImpl(Word x) {
  RuntimeErrorFrame& F = gRuntimeErrorFrame;
  F.main = Proc(&MainBody);
  KR_DeclareGlobalFrame("RuntimeErrorImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);
  F.runtimeError =
      KR_ExportInterface("RuntimeError", RuntimeError::TypeIndex(), RuntimeError::kSlots);
  // The 25 variables in slot order; slot 18 repeats slot 17's word.
  for (Word slot = 0; slot < RuntimeError::kSlots; slot++) {
    int i = RuntimeErrorWordIndex(slot);
    if (i >= 0) KR_ExportVar(F.runtimeError, slot, &F.identity[i]);
  }
  return x;
}

extern "C" Word KR_run_RuntimeErrorImpl(Word x) {
  KR_Start(&gRuntimeErrorFrame);
  return x;
}
