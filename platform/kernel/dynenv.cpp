// The dynamic environment of the current process and the kernel's side of unwinding:
// walking the chain, calling the unwinder of every frame entry an exit passes, and the
// final transfer of control to the exiting catch's frame.
#include "platform/kernel/dynenv.h"

#include "runtime/kr.h"

using namespace tavro;

extern "C" {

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
  throw KR_Restart{jumpBuffer, value == 0 ? Word(1) : value};
}

}  // extern "C"
