// The runtime kernel stand-in: processes, monitors and conditions, the per-process
// dynamic environment and unwinding, finalization queues, collector statistics, the
// debugger hook and leaving the world. Built over pthreads, futexes and libgc.
//
// Conventions: results are words tested against zero; a ProcessId is passed by address
// and NIL names the current process; ticks are milliseconds.
#pragma once

#include <cstdint>

typedef uintptr_t Word;

extern "C" {

// A monitor lock is four words; zero-filled storage is an unlocked lock.
struct MonitorLock {
  Word w[4];
};
// A condition is four words; zero-filled storage is a usable condition without timeout
// whose waits cannot be aborted (KR_EnableAborts makes them abortable).
struct Condition {
  Word w[4];
};
// A process value: two words (slot index and generation). The zero value names no process.
struct ProcessId {
  Word w[2];
};

// Monitors and conditions
void KR_MonitorEntry(MonitorLock* lock);
void KR_MonitorExit(MonitorLock* lock);
Word KR_WaitCV(Condition* cond, MonitorLock* lock);  // non-zero: an abort ended the wait
void KR_Broadcast(Condition* cond);
void KR_InitializeMonitor(MonitorLock* lock);
void KR_InitializeCondition(Condition* cond, Word ticks);  // ticks 0: no timeout
void KR_SetTimeout(Condition* cond, Word ticks);
void KR_DisableTimeout(Condition* cond);
void KR_DisableAborts(Condition* cond);
void KR_EnableAborts(Condition* cond);

// Time
Word KR_MsecToTicks(Word ms);
Word KR_TicksToMsec(Word ticks);
Word KR_TicksSinceBoot(void);

// Processes
Word KR_DetachCT(const ProcessId* p);
Word KR_AbortCT(const ProcessId* p);
Word KR_CancelAbort(const ProcessId* p);
Word KR_ValidateCT(const ProcessId* p);
void KR_GetCurrent(ProcessId* out);
void KR_SetPriority(Word priority);  // 1 background, 2 normal, 3 foreground
Word KR_GetPriority(void);
Word KR_AbortPending(void);
Word KR_PauseAbortable(Word ticks);  // non-zero: an abort ended the pause (and is consumed)
void KR_Yield(void);
// start: a collected record of at least five words whose word 0 is a code address; the
// new process calls it with start (through the registered thread start procedure).
// Returns 0 and the new process in *out; non-zero (and a zero *out) when no process could
// be made or start is NIL or has no code.
Word KR_Fork(ProcessId* out, Word* start);
// The start record is collected storage: the collector reclaims it once unreferenced.
void KR_ExtensionFree(void* start);
void KR_RegisterThreadStartProc(const void* descriptor);
// Waits until the process has ended and gives its root result (for tests and the host).
Word KR_JoinCT(const ProcessId* p, Word* result);

// Dynamic environment: a per-process chain of entries linked by word 0.
Word* KR_GetDynamicEnvironment(void);
void KR_SetDynamicEnvironment(Word* env);
Word* KR_LookupInDynamicEnvironment(Word kind, Word* start);
extern Word KR_UnwindFrameKey;
// Calls, innermost first, every frame entry's unwinder record (word 2 of an entry whose
// word 1 is KR_UnwindFrameKey; the record's word 0 is called with the record) strictly
// inside `handler`, and leaves the environment at `handler`.
void KR_UnwindTo(Word* handler);
Word KR_GetNextHandlee(Word x);
// Does not return: transfers control to the frame whose jump buffer is `jumpBuffer`, which
// then sees `value`. A KR_Enable frame (its jump buffer is its handler entry, where the
// exit left the environment) is reached by one forced unwind that runs the C++
// destructors of the frames it crosses and lands in that frame, which returns `value`;
// any other jump buffer gets a C++ exception of type KR_Restart for its owner to catch.
[[noreturn]] void KR_RestartHandlee(Word token, void* jumpBuffer, Word value);

// Finalization queues
void* KR_NewFQ(void);
Word KR_FQEmpty(void* fq);
void* KR_FQNextNoAbort(void* fq);  // NIL when an abort ended the wait
// handle: a caller-made collected record of at least four words; words 0..3 belong to
// the kernel. It goes on the queue once the object is otherwise unreachable. Enabling (and
// re-enabling) waits while the kernel's finalizer thread is behind the collector.
void KR_EnableFinalization(void* object, void* fq, void* handle);
Word KR_DisableFinalization(void* handle);  // non-zero when it was enabled
// Non-zero when the handle is enabled on fq afterwards; 0 when it could not be (its object
// is gone, or the handle or queue is NIL).
Word KR_ReenableFinalization(void* handle, void* fq);
// 0 disabled (also after the handle was taken off its queue), 1 enabled, 2 on its queue.
Word KR_GetFinalizationState(void* handle);
void* KR_HandleToObject(void* handle);

// Collector. "Current" counts cover the time since the last collection began, "total"
// counts the whole life of the world.
void KR_GCollect(void);
Word KR_GCCurrentByteCount(void);
Word KR_GCCurrentObjectCount(void);
Word KR_GCTotalByteCount(void);
Word KR_GCTotalObjectCount(void);
Word KR_GCHeapSize(void);
Word KR_SetBytesAfterWhichToCollect(Word bytes);  // previous value
Word KR_GetPageSize(void);
void KR_CountObjectAllocation(Word bytes);  // the allocators report every object

// Clears what a conservative scan of the calling process would take for references it no
// longer holds: the 16 KB of dead stack just below the caller's frame, the vector registers
// and the integer registers a call may clobber. The kernel's own waits, its processes'
// starts and explicit collections do it themselves; code that waits outside the kernel (a
// poll for input, a wait for a signal) calls it first, so that nothing it dropped stays
// alive for as long as it waits.
void KR_ClearDeadState(void);

// Debugger hook and leaving the world: neither returns.
[[noreturn]] void KR_CallDebugger(Word why);
[[noreturn]] void KR_ExitWorld(Word code);
int KR_FPrintF(int fd, const char* format, ...);

}  // extern "C"

// The exception by which KR_RestartHandlee transfers control to a jump buffer that is not
// a KR_Enable frame's (one given to KR_PushAllocedHandler or KR_SetupPushHandler): the
// code that owns the buffer catches it. No code may swallow it, or the forced unwind of an
// exit into a KR_Enable frame, with catch (...).
struct KR_Restart {
  void* jumpBuffer;
  Word value;
};
