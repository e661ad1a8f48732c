// The dynamic environment of the current process and the kernel's side of unwinding:
// walking the chain, calling the unwinder of every frame entry an exit passes, and the
// final transfer of control to the exiting catch's frame.
//
// The transfer into a KR_Enable frame is one forced unwind of the C++ unwinder: it runs
// the destructors of the frames it crosses and is taken by the personality routine of the
// small call frame (kr_call_exit_target) through which that KR_Enable called its body,
// which recognises its own records and resumes there with the exit value. No frame on
// the way catches and rethrows, so the whole transfer is one pass over the stack.
#include "platform/kernel/dynenv.h"

#include <cstring>

#include "runtime/iface.h"

using namespace tavro;

// kr_call_exit_target(body, data, records): keeps `records` at the top of its frame for its
// personality routine to read (the unwinder reports the stack pointer at a frame's call as
// the frame's CFA to a personality routine) and calls body(data). An exit to `records` is
// installed at kr_exit_target_landing, the return address of that call, with the exit
// value in %rax: the frame then returns as if the body had returned it.
asm(R"(
    .text
    .p2align 4
    .globl kr_call_exit_target
    .hidden kr_call_exit_target
    .type kr_call_exit_target, @function
kr_call_exit_target:
    .cfi_startproc
    .cfi_personality 0x9b, .Lkr_exit_target_personality_ref
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    movq %rdi, %rax
    movq %rsi, %rdi
    call *%rax
    .globl kr_exit_target_landing
    .hidden kr_exit_target_landing
kr_exit_target_landing:
    popq %rcx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size kr_call_exit_target, .-kr_call_exit_target

    .section .data.rel.ro.kr_exit_target,"aw"
    .p2align 3
.Lkr_exit_target_personality_ref:
    .quad kr_exit_target_personality
    .text
)");

extern "C" {
extern const char kr_exit_target_landing[];
_Unwind_Reason_Code kr_exit_target_personality(int version, _Unwind_Action actions,
                                               _Unwind_Exception_Class exceptionClass,
                                               _Unwind_Exception* exception,
                                               _Unwind_Context* context)
    __attribute__((visibility("hidden")));
}

namespace {

// "TavrExit": the class of the unwinder records of exits.
constexpr _Unwind_Exception_Class kExitClass = 0x5461767245786974ull;

[[noreturn]] void Stop(const char* message) {
  KR_FPrintF(2, "%s", message);
  KR_CallDebugger(5);
}

// Called only if something caught an exit and ended its handler without passing it on
// (a catch (...) that does not rethrow).
void ExitSwallowed(_Unwind_Reason_Code, _Unwind_Exception*) {
  Stop("tavro: a catch (...) swallowed the transfer to an exiting catch; stopping\n");
}

inline bool IsExit(const _Unwind_Exception* x) { return x->exception_cleanup == &ExitSwallowed; }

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
  x->exception_cleanup = &ExitSwallowed;
  _Unwind_ForcedUnwind(x, &ExitStop, target);
  Stop("tavro: the unwinder could not start the transfer to an exiting catch\n");
}

}  // namespace

extern "C" {

_Unwind_Reason_Code kr_exit_target_personality(int version, _Unwind_Action actions,
                                               _Unwind_Exception_Class, _Unwind_Exception* x,
                                               _Unwind_Context* context) {
  if (version != 1) return _URC_FATAL_PHASE1_ERROR;
  const Word cfa = _Unwind_GetCFA(context);
  auto* records = *reinterpret_cast<EnableRecords**>(cfa);
  if (IsExit(x)) {
    if (x != &records->transfer) return _URC_CONTINUE_UNWIND;  // an exit further out
    _Unwind_SetGR(context, __builtin_eh_return_data_regno(0), records->exitValue);
    _Unwind_SetIP(context, W(kr_exit_target_landing));
    return _URC_INSTALL_CONTEXT;
  }
  // Any other exception leaving the frame: put the environment back as it was before the
  // frame's entries were pushed, and forget the searches whose frames it leaves.
  if ((actions & _UA_CLEANUP_PHASE) != 0) {
    KR_ProcessRecord* p = kr_current_process();
    p->dynamicEnvironment = reinterpret_cast<Word*>(records->frame[0]);
    while (p->signalSearch != nullptr && W(p->signalSearch) < cfa)
      p->signalSearch = p->signalSearch->outer;
  }
  return _URC_CONTINUE_UNWIND;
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
