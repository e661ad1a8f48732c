// ProcessImpl: the language's view of the kernel's processes, monitors and conditions,
// and KR_Wait. What it adds to the kernel: timeouts of at least one tick, kernel refusals
// turned into RuntimeError.InvalidProcess (carrying a copy of the refused ProcessId), and
// the abort rules (an abort that ends a wait or pause raises ABORTED).
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {

TAVRO_MODULE_WHAT("ProcessImpl");
constexpr UnitTypeString kFrameType(StampOf("ProcessImpl"), 0);

struct Frame {
  ProcDescriptor main;
  ProcDescriptor procs[Process::kInvalidProcess];  // slots 0..20, in slot order
  InterfaceRecord* runtimeError;
  InterfaceRecord* process;
  Word invalidProcess;  // the identity of RuntimeError.InvalidProcess (exported slot 21)
} F;

constexpr Word kMinTimeout = 1;  // ticks

[[noreturn]] void RaiseAborted() { KR_RaiseError(KR_Aborted, nullptr); }

// Raises InvalidProcess with a copy of the refused value when the kernel said no.
void Check(Word kernelResult, Word pid) {
  if (kernelResult == 0) return;
  ProcessId copy = *As<const ProcessId*>(pid);
  SignalId id = F.invalidProcess != 0 ? F.invalidProcess : KR_InvalidProcess;
  KR_RaiseError(id, &copy);
}

Word InitializeMonitor(Word lock, Word self) {
  (void)self;
  KR_InitializeMonitor(As<MonitorLock*>(lock));
  return 0;
}
Word InitializeCondition(Word cond, Word ticks, Word self) {
  (void)self;
  KR_InitializeCondition(As<Condition*>(cond), ticks);
  return 0;
}
Word MsecToTicks(Word ms, Word self) { return (void)self, KR_MsecToTicks(ms); }
// Seconds beyond what 32 bits of milliseconds hold give the longest timeout instead of a
// wrapped (much shorter) one.
Word SecondsToTicks(Word seconds, Word self) {
  (void)self;
  uint64_t ms = uint64_t(uint32_t(seconds)) * 1000;
  return KR_MsecToTicks(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : ms);
}
Word TicksToMsec(Word ticks, Word self) { return (void)self, KR_TicksToMsec(ticks); }
Word SetTimeout(Word cond, Word ticks, Word self) {
  (void)self;
  KR_SetTimeout(As<Condition*>(cond), ticks < kMinTimeout ? kMinTimeout : ticks);
  return 0;
}
Word DisableTimeout(Word cond, Word self) {
  (void)self;
  KR_DisableTimeout(As<Condition*>(cond));
  return 0;
}
Word Detach(Word pid, Word self) {
  (void)self;
  Check(KR_DetachCT(As<const ProcessId*>(pid)), pid);
  return 0;
}
// The result address comes first; the two-word value is zeroed, then filled.
Word GetCurrent(Word out, Word self) {
  (void)self;
  auto p = As<ProcessId*>(out);
  *p = ProcessId{};
  KR_GetCurrent(p);
  return out;
}
Word SetPriority(Word priority, Word self) {
  (void)self;
  KR_SetPriority(priority);
  return 0;
}
Word GetPriority(Word self) { return (void)self, KR_GetPriority(); }
Word Abort(Word pid, Word self) {
  (void)self;
  Check(KR_AbortCT(As<const ProcessId*>(pid)), pid);
  return 0;
}
Word CancelAbort(Word pid, Word self) {
  (void)self;
  Check(KR_CancelAbort(As<const ProcessId*>(pid)), pid);
  return 0;
}
Word AbortPending(Word self) { return (void)self, Word(KR_AbortPending() != 0); }
// A pending abort is cleared before ABORTED is raised, so a second call returns.
Word CheckForAbort(Word self) {
  (void)self;
  if (KR_AbortPending() == 0) return 0;
  KR_CancelAbort(nullptr);
  RaiseAborted();
}
Word DisableAborts(Word cond, Word self) {
  (void)self;
  KR_DisableAborts(As<Condition*>(cond));
  return 0;
}
Word EnableAborts(Word cond, Word self) {
  (void)self;
  KR_EnableAborts(As<Condition*>(cond));
  return 0;
}
Word Pause(Word ticks, Word self) {
  (void)self;
  if (KR_PauseAbortable(ticks) != 0) RaiseAborted();
  return 0;
}
Word PauseMsec(Word ms, Word self) { return Pause(KR_MsecToTicks(ms), self); }
Word Yield(Word self) {
  (void)self;
  KR_Yield();
  return 0;
}
Word ValidateProcess(Word pid, Word self) {
  (void)self;
  Check(KR_ValidateCT(As<const ProcessId*>(pid)), pid);
  return 0;
}

Word MainBody(Word self) {
  (void)self;
  Word id = F.runtimeError != nullptr ? F.runtimeError->slots[RuntimeError::kInvalidProcess] : 0;
  F.invalidProcess = id != 0 ? id : KR_InvalidProcess;
  return 0;
}

}  // namespace

extern "C" void KR_Wait(MonitorLock* lock, Condition* cond) {
  // The lock is held again either way, so the monitor's UNWIND clean-up releases it.
  if (KR_WaitCV(cond, lock) != 0) RaiseAborted();
}

extern "C" Word KR_install_ProcessImpl(Word x) {
  // {procedure, argument words, result bytes, argument bytes}: a ProcessId argument is
  // one address word standing for two words; a ProcessId result comes back through a
  // result address passed first.
  const struct {
    Word code;
    Word params, resultBytes, argumentBytes;
  } defs[Process::kInvalidProcess] = {
      {W(&InitializeMonitor), 1, 0, 4},
      {W(&InitializeCondition), 2, 0, 8},
      {W(&MsecToTicks), 1, 4, 4},
      {W(&SecondsToTicks), 1, 4, 4},
      {W(&TicksToMsec), 1, 4, 4},
      {W(&SetTimeout), 2, 0, 8},
      {W(&DisableTimeout), 1, 0, 4},
      {W(&Detach), 1, 0, 8},
      {W(&GetCurrent), 0, 8, 0},
      {W(&SetPriority), 1, 0, 4},
      {W(&GetPriority), 0, 4, 0},
      {W(&Abort), 1, 0, 8},
      {W(&CancelAbort), 1, 0, 8},
      {W(&AbortPending), 0, 4, 0},
      {W(&CheckForAbort), 0, 0, 0},
      {W(&DisableAborts), 1, 0, 4},
      {W(&EnableAborts), 1, 0, 4},
      {W(&Pause), 1, 0, 4},
      {W(&PauseMsec), 1, 0, 4},
      {W(&Yield), 0, 0, 0},
      {W(&ValidateProcess), 1, 0, 8}};
  F.main = Proc(&MainBody);
  for (Word k = 0; k < Process::kInvalidProcess; k++)
    F.procs[k] = ProcDescriptor{defs[k].code, 0};
  KR_DeclareGlobalFrame("ProcessImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);
  F.runtimeError =
      KR_ImportInterface("RuntimeError", RuntimeError::TypeIndex(), RuntimeError::kSlots);
  F.process = KR_ExportInterface("Process", Process::TypeIndex(), Process::kSlots);
  for (Word k = 0; k < Process::kInvalidProcess; k++)
    KR_ExportProcS(F.process, &F.procs[k],
                   Packed(defs[k].resultBytes, defs[k].argumentBytes, k, defs[k].params));
  KR_ExportVar(F.process, Process::kInvalidProcess, &F.invalidProcess);
  return x;
}

extern "C" Word KR_run_ProcessImpl(Word x) {
  KR_Start(&F);
  return x;
}
