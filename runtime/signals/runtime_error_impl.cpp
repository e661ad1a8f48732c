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
}  // namespace

// The shared identity words, set from the static environment when the core is loaded.
extern "C" {
Word* KR_SigEnv;
Word KR_Aborted, KR_InvalidProcess, KR_NarrowFault, KR_NarrowRefFault, KR_Uncaught,
    KR_UnnamedError, KR_UnnamedSignal, KR_Unwind;
}
namespace {
[[maybe_unused]] const bool kStaticEnvironmentPublished =
    (KR_SetSignalEnvironment(reinterpret_cast<Word*>(&gStaticSignalEnvironment)), true);
}  // namespace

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
