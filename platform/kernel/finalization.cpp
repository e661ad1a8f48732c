// Finalization queues over libgc finalizers.
//
// A handle is a caller-made collected record; the kernel uses its words 0..3:
//   word 0: the object. While finalization is enabled it is hidden from the collector, so
//           the handle does not keep the object alive. On the queue, and after it was
//           taken off, it is a plain reference (the queue's reader gets the object back).
//           After a disable it is hidden again but registered as a weak link, which the
//           collector clears once the object is gone for good: a disabled handle neither
//           keeps its object alive nor gives back a dead one;
//   word 1: the state (0 disabled, 1 enabled, 2 on its queue), plus kWeak while word 0 is
//           a weak link. A handle taken off its queue is disabled and may be re-enabled;
//   word 2: the queue;
//   word 3: while enabled, the registration cell that names this handle; while queued,
//           the next handle on the queue.
//
// The collector knows one finalizer per object, so the handles enabled for one object
// hang off a chain of registration cells {handle, next} given to the collector as the
// finalizer's data. When the object becomes unreachable the finalizer (run on the kernel's
// finalizer thread) puts every handle whose word 3 still names its cell on that handle's
// queue; the collector passes the object to the finalizer, which revives it, and the
// handle then keeps it alive for the queue's reader.
//
// One lock serializes every handle and queue.
#include <gc.h>

#include <atomic>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/process_record.h"

using namespace tavro::kernel;

namespace {

enum FinalizationState : Word { kDisabled = 0, kEnabled = 1, kQueued = 2 };
constexpr Word kStateMask = 3;
constexpr Word kWeak = 4;  // word 0 is a weak link (only with kDisabled)

struct Queue {
  Word* head;  // handles linked by word 3
  Word* tail;
  Condition nonEmpty;  // broadcast when a handle arrives; waits on it can be aborted
};

struct Cell {
  Word* handle;
  Cell* next;
};

MonitorLock gLock;

// The finalizer thread sleeps on this word; the collector's notifier bumps it.
uint32_t gFinalizerSeq = 0;
pthread_once_t gFinalizerOnce = PTHREAD_ONCE_INIT;

inline Word Hide(void* p) { return static_cast<Word>(GC_HIDE_POINTER(p)); }
inline void* Reveal(Word w) { return GC_REVEAL_POINTER(static_cast<GC_hidden_pointer>(w)); }

void* RevealLinkWithCollectorLocked(void* link) {
  const Word w = *static_cast<Word*>(link);
  return w == 0 ? nullptr : Reveal(w);
}

// The object of a handle whose word 0 is a weak link, or NIL once it is gone. The
// collector's lock keeps it from clearing the link between our read and our use.
void* RevealWeak(Word* h) { return GC_call_with_alloc_lock(&RevealLinkWithCollectorLocked, h); }

void Append(Queue* q, Word* h) {
  h[3] = 0;
  if (q->tail == nullptr) {
    q->head = h;
  } else {
    q->tail[3] = reinterpret_cast<Word>(h);
  }
  q->tail = h;
  KR_Broadcast(&q->nonEmpty);
}

void RemoveFromQueue(Queue* q, Word* h) {
  Word* prev = nullptr;
  for (Word* e = q->head; e != nullptr; prev = e, e = reinterpret_cast<Word*>(e[3])) {
    if (e != h) continue;
    Word* next = reinterpret_cast<Word*>(e[3]);
    if (prev == nullptr) {
      q->head = next;
    } else {
      prev[3] = reinterpret_cast<Word>(next);
    }
    if (q->tail == h) q->tail = prev;
    h[3] = 0;
    return;
  }
}

void OnUnreachable(void* base, void* data) {
  (void)base;
  KR_MonitorEntry(&gLock);
  for (Cell* c = static_cast<Cell*>(data); c != nullptr; c = c->next) {
    Word* h = c->handle;
    if (h[1] != kEnabled || h[3] != reinterpret_cast<Word>(c)) continue;  // stale cell
    h[0] = reinterpret_cast<Word>(Reveal(h[0]));
    h[1] = kQueued;
    Append(reinterpret_cast<Queue*>(h[2]), h);
  }
  KR_MonitorExit(&gLock);
}

void NotifyFinalizerThread() {
  __atomic_fetch_add(&gFinalizerSeq, 1, __ATOMIC_SEQ_CST);
  FutexWake(&gFinalizerSeq, 1);
}

void* FinalizerThread(void*) {
  for (;;) {
    const uint32_t seen = Load32(&gFinalizerSeq);
    if (GC_should_invoke_finalizers()) {
      GC_invoke_finalizers();
      // The finalizers' frames held the revived objects: a conservative scan of this
      // thread must not find them there later.
      ScrubStack();
      continue;
    }
    FutexWait(&gFinalizerSeq, seen, nullptr);
  }
  return nullptr;
}

void StartFinalizerThread() {
  GC_set_finalizer_notifier(&NotifyFinalizerThread);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (GC_pthread_create(&thread, &attr, &FinalizerThread, nullptr) != 0) {
    KR_FPrintF(2, "tavro: cannot start the finalizer thread\n");
    _exit(1);
  }
  pthread_attr_destroy(&attr);
}

// With gLock held: withdraws an enabled handle; word 0 becomes a weak link.
void DisableLocked(Word* h) {
  void* object = Reveal(h[0]);
  Cell* mine = reinterpret_cast<Cell*>(h[3]);
  void* base = GC_base(object);
  h[3] = 0;
  if (GC_register_long_link(reinterpret_cast<void**>(&h[0]), base) == GC_SUCCESS) {
    h[1] = kDisabled | kWeak;
  } else {  // no room for the link: keep the object rather than risk a dead reference
    h[0] = reinterpret_cast<Word>(object);
    h[1] = kDisabled;
  }
  GC_finalization_proc oldProc = nullptr;
  void* oldData = nullptr;
  GC_register_finalizer_no_order(base, nullptr, nullptr, &oldProc, &oldData);
  if (oldProc != &OnUnreachable) {
    // Not ours (put it back), or none: the collector already found the object unreachable
    // and the finalizer is about to run; it skips this handle, whose word 3 no longer
    // names its cell.
    if (oldProc != nullptr)
      GC_register_finalizer_no_order(base, oldProc, oldData, nullptr, nullptr);
    return;
  }
  // Unlink our cell and give the remaining chain back to the collector.
  Cell* head = static_cast<Cell*>(oldData);
  Cell** link = &head;
  while (*link != nullptr && *link != mine) link = &(*link)->next;
  if (*link == mine && mine != nullptr) *link = mine->next;
  if (head != nullptr)
    GC_register_finalizer_no_order(base, &OnUnreachable, head, nullptr, nullptr);
}

// With gLock held: enables a disabled handle for `object` on `q`.
void EnableLocked(Word* h, void* object, Queue* q) {
  h[2] = reinterpret_cast<Word>(q);
  h[3] = 0;
  void* base = object != nullptr ? GC_base(object) : nullptr;
  Cell* cell = base != nullptr ? static_cast<Cell*>(GC_malloc(sizeof(Cell))) : nullptr;
  if (cell == nullptr) {
    // Not a collected object (or no storage): it can never be finalized.
    h[0] = reinterpret_cast<Word>(object);
    h[1] = kDisabled;
    return;
  }
  cell->handle = h;
  GC_finalization_proc oldProc = nullptr;
  void* oldData = nullptr;
  GC_register_finalizer_no_order(base, &OnUnreachable, cell, &oldProc, &oldData);
  if (oldProc == &OnUnreachable) cell->next = static_cast<Cell*>(oldData);
  h[0] = Hide(object);
  h[1] = kEnabled;
  h[3] = reinterpret_cast<Word>(cell);
}

// With gLock held: brings a handle to the disabled state with a plain reference in word 0
// (NIL when a weak link found its object gone), whatever its state; returns the object.
void* TakeObjectLocked(Word* h) {
  if (h[1] == kEnabled) DisableLocked(h);
  if (h[1] == (kDisabled | kWeak)) {
    void* object = RevealWeak(h);
    GC_unregister_long_link(reinterpret_cast<void**>(&h[0]));
    h[0] = reinterpret_cast<Word>(object);
    h[1] = kDisabled;
  } else if (h[1] == kQueued) {
    RemoveFromQueue(reinterpret_cast<Queue*>(h[2]), h);
    h[1] = kDisabled;
  }
  return reinterpret_cast<void*>(h[0]);
}

}  // namespace

extern "C" {

void* KR_NewFQ(void) {
  kr_current_process();  // the calling thread must be known to the collector
  auto* q = static_cast<Queue*>(GC_malloc(sizeof(Queue)));
  if (q != nullptr) KR_EnableAborts(&q->nonEmpty);
  return q;
}

Word KR_FQEmpty(void* fq) {
  auto* q = static_cast<Queue*>(fq);
  if (q == nullptr) return 1;
  KR_MonitorEntry(&gLock);
  const bool empty = q->head == nullptr;
  KR_MonitorExit(&gLock);
  return empty ? 1 : 0;
}

void* KR_FQNextNoAbort(void* fq) {
  auto* q = static_cast<Queue*>(fq);
  if (q == nullptr) return nullptr;
  KR_MonitorEntry(&gLock);
  while (q->head == nullptr) {
    // While this process sleeps, a collection scans its stack from the frame of the
    // signal handler that stops it, which lies over the dead area below; objects the
    // reader handled or allocated before must not stay reachable from there.
    ScrubStack();
    if (KR_WaitCV(&q->nonEmpty, &gLock) != 0) {
      KR_MonitorExit(&gLock);
      return nullptr;
    }
  }
  Word* h = q->head;
  q->head = reinterpret_cast<Word*>(h[3]);
  if (q->head == nullptr) q->tail = nullptr;
  h[3] = 0;
  h[1] = kDisabled;
  KR_MonitorExit(&gLock);
  return h;
}

void KR_EnableFinalization(void* object, void* fq, void* handle) {
  if (handle == nullptr || fq == nullptr) return;
  kr_current_process();  // the calling thread must be known to the collector
  pthread_once(&gFinalizerOnce, &StartFinalizerThread);
  auto* h = static_cast<Word*>(handle);
  KR_MonitorEntry(&gLock);
  TakeObjectLocked(h);
  EnableLocked(h, object, static_cast<Queue*>(fq));
  KR_MonitorExit(&gLock);
}

Word KR_DisableFinalization(void* handle) {
  if (handle == nullptr) return 0;
  auto* h = static_cast<Word*>(handle);
  KR_MonitorEntry(&gLock);
  const bool wasEnabled = h[1] == kEnabled;
  if (wasEnabled) DisableLocked(h);
  KR_MonitorExit(&gLock);
  return wasEnabled ? 1 : 0;
}

// Enables the handle again for its object on `fq`: after it came off its queue, after a
// disable, or (moving it to `fq`) while still enabled or queued. A disabled handle whose
// object has been collected since stays disabled and gives NIL. The result says whether
// the handle is enabled now.
Word KR_ReenableFinalization(void* handle, void* fq) {
  if (handle == nullptr || fq == nullptr) return 0;
  kr_current_process();  // the calling thread must be known to the collector
  pthread_once(&gFinalizerOnce, &StartFinalizerThread);
  auto* h = static_cast<Word*>(handle);
  KR_MonitorEntry(&gLock);
  void* object = TakeObjectLocked(h);
  EnableLocked(h, object, static_cast<Queue*>(fq));
  const Word enabled = h[1] == kEnabled ? 1 : 0;
  KR_MonitorExit(&gLock);
  return enabled;
}

Word KR_GetFinalizationState(void* handle) {
  if (handle == nullptr) return kDisabled;
  KR_MonitorEntry(&gLock);
  const Word state = static_cast<Word*>(handle)[1] & kStateMask;
  KR_MonitorExit(&gLock);
  return state;
}

void* KR_HandleToObject(void* handle) {
  if (handle == nullptr) return nullptr;
  auto* h = static_cast<Word*>(handle);
  KR_MonitorEntry(&gLock);
  void* object;
  if (h[1] == kEnabled) {
    object = Reveal(h[0]);  // an enabled object is kept until its finalizer has run
  } else if (h[1] == (kDisabled | kWeak)) {
    object = RevealWeak(h);
  } else {
    object = reinterpret_cast<void*>(h[0]);
  }
  KR_MonitorExit(&gLock);
  return object;
}

}  // extern "C"
