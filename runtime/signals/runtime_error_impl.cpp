// RuntimeErrorImpl: the identities of the runtime's own SIGNALs and ERRORs. Each is the
// address of a word in this module's global frame. The shared identity words that
// compiled code reads (KR_Aborted, KR_Unwind, ...) and the signal environment record are
// initialised from these addresses when the core is loaded, so monitors and raises work
// before the signals module has started.
#include "runtime/signals/runtime_error_impl.h"
#include "runtime/unit.h"

namespace tavro {
RuntimeErrorFrame gRuntimeErrorFrame;
}  // namespace tavro

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"RuntimeErrorImpl"};

// The signal environment until the signals module publishes its collected copy.
tavro::SignalEnvironment gStaticSignalEnvironment = [] {
  tavro::SignalEnvironment env;
  tavro::FillSignalEnvironment(&env, [](tavro::ErrorSlot s) { return RuntimeError::StaticId(s); });
  return env;
}();

#define ID(slot) TAVRO_RUNTIME_ERROR_ID(RuntimeError::slot.index)
}  // namespace

extern "C" {
Word* KR_SigEnv = reinterpret_cast<Word*>(&gStaticSignalEnvironment);
Word KR_Aborted = ID(Aborted);
Word KR_InvalidProcess = ID(InvalidProcess);
Word KR_NarrowFault = ID(NarrowFault);
Word KR_NarrowRefFault = ID(NarrowRefFault);
Word KR_Uncaught = ID(Uncaught);
Word KR_UnnamedError = ID(UnnamedError);
Word KR_UnnamedSignal = ID(UnnamedSignal);
Word KR_Unwind = ID(Unwind);
}

SignalId RuntimeError::StaticId(Word slot) {
  int i = tavro::RuntimeErrorWordIndex(slot);
  return i < 0 ? 0 : reinterpret_cast<Word>(&tavro::gRuntimeErrorFrame.identity[i]);
}

extern "C" Word KR_install_RuntimeErrorImpl(Word x) {
  tavro::RuntimeErrorFrame& F = tavro::gRuntimeErrorFrame;
  kModule.Declare(&F);
  F.runtimeError = tavro::Export(RuntimeError::kInterface);
  // The 25 variables in slot order; slot 18 repeats slot 17's word.
  for (Word slot = 0; slot < RuntimeError::kInterface.slots; slot++) {
    int i = tavro::RuntimeErrorWordIndex(slot);
    if (i >= 0) KR_ExportVar(F.runtimeError, slot, &F.identity[i]);
  }
  return x;
}

TAVRO_MODULE_RUN(RuntimeErrorImpl, tavro::gRuntimeErrorFrame)
