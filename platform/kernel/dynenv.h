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
// is how KR_RestartHandlee tells such a frame from a jump buffer of any other kind.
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
// Calls body(data) in a frame that an exit to `records` lands in: KR_RestartHandlee,
// given records->handler as the jump buffer, unwinds every frame below this call (running
// their C++ destructors) and makes this call return the exit value. Nothing is caught or
// rethrown on the way; a C++ exception of any other kind passes through, leaving the
// dynamic environment as it was before `records` was pushed.
Word kr_call_exit_target(Word body, Word data, tavro::EnableRecords* records);
}
