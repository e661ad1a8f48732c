// The per-process dynamic environment: a chain of entries linked by word 0, each naming
// its kind in word 1. The chain head lives in the process record, so the signals code
// reads and writes it inline.
#pragma once

#include <unwind.h>

#include "platform/kernel/kernel.h"
#include "platform/kernel/process_record.h"
#include "runtime/kr.h"

namespace tavro {

// Word 1 of the entry of one catch phrase.
inline constexpr Word kHandlerKind = 0x40010000;
// Word 1 of a frame entry: the value of KR_UnwindFrameKey. It differs from every handler
// kind, so a lookup by kind never stops at a frame entry.
inline constexpr Word kUnwindFrameKeyValue = 0x4655524B;

inline Word* CurrentEnvironment() { return kr_current_process()->dynamicEnvironment; }
inline void SetCurrentEnvironment(Word* e) { kr_current_process()->dynamicEnvironment = e; }

// The records a KR_Enable keeps in its own stack frame: its handler entry, the frame entry
// under it, the unwinder record, the catch descriptor, and room for the kernel's transfer
// into the frame. The handler entry comes first and is also the frame's jump buffer, which
// is how KR_RestartHandlee tells such a frame from a jump buffer of any other kind. An exit
// to the frame is a forced unwind whose unwinder record is `transfer`; the personality
// routine of KR_Enable's frame lands it there and makes KR_Enable return `exitValue`.
struct EnableRecords {
  Word handler[7];
  Word frame[4];
  Word unwinder[2];
  ProcDescriptor catchDesc;
  // Written only by an exit to this frame: the unwinder's record of the transfer and the
  // value the frame returns.
  _Unwind_Exception transfer;
  Word exitValue;
};

}  // namespace tavro

extern "C" {
// The clean-up routine of every exit's unwinder record; it stops the world, since it runs
// only when a catch (...) ended without passing the exit on.
void kr_exit_swallowed(_Unwind_Reason_Code, _Unwind_Exception*) __attribute__((visibility("hidden")));
}

namespace tavro {
// Whether an exception seen by a personality routine is an exit's transfer.
inline bool IsExitTransfer(const _Unwind_Exception* x) {
  return x->exception_cleanup == &kr_exit_swallowed;
}
}  // namespace tavro
