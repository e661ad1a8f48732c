// Processes: the process table, fork, join and detach, aborts, pauses and priorities.
//
// A process is a libgc-registered pthread with a KR_ProcessRecord. The OS thread is always
// detached; "joining" is the kernel's own wait for the record's `ended` word, so a process
// that nobody joins costs only its record until it is detached.
//
// Record states:
//   kFree   the slot is on the free list; every ProcessId naming it is stale;
//   kLive   the process runs;
//   kEnded  the root procedure returned; the record waits for a join or a detach.
// Only kLive processes are valid for Validate, Abort and CancelAbort; Detach also accepts
// a process that has already ended (a fork followed by a detach must not depend on which
// of the two runs first) and then releases its record.
#include <gc.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/process_record.h"

using namespace tavro::kernel;

__thread KR_ProcessRecord* kr_tls_process __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

enum ProcessState : Word { kFree = 0, kLive = 1, kEnded = 2 };

constexpr Word kMaxProcesses = 65536;
constexpr Word kNormalPriority = 2;

// The table: records are made on first use of their slot and never freed, so a lookup by
// slot needs no lock. Free slots are kept on a stack under gTableLock.
std::atomic<KR_ProcessRecord*> gTable[kMaxProcesses];
uint32_t gFreeSlots[kMaxProcesses];
Word gFreeCount = 0;
std::atomic<Word> gNextFresh{0};  // slots below it have been handed out at least once
MonitorLock gTableLock;

std::atomic<const Word*> gThreadStartProc{nullptr};

pthread_key_t gAdoptKey;
pthread_once_t gAdoptKeyOnce = PTHREAD_ONCE_INIT;

}  // namespace

namespace tavro::kernel {
// The two tables are 768 KB of static data that every collection would scan as roots: the
// records are uncollectable objects (scanned anyway) and the free slots are numbers.
void ExcludeProcessTableFromRoots() {
  GC_exclude_static_roots(gTable, gTable + kMaxProcesses);
  GC_exclude_static_roots(gFreeSlots, gFreeSlots + kMaxProcesses);
}
}  // namespace tavro::kernel

namespace {
// The sum of one per-process counter over every record ever made.
template <typename Counter>
Word SumOverRecords(Counter counter) {
  Word sum = 0;
  const Word n = gNextFresh.load(std::memory_order_acquire);
  for (Word i = 0; i < n; i++) {
    KR_ProcessRecord* rec = gTable[i].load(std::memory_order_acquire);
    if (rec != nullptr) sum += counter(rec).load(std::memory_order_relaxed);
  }
  return sum;
}
}  // namespace

Word kr_sum_objects_allocated() {
  return SumOverRecords([](KR_ProcessRecord* r) -> auto& { return r->objectsAllocated; });
}

Word kr_sum_signal_count(int k) {
  return SumOverRecords([k](KR_ProcessRecord* r) -> auto& { return r->signalCounts[k]; });
}

namespace {

// Takes a free slot and returns its record, locked, with every field reset. NIL when the
// table is full.
KR_ProcessRecord* AcquireRecord() {
  Word slot;
  {
    Locked g(&gTableLock);
    if (gFreeCount > 0) {
      slot = gFreeSlots[--gFreeCount];
    } else if (gNextFresh.load(std::memory_order_relaxed) < kMaxProcesses) {
      slot = gNextFresh.fetch_add(1, std::memory_order_relaxed);
    } else {
      return nullptr;
    }
  }
  KR_ProcessRecord* rec = gTable[slot].load(std::memory_order_acquire);
  if (rec == nullptr) {
    void* mem = GC_malloc_uncollectable(sizeof(KR_ProcessRecord));
    if (mem == nullptr) {
      Locked g(&gTableLock);
      gFreeSlots[gFreeCount++] = static_cast<uint32_t>(slot);
      return nullptr;
    }
    rec = new (mem) KR_ProcessRecord{};
    rec->slot = slot;
    rec->generation.store(1);
    gTable[slot].store(rec, std::memory_order_release);
  }
  KR_MonitorEntry(&rec->lock);
  rec->dynamicEnvironment = nullptr;
  rec->signalSearch = nullptr;
  rec->lastSignal = 0;
  rec->lastArgs = nullptr;
  rec->state = kLive;
  rec->detached = 0;
  rec->joining = 0;
  rec->adopted = 0;
  rec->gcRegisteredByKernel = 0;
  rec->result = 0;
  rec->start = nullptr;
  rec->priority = kNormalPriority;
  rec->waitCond = nullptr;
  rec->abortPending.store(0);
  rec->ended.store(0);
  return rec;
}

// Makes every ProcessId naming the record stale and puts its slot back on the free list.
void ReleaseRecord(KR_ProcessRecord* rec) {
  {
    Locked g(&rec->lock);
    rec->state = kFree;
    rec->start = nullptr;
    rec->dynamicEnvironment = nullptr;
    rec->generation.fetch_add(1);
  }
  Locked g(&gTableLock);
  gFreeSlots[gFreeCount++] = static_cast<uint32_t>(rec->slot);
}

// The record a ProcessId names (NIL: the current process), returned locked; NIL when the
// value names no record or a released one.
KR_ProcessRecord* LockRecord(const ProcessId* p) {
  if (p == nullptr) {
    KR_ProcessRecord* rec = kr_current_process();
    KR_MonitorEntry(&rec->lock);
    return rec;
  }
  const Word slotPlusOne = p->w[0];
  if (slotPlusOne == 0 || slotPlusOne > kMaxProcesses) return nullptr;
  KR_ProcessRecord* rec = gTable[slotPlusOne - 1].load(std::memory_order_acquire);
  if (rec == nullptr) return nullptr;
  KR_MonitorEntry(&rec->lock);
  if (rec->state == kFree || rec->generation.load() != p->w[1]) {
    KR_MonitorExit(&rec->lock);
    return nullptr;
  }
  return rec;
}

// As LockRecord, but only for a running process.
KR_ProcessRecord* LockLive(const ProcessId* p) {
  KR_ProcessRecord* rec = LockRecord(p);
  if (rec != nullptr && rec->state != kLive) {
    KR_MonitorExit(&rec->lock);
    return nullptr;
  }
  return rec;
}

void AdoptedThreadExit(void* arg) {
  auto* rec = static_cast<KR_ProcessRecord*>(arg);
  const bool unregister = rec->gcRegisteredByKernel != 0;
  kr_tls_process = nullptr;
  ReleaseRecord(rec);
  if (unregister) GC_unregister_my_thread();
}

void MakeAdoptKey() { pthread_key_create(&gAdoptKey, &AdoptedThreadExit); }

using RootCode = Word (*)(Word start);
using ThreadStartCode = Word (*)(Word root, Word self);

void* ProcessMain(void* arg) {
  auto* rec = static_cast<KR_ProcessRecord*>(arg);
  kr_tls_process = rec;
  Word* start = rec->start;
  // The thread starts with its creator's vector registers, and perhaps on the stack of an
  // earlier one.
  KR_ClearDeadState();
  Word result;
  if (const Word* d = gThreadStartProc.load(std::memory_order_acquire)) {
    result = reinterpret_cast<ThreadStartCode>(d[0])(reinterpret_cast<Word>(start),
                                                     reinterpret_cast<Word>(d));
  } else {
    result = reinterpret_cast<RootCode>(start[0])(reinterpret_cast<Word>(start));
  }
  kr_tls_process = nullptr;
  bool detached;
  {
    Locked g(&rec->lock);
    rec->result = result;
    rec->state = kEnded;
    rec->start = nullptr;
    rec->dynamicEnvironment = nullptr;
    detached = rec->detached != 0;
    rec->ended.store(1);
  }
  if (detached) {
    ReleaseRecord(rec);
  } else {
    // A joiner may already have released the record; the wake is then merely spurious.
    FutexWakeAll(&rec->ended);
  }
  return nullptr;
}

}  // namespace

KR_ProcessRecord* kr_adopt_current_thread() {
  EnsureCollector();
  pthread_once(&gAdoptKeyOnce, &MakeAdoptKey);
  Word registered = 0;
  if (!GC_thread_is_registered()) {
    GC_stack_base sb;
    if (GC_get_stack_base(&sb) == GC_SUCCESS && GC_register_my_thread(&sb) == GC_SUCCESS)
      registered = 1;
  }
  KR_ProcessRecord* rec = AcquireRecord();
  if (rec == nullptr) {
    KR_FPrintF(2, "tavro: no room for another process\n");
    _exit(1);
  }
  rec->adopted = 1;
  rec->detached = 1;  // nobody joins a thread the kernel did not start
  rec->gcRegisteredByKernel = registered;
  KR_MonitorExit(&rec->lock);
  kr_tls_process = rec;
  pthread_setspecific(gAdoptKey, rec);
  return rec;
}

extern "C" {

Word KR_Fork(ProcessId* out, Word* start) {
  if (out != nullptr) out->w[0] = out->w[1] = 0;
  if (start == nullptr || start[0] == 0) return 1;
  const Word priority = kr_current_process()->priority;
  KR_ProcessRecord* rec = AcquireRecord();
  if (rec == nullptr) return 1;
  rec->start = start;
  rec->priority = priority;
  const Word generation = rec->generation.load();
  KR_MonitorExit(&rec->lock);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int err = GC_pthread_create(&thread, &attr, &ProcessMain, rec);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    ReleaseRecord(rec);
    return 1;
  }
  if (out != nullptr) {
    out->w[0] = rec->slot + 1;
    out->w[1] = generation;
  }
  return 0;
}

// The start record belongs to the collector; it is reclaimed once nothing refers to it.
void KR_ExtensionFree(void* start) { (void)start; }

void KR_RegisterThreadStartProc(const void* descriptor) {
  gThreadStartProc.store(static_cast<const Word*>(descriptor), std::memory_order_release);
}

void KR_GetCurrent(ProcessId* out) {
  KR_ProcessRecord* rec = kr_current_process();
  out->w[0] = rec->slot + 1;
  out->w[1] = rec->generation.load();
}

Word KR_ValidateCT(const ProcessId* p) {
  KR_ProcessRecord* rec = LockLive(p);
  if (rec == nullptr) return 1;
  KR_MonitorExit(&rec->lock);
  return 0;
}

Word KR_DetachCT(const ProcessId* p) {
  KR_ProcessRecord* rec = LockRecord(p);
  if (rec == nullptr) return 1;
  if (rec->detached != 0) {  // detaching twice is harmless
    KR_MonitorExit(&rec->lock);
    return 0;
  }
  if (rec->joining != 0) {  // the joiner owns the record now
    KR_MonitorExit(&rec->lock);
    return 1;
  }
  if (rec->state == kEnded) {
    KR_MonitorExit(&rec->lock);
    ReleaseRecord(rec);
    return 0;
  }
  rec->detached = 1;
  KR_MonitorExit(&rec->lock);
  return 0;
}

Word KR_JoinCT(const ProcessId* p, Word* result) {
  if (p == nullptr) return 1;
  KR_ProcessRecord* rec = LockRecord(p);
  if (rec == nullptr) return 1;
  if (rec->detached != 0 || rec->joining != 0 || rec == kr_tls_process) {
    KR_MonitorExit(&rec->lock);
    return 1;
  }
  rec->joining = 1;
  KR_MonitorExit(&rec->lock);
  if (rec->ended.load() == 0) {
    KR_ClearDeadState();
    while (rec->ended.load() == 0) FutexWait(&rec->ended, 0, nullptr);
  }
  Word r;
  {
    Locked g(&rec->lock);
    r = rec->result;
  }
  ReleaseRecord(rec);
  if (result != nullptr) *result = r;
  return 0;
}

Word KR_AbortCT(const ProcessId* p) {
  KR_ProcessRecord* rec = LockLive(p);
  if (rec == nullptr) return 1;
  rec->abortPending.store(1);
  if (rec->waitCond != nullptr) WakeConditionForAbort(rec->waitCond);
  rec->pauseSeq.fetch_add(1);
  FutexWakeAll(&rec->pauseSeq);
  KR_MonitorExit(&rec->lock);
  return 0;
}

Word KR_CancelAbort(const ProcessId* p) {
  KR_ProcessRecord* rec = LockLive(p);
  if (rec == nullptr) return 1;
  rec->abortPending.store(0);
  KR_MonitorExit(&rec->lock);
  return 0;
}

Word KR_AbortPending(void) { return kr_current_process()->abortPending.load() != 0 ? 1 : 0; }

Word KR_PauseAbortable(Word ticks) {
  KR_ProcessRecord* rec = kr_current_process();
  const timespec deadline = DeadlineAfter(KR_TicksToMsec(ticks));
  if (ticks != 0) KR_ClearDeadState();
  for (;;) {
    // Read the sequence before looking for an abort: an abort made after the look bumps
    // it, and the futex wait then returns at once.
    const uint32_t seen = rec->pauseSeq.load();
    if (rec->abortPending.load() != 0 && rec->abortPending.exchange(0) != 0) return 1;
    if (ticks == 0) return 0;
    if (FutexWait(&rec->pauseSeq, seen, &deadline) == ETIMEDOUT) return 0;
  }
}

void KR_Yield(void) { sched_yield(); }

// Priorities outside 1..3 are taken as the nearest one.
void KR_SetPriority(Word priority) {
  if (priority < 1) priority = 1;
  if (priority > 3) priority = 3;
  kr_current_process()->priority = priority;
}

Word KR_GetPriority(void) { return kr_current_process()->priority; }

}  // extern "C"
