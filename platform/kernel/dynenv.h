// The per-process dynamic environment: a chain of entries linked by word 0, each naming
// its kind in word 1. The chain head lives in the process record, so the signals code
// reads and writes it inline.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/process_record.h"

namespace tavro {

// Word 1 of the entry of one catch phrase.
inline constexpr Word kHandlerKind = 0x40010000;
// Word 1 of a frame entry: the value of KR_UnwindFrameKey. It differs from every handler
// kind, so a lookup by kind never stops at a frame entry.
inline constexpr Word kUnwindFrameKeyValue = 0x4655524B;

inline Word* CurrentEnvironment() { return kr_current_process()->dynamicEnvironment; }
inline void SetCurrentEnvironment(Word* e) { kr_current_process()->dynamicEnvironment = e; }

}  // namespace tavro
