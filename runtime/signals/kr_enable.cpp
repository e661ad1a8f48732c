// SignalsImpl: KR_Enable, the entry point of every catch phrase, and the personality
// routine of its frame.
//
// KR_Enable keeps its records (EnableRecords) at the bottom of its own frame, pushes them,
// calls the body and pops them. It is written out in assembly because it is the hottest
// entry point of the system and because its frame carries a personality routine of its
// own: an exit to this catch is a forced unwind (KR_RestartHandlee) that no frame on the
// way catches, and this frame's personality routine recognises it by its records and
// lands it at the return from the body with the exit value in %rax. The code after the
// body then pops the entries exactly as on the normal path (KR_UnwindTo left the
// environment at this frame's handler entry), and KR_Enable returns the exit value.
//
// The normal path allocates nothing and writes only its own frame and the process's own
// record (the environment head and the process's stack-push count).
#include <cstddef>

#include "platform/kernel/dynenv.h"
#include "runtime/iface.h"

using namespace tavro;

extern "C" {
// The frame key written into every frame entry (set by SignalsImpl's start).
extern Word kr_enable_frame_key __attribute__((visibility("hidden")));
_Unwind_Reason_Code kr_enable_personality(int, _Unwind_Action, _Unwind_Exception_Class,
                                          _Unwind_Exception*, _Unwind_Context*)
    __attribute__((visibility("hidden")));
extern const char kr_enable_landing[] __attribute__((visibility("hidden")));
}

// The offsets the assembly below uses.
#define KR_ENABLE_FRAME 184  // bytes below the return address; the records sit at %rsp
#define KR_ENV 0             // KR_ProcessRecord::dynamicEnvironment
#define KR_STACK_PUSHES 40   // KR_ProcessRecord::signalCounts[kCountStackPushes]
static_assert(sizeof(EnableRecords) + 8 == KR_ENABLE_FRAME && alignof(EnableRecords) == 16);
static_assert(offsetof(EnableRecords, handler) == 0 && offsetof(EnableRecords, frame) == 56 &&
              offsetof(EnableRecords, unwinder) == 88 &&
              offsetof(EnableRecords, catchDesc) == 104);
static_assert(offsetof(KR_ProcessRecord, dynamicEnvironment) == KR_ENV &&
              offsetof(KR_ProcessRecord, signalCounts) + 8 * kCountStackPushes ==
                  KR_STACK_PUSHES);
static_assert(kHandlerKind == 0x40010000);

#define KR_STR2(x) #x
#define KR_STR(x) KR_STR2(x)

// Word KR_Enable(Word body, Word catchCode, Word data): %rdi, %rsi, %rdx.
asm(R"(
    .text
    .p2align 4
    .globl KR_Enable
    .type KR_Enable, @function
KR_Enable:
    .cfi_startproc
    .cfi_personality 0x9b, .Lkr_enable_personality_ref
    subq $)" KR_STR(KR_ENABLE_FRAME) R"(, %rsp
    .cfi_adjust_cfa_offset )" KR_STR(KR_ENABLE_FRAME) R"(
    movq kr_tls_process@gottpoff(%rip), %rax
    movq %fs:(%rax), %rax
    testq %rax, %rax
    je .Lkr_enable_adopt
.Lkr_enable_push:
    movq )" KR_STR(KR_ENV) R"((%rax), %rcx
    leaq 56(%rsp), %r8
    leaq 88(%rsp), %r9
    leaq 104(%rsp), %r10
    movq %r8, 0(%rsp)
    movq $0x40010000, 8(%rsp)
    movq %rsp, 24(%rsp)
    movq %r10, 32(%rsp)
    movq %rdx, 40(%rsp)
    movq $0, 48(%rsp)
    movq %rcx, 56(%rsp)
    movq kr_enable_frame_key(%rip), %r11
    movq %r11, 64(%rsp)
    movq %r9, 72(%rsp)
    movq $0, 80(%rsp)
    movq KR_LurmUnwinder@GOTPCREL(%rip), %r11
    movq %r11, 88(%rsp)
    movq %rsp, 96(%rsp)
    movq %rsi, 104(%rsp)
    movq $1, 112(%rsp)
    movq %rsp, )" KR_STR(KR_ENV) R"((%rax)
    addq $1, )" KR_STR(KR_STACK_PUSHES) R"((%rax)
    movq %rdi, %rax
    movq %rdx, %rdi
    call *%rax
    .globl kr_enable_landing
    .hidden kr_enable_landing
kr_enable_landing:
    movq kr_tls_process@gottpoff(%rip), %rcx
    movq %fs:(%rcx), %rcx
    movq )" KR_STR(KR_ENV) R"((%rcx), %rdx
    movq 56(%rsp), %rsi
    movq %rsi, )" KR_STR(KR_ENV) R"((%rcx)
    cmpq %rsp, %rdx
    jne .Lkr_enable_not_restored
    .cfi_remember_state
    addq $)" KR_STR(KR_ENABLE_FRAME) R"(, %rsp
    .cfi_adjust_cfa_offset -)" KR_STR(KR_ENABLE_FRAME) R"(
    ret
    .cfi_restore_state
.Lkr_enable_not_restored:
    xorl %edi, %edi
    xorl %esi, %esi
    call KR_RaiseError@PLT
    ud2
.Lkr_enable_adopt:
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    call _Z23kr_adopt_current_threadv@PLT
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    jmp .Lkr_enable_push
    .cfi_endproc
    .size KR_Enable, .-KR_Enable

    .section .data.rel.ro.kr_enable,"aw"
    .p2align 3
.Lkr_enable_personality_ref:
    .quad kr_enable_personality
    .text
)");

// Called by the unwinder for a KR_Enable frame. `context` gives the stack pointer at the
// body's call as the frame's CFA, which is where the records are.
_Unwind_Reason_Code kr_enable_personality(int version, _Unwind_Action actions,
                                          _Unwind_Exception_Class, _Unwind_Exception* x,
                                          _Unwind_Context* context) {
  if (version != 1) return _URC_FATAL_PHASE1_ERROR;
  const Word sp = _Unwind_GetCFA(context);
  auto* records = reinterpret_cast<EnableRecords*>(sp);
  if (IsExitTransfer(x)) {
    if (x != &records->transfer) return _URC_CONTINUE_UNWIND;  // an exit further out
    _Unwind_SetGR(context, __builtin_eh_return_data_regno(0), records->exitValue);
    _Unwind_SetIP(context, W(kr_enable_landing));
    return _URC_INSTALL_CONTEXT;
  }
  // Any other exception leaving the frame: if the frame's entries are still pushed, put
  // the environment back as it was before (a KR_Restart thrown to a jump buffer further
  // out finds them already unwound, and the environment where that exit left it), and
  // forget the searches whose frames the exception leaves.
  if ((actions & _UA_CLEANUP_PHASE) != 0) {
    KR_ProcessRecord* p = kr_current_process();
    for (const Word* e = p->dynamicEnvironment; e != nullptr; e = reinterpret_cast<Word*>(e[0]))
      if (e == records->handler) {
        p->dynamicEnvironment = reinterpret_cast<Word*>(records->frame[0]);
        break;
      }
    while (p->signalSearch != nullptr && W(p->signalSearch) < sp)
      p->signalSearch = p->signalSearch->outer;
  }
  return _URC_CONTINUE_UNWIND;
}
