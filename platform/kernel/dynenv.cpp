// The dynamic environment of the current process and the kernel's side of unwinding:
// walking the chain, calling the unwinder of every frame entry an exit passes, and the
// final transfer of control to the exiting catch's frame.
//
// The transfer into a KR_Enable frame is one forced unwind of the C++ unwinder: it runs
// the destructors of the frames it crosses and is taken by the personality routine of
// KR_Enable's own frame, which recognises its records and resumes there with the exit
// value. No frame on the way catches and rethrows, so the whole transfer is one pass over
// the stack.
#include "platform/kernel/dynenv.h"

#include <cstring>

#include "runtime/iface.h"

using namespace tavro;

namespace {

// "TavrExit": the class of the unwinder records of exits.
constexpr _Unwind_Exception_Class kExitClass = 0x5461767245786974ull;

[[noreturn]] void Stop(const char* message) {
  KR_FPrintF(2, "%s", message);
  KR_CallDebugger(5);
}

// Watches the forced unwind of an exit: it must meet its target before leaving the
// target's frame or the stack.
_Unwind_Reason_Code ExitStop(int, _Unwind_Action actions, _Unwind_Exception_Class,
                             _Unwind_Exception*, _Unwind_Context* context, void* target) {
  if ((actions & _UA_END_OF_STACK) != 0 || _Unwind_GetCFA(context) > W(target))
    Stop("tavro: an exit passed its target frame without landing (is a C callback, a "
         "collector frame or a thread start between the raise and the catch?)\n");
  return _URC_NO_REASON;
}

[[noreturn]] void ExitInto(EnableRecords* target, Word value) {
  target->exitValue = value;
  _Unwind_Exception* x = &target->transfer;
  std::memset(static_cast<void*>(x), 0, sizeof *x);
  x->exception_class = kExitClass;
  x->exception_cleanup = &kr_exit_swallowed;
  _Unwind_ForcedUnwind(x, &ExitStop, target);
  Stop("tavro: the unwinder could not start the transfer to an exiting catch\n");
}

}  // namespace

extern "C" {

// Called only if something caught an exit and ended its handler without passing it on
// (a catch (...) that does not rethrow).
void kr_exit_swallowed(_Unwind_Reason_Code, _Unwind_Exception*) {
  Stop("tavro: a catch (...) swallowed the transfer to an exiting catch; stopping\n");
}

Word KR_UnwindFrameKey = kUnwindFrameKeyValue;

Word* KR_GetDynamicEnvironment(void) { return CurrentEnvironment(); }

void KR_SetDynamicEnvironment(Word* env) { SetCurrentEnvironment(env); }

Word* KR_LookupInDynamicEnvironment(Word kind, Word* start) {
  for (Word* e = start; e != nullptr; e = reinterpret_cast<Word*>(e[0]))
    if (e[1] == kind) return e;
  return nullptr;
}

void KR_UnwindTo(Word* handler) {
  // The target must be on the chain: unwinding past the outermost entry would run every
  // clean-up of the process and leave it with no environment at all.
  Word* e = CurrentEnvironment();
  while (e != nullptr && e != handler) e = reinterpret_cast<Word*>(e[0]);
  if (e == nullptr) {
    KR_FPrintF(2, "tavro: unwinding to an entry that is not in the dynamic environment\n");
    KR_CallDebugger(5);
  }
  e = CurrentEnvironment();
  while (e != handler) {
    Word* next = reinterpret_cast<Word*>(e[0]);
    if (e[1] == KR_UnwindFrameKey) {
      // The frame is left before its clean-up runs: whatever the clean-up raises is
      // offered to the catches outside it only.
      SetCurrentEnvironment(next);
      Word* unwinder = reinterpret_cast<Word*>(e[2]);
      if (unwinder != nullptr && unwinder[0] != 0)
        reinterpret_cast<Word (*)(Word*)>(unwinder[0])(unwinder);
    }
    e = next;
  }
  SetCurrentEnvironment(handler);
}

Word KR_GetNextHandlee(Word x) {
  (void)x;
  return 0;
}

void KR_RestartHandlee(Word token, void* jumpBuffer, Word value) {
  (void)token;
  // As with a jump buffer, a transfer never makes the target see 0, which would read as
  // "the guarded body completed".
  if (value == 0) value = 1;
  // A KR_Enable frame names its own handler entry as its jump buffer, and an exit leaves
  // the environment at that entry.
  auto* target = static_cast<EnableRecords*>(jumpBuffer);
  if (jumpBuffer != nullptr && jumpBuffer == CurrentEnvironment() &&
      target->handler[0] == W(target->frame))
    ExitInto(target, value);
  // Any other jump buffer belongs to code that catches KR_Restart itself.
  throw KR_Restart{jumpBuffer, value};
}

}  // extern "C"
