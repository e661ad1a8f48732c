// ProcessImpl: the language's view of the kernel's processes, monitors and conditions,
// and KR_Wait. What it adds to the kernel: timeouts of at least one tick, kernel refusals
// turned into RuntimeError.InvalidProcess (carrying a copy of the refused ProcessId), and
// the abort rules (an abort that ends a wait or pause raises ABORTED).
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ProcessImpl"};

struct Frame {
  InterfaceRecord* runtimeError;
  InterfaceRecord* process;
  Word invalidProcess;  // the identity of RuntimeError.InvalidProcess (exported slot 21)
} F;

constexpr Word kMinTimeout = 1;  // ticks

[[noreturn]] void RaiseAborted() { KR_RaiseError(KR_Aborted, nullptr); }

// Raises InvalidProcess with a copy of the refused value when the kernel said no.
void Check(Word kernelResult, const ProcessId* pid) {
  if (kernelResult == 0) return;
  ProcessId copy = *pid;
  SignalId id = F.invalidProcess != 0 ? F.invalidProcess : KR_InvalidProcess;
  KR_RaiseError(id, &copy);
}

// Seconds beyond what 32 bits of milliseconds hold give the longest timeout instead of a
// wrapped (much shorter) one.
Word SecondsToTicks(Word seconds) {
  uint64_t ms = uint64_t(uint32_t(seconds)) * 1000;
  return KR_MsecToTicks(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : ms);
}
void SetTimeout(Condition* cond, Word ticks) {
  KR_SetTimeout(cond, ticks < kMinTimeout ? kMinTimeout : ticks);
}
void Detach(const ProcessId* pid) { Check(KR_DetachCT(pid), pid); }
// The two-word value is zeroed, then filled.
void GetCurrent(ProcessId* out) {
  *out = ProcessId{};
  KR_GetCurrent(out);
}
void Abort(const ProcessId* pid) { Check(KR_AbortCT(pid), pid); }
void CancelAbort(const ProcessId* pid) { Check(KR_CancelAbort(pid), pid); }
bool AbortPending() { return KR_AbortPending() != 0; }
// A pending abort is cleared before ABORTED is raised, so a second call returns.
void CheckForAbort() {
  if (KR_AbortPending() == 0) return;
  KR_CancelAbort(nullptr);
  RaiseAborted();
}
void Pause(Word ticks) {
  if (KR_PauseAbortable(ticks) != 0) RaiseAborted();
}
void PauseMsec(Word ms) { Pause(KR_MsecToTicks(ms)); }
void ValidateProcess(const ProcessId* pid) { Check(KR_ValidateCT(pid), pid); }

void MainBody() {
  F.invalidProcess = RuntimeError::BoundId(F.runtimeError, RuntimeError::InvalidProcess);
}

}  // namespace

extern "C" void KR_Wait(MonitorLock* lock, Condition* cond) {
  // The lock is held again either way, so the monitor's UNWIND clean-up releases it.
  if (KR_WaitCV(cond, lock) != 0) RaiseAborted();
}

extern "C" Word KR_install_ProcessImpl(Word x) {
  namespace P = Process;
  using tavro::ExportProc;
  kModule.Declare<MainBody>(&F);
  F.runtimeError = tavro::Import(RuntimeError::kInterface);
  InterfaceRecord* r = F.process = tavro::Export(P::kInterface);
  ExportProc<P::InitializeMonitor, KR_InitializeMonitor>(r);
  ExportProc<P::InitializeCondition, KR_InitializeCondition>(r);
  ExportProc<P::MsecToTicks, KR_MsecToTicks>(r);
  ExportProc<P::SecondsToTicks, SecondsToTicks>(r);
  ExportProc<P::TicksToMsec, KR_TicksToMsec>(r);
  ExportProc<P::SetTimeout, SetTimeout>(r);
  ExportProc<P::DisableTimeout, KR_DisableTimeout>(r);
  ExportProc<P::Detach, Detach>(r);
  ExportProc<P::GetCurrent, GetCurrent>(r);
  ExportProc<P::SetPriority, KR_SetPriority>(r);
  ExportProc<P::GetPriority, KR_GetPriority>(r);
  ExportProc<P::Abort, Abort>(r);
  ExportProc<P::CancelAbort, CancelAbort>(r);
  ExportProc<P::AbortPending, AbortPending>(r);
  ExportProc<P::CheckForAbort, CheckForAbort>(r);
  ExportProc<P::DisableAborts, KR_DisableAborts>(r);
  ExportProc<P::EnableAborts, KR_EnableAborts>(r);
  ExportProc<P::Pause, Pause>(r);
  ExportProc<P::PauseMsec, PauseMsec>(r);
  ExportProc<P::Yield, KR_Yield>(r);
  ExportProc<P::ValidateProcess, ValidateProcess>(r);
  tavro::ExportVar(r, P::InvalidProcess, &F.invalidProcess);
  return x;
}

TAVRO_MODULE_RUN(ProcessImpl, F)
