// FloatingPointImpl: the package's shared error FloatError and the minimal floating-point
// environment. No module reads or changes the processor's rounding mode or traps, so the
// sticky flags are always empty; the supported exceptions depend only on the private
// state word, which nothing in the system writes.
#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"FloatingPointImpl"};

constexpr Word kKnownExceptions = 0x20 | 0x10 | 0x08;

struct Frame {
  InterfaceRecord* common;
  InterfaceRecord* priv;
  Word floatError;  // the identity word of FloatError
  Word state;       // the private state word
} F;

Word SupportedExceptionErrors() {
  return __atomic_load_n(&F.state, __ATOMIC_RELAXED) != 0 ? kKnownExceptions : 0;
}
Word SupportedStickyFlags() { return 0; }
Word GetStickyFlags() { return 0; }
Word SetStickyFlags(Word) { return 0; }
// Gives the current state; the new value is not stored.
Word SetState(Word) { return __atomic_load_n(&F.state, __ATOMIC_RELAXED); }

}  // namespace

extern "C" Word KR_install_FloatingPointImpl(Word x) {
  kModule.Declare(&F);
  F.common = tavro::Export(FloatingPointCommon::kInterface);
  tavro::ExportVar(F.common, FloatingPointCommon::FloatError, &F.floatError);
  tavro::ExportProc<FloatingPointCommon::SupportedExceptionErrors, SupportedExceptionErrors>(
      F.common);
  tavro::ExportProc<FloatingPointCommon::SupportedStickyFlags, SupportedStickyFlags>(F.common);
  tavro::ExportProc<FloatingPointCommon::GetStickyFlags, GetStickyFlags>(F.common);
  tavro::ExportProc<FloatingPointCommon::SetStickyFlags, SetStickyFlags>(F.common);
  F.priv = tavro::Export(FloatingPointPrivate::kInterface);
  tavro::ExportVar(F.priv, FloatingPointPrivate::State, &F.state);
  tavro::ExportProc<FloatingPointPrivate::SetState, SetState>(F.priv);
  return x;
}

TAVRO_MODULE_RUN(FloatingPointImpl, F)
