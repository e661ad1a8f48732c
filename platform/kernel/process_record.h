// The kernel's record of one process (internal to the kernel, the signals code and the
// storage allocators).
//
// Every process forked by KR_Fork gets a record before it runs; any other thread that calls
// into the kernel (the main thread, threads started outside the kernel) gets one lazily on
// its first call. Records live in collector-visible, never-collected memory and are reused
// through a table: a ProcessId is {slot + 1, generation}, and releasing a record bumps its
// generation, so a stale ProcessId is refused.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/kernel/kernel.h"

// One running signal search of a process, kept in the search's own stack frame: the
// searches of a process form a chain from the innermost out.
struct KR_SearchLink {
  KR_SearchLink* outer;  // the search this one runs inside, or NIL
  Word depth;            // 1 for an outermost search
  Word* environment;     // the dynamic environment when the search began
};

// The signal counters kept per process (summed over the processes when read).
enum KR_SignalCounter : int {
  kCountCollectedPushes,
  kCountStackPushes,
  kCountErrors,
  kCountSignals,
  kSignalCounters
};

struct KR_ProcessRecord {
  // ---- fields other kernel code reads and writes directly -------------------------------
  // Head of the process's dynamic environment chain (entries linked by word 0).
  Word* dynamicEnvironment;
  // The signal being raised by this process and its argument record, kept by the signal
  // code so the debugger hook can name an uncaught signal. Zero when unknown.
  Word lastSignal;
  void* lastArgs;
  // Objects the allocators made in this record's processes. Only the owning thread writes
  // it (no locked instruction on the allocation path); records are never freed and the
  // count is never reset, so the world's total is the sum over the table.
  std::atomic<Word> objectsAllocated;
  // Catch phrases pushed and signals raised by this record's processes, counted like
  // objectsAllocated: the owning thread alone writes them, so no catch contends with
  // another process's.
  std::atomic<Word> signalCounts[kSignalCounters];
  // The innermost signal search running in this process, NIL when none.
  KR_SearchLink* signalSearch;

  // ---- private to the process code ------------------------------------------------------
  Word slot;                         // index in the process table
  std::atomic<Word> generation;      // bumped each time the slot is released
  MonitorLock lock;                  // guards state .. waitCond
  Word state;                        // see ProcessState in process.cpp
  Word detached;                     // nobody will join: release the slot at the end
  Word joining;                      // a KR_JoinCT waits for the end
  Word adopted;                      // a thread the kernel did not start
  Word gcRegisteredByKernel;         // adopted thread that the kernel registered with libgc
  Word result;                       // the root procedure's result
  Word* start;                       // the start record, kept reachable while running
  Word priority;                     // 1 background, 2 normal, 3 foreground
  Condition* waitCond;               // abortable condition the process waits on, or NIL
  std::atomic<uint32_t> abortPending;
  std::atomic<uint32_t> pauseSeq;    // futex word: bumped to end a pause early
  std::atomic<uint32_t> ended;       // futex word: 1 once the root procedure returned
};

// The current thread's record; NIL until the thread first calls into the kernel.
extern __thread KR_ProcessRecord* kr_tls_process __attribute__((tls_model("initial-exec")));

// The sum of objectsAllocated over every record ever made.
Word kr_sum_objects_allocated();
// The sum of signal counter k over every record ever made.
Word kr_sum_signal_count(int k);

// Gives the calling thread a record (registering it with the collector when needed).
KR_ProcessRecord* kr_adopt_current_thread();

// The current process's record, made on first use.
inline KR_ProcessRecord* kr_current_process() {
  KR_ProcessRecord* p = kr_tls_process;
  if (__builtin_expect(p == nullptr, 0)) p = kr_adopt_current_thread();
  return p;
}

// KR_CountObjectAllocation's work, inline for the allocators inside the core.
inline void kr_count_object_allocation() {
  std::atomic<Word>& n = kr_current_process()->objectsAllocated;
  n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
