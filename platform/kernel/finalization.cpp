// Finalization queues over libgc finalizers.
//
// A handle is a caller-made collected record; the kernel uses its words 0, 1 and 3, and
// word 2 holds the queue:
//   word 0: the object. While finalization is enabled it is hidden from the collector, so
//           the handle does not keep the object alive. On the queue, and after it was
//           taken off, it is a plain reference (the queue's reader gets the object back).
//           After a disable it is hidden again but registered as a weak link, which the
//           collector clears once the object is gone for good: a disabled handle neither
//           keeps its object alive nor gives back a dead one;
//   word 1: the state in its two low bits, with an address in the others:
//             kDisabled  0, or kWeak while word 0 is a weak link;
//             kEnabled   cell | 1: the registration cell of this enabling;
//             kQueued    prev | 2: the handle before it on its queue (NIL at the head);
//           handles and cells are word-aligned, so the low bits are free;
//           a handle taken off its queue is disabled and may be re-enabled;
//   word 2: the queue;
//   word 3: while queued, the next handle on the queue; otherwise 0.
//
// The collector knows one finalizer per object, so the handles enabled for one object
// hang off a chain of registration cells {handle, next} given to the collector as the
// finalizer's data. When the object becomes unreachable the finalizer (run on the kernel's
// finalizer thread) puts every handle whose word 1 still names its cell on that handle's
// queue; the collector passes the object to the finalizer, which revives it, and the
// handle then keeps it alive for the queue's reader. Every enabling has a cell of its own,
// so a finalizer that runs late for an earlier enabling never matches a later one.
//
// Locks, and the order in which a thread may hold them:
//   handle lock (one of kStripes, by the handle's address): serializes the calls that
//     change or read one handle (enable, disable, re-enable, HandleToObject);
//   object lock (one of kStripes, by the object's address): serializes the changes to one
//     object's registration with the collector (its chain of cells);
//   queue lock (in each queue): guards the queue's list, the links (words 1 and 3) of the
//     handles on it, and every change of a handle into or out of kQueued.
// A thread takes a handle lock, then an object lock, then the collector's lock (inside
// its calls); or a handle lock, then a queue lock. Registrations are made after the
// handle lock is left, by one enabling process at a time for all (see Pending). No lock of ours is taken inside a
// collector callback that runs with the collector's lock held. A queue lock is held for a
// few loads and stores only: never across a call into the collector, an allocation, a
// wake-up or another lock. The finalizer thread and the queues' readers take queue locks
// alone, so they never wait behind an enabling call, not even one in which a collection
// has started; and enablers of different handles and objects do not wait for each other.
//
// Who moves a handle out of kEnabled: the finalizer (to kQueued, under the queue lock) or
// the holder of its handle lock (to kDisabled). Both compare-and-swap word 1 from the
// cell's value, so exactly one of them wins and owns words 0 and 3 from then on. Out of
// kQueued only under the queue lock. Into kEnabled, and between the disabled forms, only
// under the handle lock.
#include <gc.h>

#include <atomic>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/process_record.h"

using namespace tavro::kernel;

namespace {

enum FinalizationState : Word { kDisabled = 0, kEnabled = 1, kQueued = 2 };
constexpr Word kStateMask = 3;
constexpr Word kWeak = 4;  // word 1 of a disabled handle whose word 0 is a weak link

struct Queue {
  MonitorLock lock;
  Word* head;  // handles linked by word 3 (and back by word 1)
  Word* tail;
  Condition nonEmpty;  // broadcast when handles arrive; waits on it can be aborted
};

// From GC_malloc, so its address has its two low bits clear.
struct Cell {
  Word* handle;
  Cell* next;
  // While the cell waits to be registered (see Pending): the object, as a plain reference
  // that keeps it alive until then, and the next waiting cell. Both NIL once registered.
  void* object;  // the object's base
  Cell* pendingNext;
};

constexpr int kStripeBits = 8;
constexpr int kStripes = 1 << kStripeBits;
struct alignas(64) Stripe {
  MonitorLock lock;
};
Stripe gHandleLocks[kStripes];
Stripe gObjectLocks[kStripes];

MonitorLock* StripeFor(Stripe* stripes, const void* p) {
  const Word h = (reinterpret_cast<Word>(p) >> 4) * 0x9E3779B97F4A7C15u;
  return &stripes[h >> (64 - kStripeBits)].lock;
}

inline Word Hide(void* p) { return static_cast<Word>(GC_HIDE_POINTER(p)); }
inline void* Reveal(Word w) { return GC_REVEAL_POINTER(static_cast<GC_hidden_pointer>(w)); }

// Word 1 is read without a lock (the state, and the finalizer's first look) and changed by
// compare-and-swap; word 2 is read by the finalizer without a lock.
inline Word LoadState(const Word* h) { return __atomic_load_n(&h[1], __ATOMIC_ACQUIRE); }
inline void StoreState(Word* h, Word s) { __atomic_store_n(&h[1], s, __ATOMIC_RELEASE); }
inline bool SwapState(Word* h, Word from, Word to) {
  return __atomic_compare_exchange_n(&h[1], &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
inline Queue* QueueOf(const Word* h) {
  return reinterpret_cast<Queue*>(__atomic_load_n(&h[2], __ATOMIC_RELAXED));
}
inline Word Enabled(const Cell* c) { return reinterpret_cast<Word>(c) | kEnabled; }
inline Word Queued(const Word* prev) { return reinterpret_cast<Word>(prev) | kQueued; }
inline Word* Next(const Word* h) { return reinterpret_cast<Word*>(h[3]); }
inline Word* Prev(const Word* h) { return reinterpret_cast<Word*>(LoadState(h) & ~kStateMask); }

// Keeps `p` in a register or on the stack, where the collector sees it, up to this point.
inline void KeepAlive(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

void* RevealLinkWithCollectorLocked(void* link) {
  const Word w = *static_cast<Word*>(link);
  return w == 0 ? nullptr : Reveal(w);
}

// The object of a handle whose word 0 is a weak link, or NIL once it is gone. The
// collector's lock keeps it from clearing the link between our read and our use.
void* RevealWeak(Word* h) { return GC_call_with_alloc_lock(&RevealLinkWithCollectorLocked, h); }

// ---- queues (with the queue's lock held) ----------------------------------------------------

// Appends a handle whose word 1 already says kQueued after the old tail. The caller
// broadcasts the queue's condition after it has left the lock.
void Append(Queue* q, Word* h) {
  h[3] = 0;
  if (q->tail == nullptr) {
    __atomic_store_n(&q->head, h, __ATOMIC_RELEASE);  // KR_FQEmpty reads it without the lock
  } else {
    q->tail[3] = reinterpret_cast<Word>(h);
  }
  q->tail = h;
}

// Takes a queued handle out of the list and disables it: word 0 holds its object.
void Unlink(Queue* q, Word* h) {
  Word* prev = Prev(h);
  Word* next = Next(h);
  if (prev == nullptr) {
    __atomic_store_n(&q->head, next, __ATOMIC_RELEASE);
  } else {
    prev[3] = reinterpret_cast<Word>(next);
  }
  if (next == nullptr) {
    q->tail = prev;
  } else {
    StoreState(next, Queued(prev));
  }
  h[3] = 0;
  StoreState(h, kDisabled);
}

// ---- the finalizer thread -------------------------------------------------------------------

// The finalizer thread sleeps on this word; the collector's notifier bumps it.
uint32_t gFinalizerSeq = 0;
__thread bool tOnFinalizerThread __attribute__((tls_model("initial-exec"))) = false;
pthread_once_t gFinalizerOnce = PTHREAD_ONCE_INIT;

// The finalizer thread tells a queue's waiting reader of new handles once per kAnnounceBatch
// handles, and whenever it runs out of work, rather than once per handle: a reader that
// keeps up would otherwise cost it a wake-up for every object. Its own state.
constexpr int kAnnounceBatch = 64;
Queue* gUnannounced = nullptr;  // static data: the collector sees it
int gUnannouncedCount = 0;

void AnnounceNow() {
  if (gUnannounced == nullptr) return;
  // After the appends, outside the queue's lock: a reader that found the queue empty read
  // the condition's sequence under the lock, so this broadcast still ends its wait.
  KR_Broadcast(&gUnannounced->nonEmpty);
  gUnannounced = nullptr;
  gUnannouncedCount = 0;
}

void Announce(Queue* q) {
  if (q != gUnannounced) AnnounceNow();
  gUnannounced = q;
  if (++gUnannouncedCount >= kAnnounceBatch) AnnounceNow();
}

// The collector's finalizer for every enabled object; runs on the finalizer thread,
// without the collector's lock, and takes queue locks only.
void OnUnreachable(void* base, void* data) {
  (void)base;
  for (Cell* c = static_cast<Cell*>(data); c != nullptr; c = c->next) {
    Word* h = c->handle;
    const Word mine = Enabled(c);
    if (LoadState(h) != mine) continue;  // disabled, or enabled again since: a stale cell
    // Word 2 does not change while word 1 names this cell; should the cell have gone stale
    // since the look above, the swap below fails and the lock taken was merely the wrong
    // one.
    Queue* q = QueueOf(h);
    {
      Locked g(&q->lock);
      if (!SwapState(h, mine, Queued(q->tail))) continue;
      h[0] = reinterpret_cast<Word>(Reveal(h[0]));
      Append(q, h);
    }
    Announce(q);
  }
}

// Keeping pace. Each collection finds a batch of enabled objects unreachable, which the
// finalizer thread then hands to their queues one by one, taking the collector's lock for
// each. Processes that enable faster than that would only grow the backlog: the revived
// objects fill the heap, collections take longer, and the finalizer thread, competing
// with every enabling call for the collector's lock, gets it ever more rarely. So an
// enabling call waits while the finalizer thread still has work from a collection more
// than kCollectionsAhead collections back. With none (0), enabling calls wait while the
// finalizer thread hands over a collection's batch, which it then does without
// competition, and go on once it has: in the runs of the finalization benchmark that gave
// one and eight enabling processes more objects a second than letting them run one
// collection ahead. gFinalizedThrough is the number of the latest collection whose
// unreachable objects the finalizer thread has all handled; gPace (a futex word) is
// bumped when it moves. The finalizer thread never waits for an enabling call, so the
// wait ends.
constexpr Word kCollectionsAhead = 0;
std::atomic<Word> gFinalizedThrough{0};
uint32_t gPace = 0;

bool FinalizerIsBehind() {
  return GC_get_gc_no() > gFinalizedThrough.load(std::memory_order_acquire) + kCollectionsAhead &&
         GC_should_invoke_finalizers() != 0;
}

void NotifyFinalizerThread() {
  __atomic_fetch_add(&gFinalizerSeq, 1, __ATOMIC_SEQ_CST);
  FutexWake(&gFinalizerSeq, 1);
}

struct CollectorView {
  Word collection;
  bool pending;  // objects found unreachable whose finalizers have not run
};

void* ViewWithCollectorLocked(void* view) {
  auto* v = static_cast<CollectorView*>(view);
  v->collection = GC_get_gc_no();
  v->pending = GC_should_invoke_finalizers() != 0;
  return nullptr;
}

void* FinalizerThread(void*) {
  tOnFinalizerThread = true;
  pthread_setname_np(pthread_self(), "finalizer");  // else it bears its creator's name
  KR_ClearDeadState();  // it starts with the vector registers of the process that made it
  for (;;) {
    const uint32_t seen = Load32(&gFinalizerSeq);
    // Both under the collector's lock: a collection counts itself before it hands its
    // unreachable objects to the finalizers.
    CollectorView view;
    GC_call_with_alloc_lock(&ViewWithCollectorLocked, &view);
    if (view.pending) {
      GC_invoke_finalizers();
      AnnounceNow();
      continue;
    }
    if (gFinalizedThrough.load(std::memory_order_relaxed) < view.collection) {
      gFinalizedThrough.store(view.collection, std::memory_order_release);
      __atomic_fetch_add(&gPace, 1, __ATOMIC_SEQ_CST);
      FutexWakeAll(&gPace);
    }
    // The finalizers' frames and registers held the revived objects: a conservative scan
    // of this thread must not find them there while it waits.
    KR_ClearDeadState();
    FutexWait(&gFinalizerSeq, seen, nullptr);
  }
  return nullptr;
}

// Waits while the finalizer thread is behind the collector (see gFinalizedThrough).
void KeepPace() {
  while (FinalizerIsBehind()) {
    const uint32_t seen = Load32(&gPace);
    if (!FinalizerIsBehind()) return;
    // The collector wakes the finalizer thread only from some of its calls; a process that
    // waits for it makes sure it is awake.
    NotifyFinalizerThread();
    const timespec deadline = DeadlineAfter(10);
    KR_ClearDeadState();
    FutexWait(&gPace, seen, &deadline);
  }
}

// The collector keeps its finalizers in a hash table of 4096 entries at first, and a
// registration that finds the table full forces a whole collection first; the table grows
// only when that collection leaves it three quarters full. Objects that are enabled and
// dropped never leave it that full, so the table would stay small and a collection would
// stop every process once per 4096 enablings, far more often than the world's collection
// interval asks for. So the first enabling grows the table to kFinalizerTableEntries, with
// as many live stand-ins registered and withdrawn again (the collector never shrinks it).
// Bigger is not better: every collection walks the whole table. With 2^16 entries an
// enabling world collects every 64K enablings at most (about 7 MB of objects, handles and
// cells), and a collection walks the table in a fraction of a millisecond.
constexpr Word kFinalizerTableEntries = Word(1) << 16;

void Ignore(void*, void*) {}

void GrowFinalizerTable() {
  auto** standIns =
      static_cast<void**>(GC_malloc_uncollectable(kFinalizerTableEntries * sizeof(void*)));
  if (standIns == nullptr) return;
  for (Word i = 0; i < kFinalizerTableEntries; i++) {
    standIns[i] = GC_malloc_atomic(sizeof(Word));
    if (standIns[i] != nullptr)
      GC_register_finalizer_no_order(standIns[i], &Ignore, nullptr, nullptr, nullptr);
  }
  for (Word i = 0; i < kFinalizerTableEntries; i++) {
    if (standIns[i] != nullptr)
      GC_register_finalizer_no_order(standIns[i], nullptr, nullptr, nullptr, nullptr);
  }
  GC_free(standIns);
}

void StartFinalizerThread() {
  GrowFinalizerTable();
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

// Every call that may enable, before it takes any lock: the caller must be known to the
// collector, and the finalizer thread must run and keep up (unless the caller is that
// thread, in a finalizer of the collector's that is not the kernel's).
void PrepareToEnable() {
  kr_current_process();
  pthread_once(&gFinalizerOnce, &StartFinalizerThread);
  if (!tOnFinalizerThread) KeepPace();
}

// ---- registrations (the object's lock is taken here) ----------------------------------------

// Registers `cell` for the object at `base`, in front of the cells registered before.
// The caller keeps the object reachable until it returns, so the finalizer cannot see the
// chain before it is complete.
void Register(void* base, Cell* cell) {
  Locked g(StripeFor(gObjectLocks, base));
  GC_finalization_proc oldProc = nullptr;
  void* oldData = nullptr;
  GC_register_finalizer_no_order(base, &OnUnreachable, cell, &oldProc, &oldData);
  if (oldProc == &OnUnreachable) cell->next = static_cast<Cell*>(oldData);
}

// Pending registrations. Every registration takes the collector's one lock, and processes
// that enable at once would spend most of their time handing it to each other. So an
// enabling call leaves its cell on the pending stack, and one enabling process at a time
// registers every waiting cell, one after another, with the lock staying on its core.
// The others wait until a round of registrations has taken their cells: one wake-up for a
// round, and processes that enable faster than cells are registered are held back rather
// than piling up cells. A waiting cell keeps its object alive, so an object enabled and
// dropped at once is registered before it can become unreachable. A cell whose handle no
// longer names it by the time it is registered is skipped; should a disable come between
// that look and the registration, the cell is registered stale, which the finalizer skips
// like any other. gPending is static data, which the collector scans.
std::atomic<Cell*> gPending{nullptr};
std::atomic<bool> gRegistering{false};
uint32_t gRounds = 0;  // a futex word, bumped after every round
std::atomic<int> gRoundWaiters{0};  // processes asleep on it, so that a round wakes only those

std::atomic<int> gPendingCount{0};  // cells pushed and not yet taken by a round
constexpr int kMaxPending = 2048;

// Pushes a cell; says whether fewer than kMaxPending cells were waiting.
bool Push(Cell* cell) {
  const bool few = gPendingCount.fetch_add(1, std::memory_order_relaxed) < kMaxPending;
  Cell* top = gPending.load(std::memory_order_relaxed);
  do cell->pendingNext = top;
  while (!gPending.compare_exchange_weak(top, cell, std::memory_order_seq_cst));
  return few;
}

// Registers every cell on the stack, until it stays empty.
void RegisterRound() {
  while (Cell* c = gPending.exchange(nullptr, std::memory_order_acquire)) {
    while (c != nullptr) {
      Cell* next = c->pendingNext;
      void* object = c->object;
      gPendingCount.fetch_sub(1, std::memory_order_relaxed);
      c->pendingNext = nullptr;
      if (LoadState(c->handle) == Enabled(c)) Register(object, c);
      // Its enabling process may go on now.
      __atomic_store_n(&c->object, nullptr, __ATOMIC_RELEASE);
      KeepAlive(object);
      c = next;
    }
  }
}

// Sees to the registration of `mine`, just pushed by this process. With no other process
// registering, this one registers every waiting cell, and goes on while cells keep
// arriving, since processes that found it registering may have left theirs to it. Else,
// while few cells wait (mayLeave), it leaves its cell to the registering process, which
// looks at the stack again after it lets go; with many waiting it waits until its cell is
// registered, so that cells (and the objects they keep) cannot pile up faster than they
// are registered. A round takes a fraction of a microsecond a cell, so the wait spins
// that long before it sleeps. The registering process bumps the round after it lets go
// and then wakes the counted sleepers; a sleeper counts itself and reads the round before
// it looks at its cell and at the flag, so no wake-up is missed.
constexpr int kSpinsBeforeSleep = 2000;

bool Registered(const Cell* mine) {
  return __atomic_load_n(&mine->object, __ATOMIC_ACQUIRE) == nullptr;
}

void RegisterPending(Cell* mine, bool mayLeave) {
  for (;;) {
    if (!gRegistering.exchange(true, std::memory_order_seq_cst)) {
      RegisterRound();
      gRegistering.store(false, std::memory_order_seq_cst);
      __atomic_fetch_add(&gRounds, 1, __ATOMIC_SEQ_CST);
      if (gRoundWaiters.load(std::memory_order_seq_cst) > 0) FutexWakeAll(&gRounds);
      if (gPending.load(std::memory_order_seq_cst) == nullptr) return;
      mayLeave = true;  // its own cell is registered; it stays only for the others'
      continue;
    }
    if (mayLeave) return;
    for (int i = 0; i < kSpinsBeforeSleep && gRegistering.load(std::memory_order_relaxed); i++) {
      if (Registered(mine)) return;
      __builtin_ia32_pause();
    }
    if (Registered(mine)) return;
    if (!gRegistering.load(std::memory_order_seq_cst)) continue;
    gRoundWaiters.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seen = Load32(&gRounds);
    if (!Registered(mine) && gRegistering.load(std::memory_order_seq_cst)) {
      KR_ClearDeadState();
      FutexWait(&gRounds, seen, nullptr);
    }
    gRoundWaiters.fetch_sub(1, std::memory_order_relaxed);
    if (Registered(mine)) return;
  }
}

// Takes `mine`, which its handle no longer names, out of the object's chain.
void Withdraw(void* base, Cell* mine) {
  Locked g(StripeFor(gObjectLocks, base));
  GC_finalization_proc oldProc = nullptr;
  void* oldData = nullptr;
  GC_register_finalizer_no_order(base, nullptr, nullptr, &oldProc, &oldData);
  if (oldProc != &OnUnreachable) {
    // Not ours (put it back), or none: the collector already found the object unreachable
    // and the finalizer is about to run with the chain; it skips this cell.
    if (oldProc != nullptr)
      GC_register_finalizer_no_order(base, oldProc, oldData, nullptr, nullptr);
    return;
  }
  Cell* head = static_cast<Cell*>(oldData);
  Cell** link = &head;
  while (*link != nullptr && *link != mine) link = &(*link)->next;
  if (*link != nullptr) *link = mine->next;
  if (head != nullptr) GC_register_finalizer_no_order(base, &OnUnreachable, head, nullptr, nullptr);
}

// ---- handles (with the handle's lock held) ---------------------------------------------------

// Ends the handle's enabling, if it is enabled and the finalizer does not queue it first:
// word 1 becomes kDisabled, word 0 still hides the object, which is returned. NIL when the
// handle was not enabled.
void* EndEnabling(Word* h) {
  const Word s = LoadState(h);
  if ((s & kStateMask) != kEnabled || !SwapState(h, s, kDisabled)) return nullptr;
  void* object = Reveal(h[0]);
  Withdraw(GC_base(object), reinterpret_cast<Cell*>(s & ~kStateMask));
  return object;
}

// Brings the handle to kDisabled with a plain reference in word 0 (NIL when a weak link
// found its object gone), whatever its state; returns the object.
void* TakeObject(Word* h) {
  for (;;) {
    const Word s = LoadState(h);
    if (s == kWeak) {
      void* object = RevealWeak(h);
      GC_unregister_long_link(reinterpret_cast<void**>(&h[0]));
      h[0] = reinterpret_cast<Word>(object);
      StoreState(h, kDisabled);
    } else if ((s & kStateMask) == kEnabled) {
      void* object = EndEnabling(h);
      if (object == nullptr) continue;  // the finalizer has just queued it
      h[0] = reinterpret_cast<Word>(object);
    } else if ((s & kStateMask) == kQueued) {
      Queue* q = QueueOf(h);
      Locked g(&q->lock);
      if ((LoadState(h) & kStateMask) == kQueued) Unlink(q, h);  // else its reader was first
    }
    return reinterpret_cast<void*>(h[0]);
  }
}

// How an enabling's cell waits to be registered (see RegisterPending).
enum class Waits { kNot, kMayLeave, kMustWait };

// Enables a handle that TakeObject left disabled for `object` on `q`, with a fresh cell;
// says how the cell waits to be registered.
Waits Enable(Word* h, void* object, Queue* q, Cell* cell) {
  __atomic_store_n(&h[2], reinterpret_cast<Word>(q), __ATOMIC_RELAXED);
  void* base = object != nullptr ? GC_base(object) : nullptr;
  if (base == nullptr || cell == nullptr) {
    // Not a collected object (or no storage): it can never be finalized.
    h[0] = reinterpret_cast<Word>(object);
    return Waits::kNot;
  }
  cell->handle = h;
  cell->next = nullptr;
  cell->object = base;
  h[0] = Hide(object);
  // Published before the cell waits, and so before its registration.
  StoreState(h, Enabled(cell));
  const bool few = Push(cell);
  KeepAlive(object);
  return few ? Waits::kMayLeave : Waits::kMustWait;
}

// A cell for an enabling, made before any lock is taken: an allocation may collect.
Cell* NewCell() { return static_cast<Cell*>(GC_malloc(sizeof(Cell))); }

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
  return __atomic_load_n(&q->head, __ATOMIC_ACQUIRE) == nullptr ? 1 : 0;
}

void* KR_FQNextNoAbort(void* fq) {
  auto* q = static_cast<Queue*>(fq);
  if (q == nullptr) return nullptr;
  kr_current_process();  // made before the lock: an abortable wait needs the record
  // A reader that waits clears its dead state in KR_WaitCV, after it has left the queue's
  // lock, which the finalizer thread needs: objects it handled or allocated before must not
  // stay reachable from there while it sleeps.
  Locked g(&q->lock);
  while (q->head == nullptr) {
    if (KR_WaitCV(&q->nonEmpty, &q->lock) != 0) return nullptr;
  }
  Word* h = q->head;
  Unlink(q, h);
  return h;
}

void KR_EnableFinalization(void* object, void* fq, void* handle) {
  if (handle == nullptr || fq == nullptr) return;
  PrepareToEnable();
  auto* h = static_cast<Word*>(handle);
  Cell* cell = object != nullptr ? NewCell() : nullptr;
  Waits waits;
  {
    Locked g(StripeFor(gHandleLocks, h));
    TakeObject(h);
    waits = Enable(h, object, static_cast<Queue*>(fq), cell);
  }
  if (waits != Waits::kNot) RegisterPending(cell, waits == Waits::kMayLeave);
}

Word KR_DisableFinalization(void* handle) {
  if (handle == nullptr) return 0;
  auto* h = static_cast<Word*>(handle);
  Locked g(StripeFor(gHandleLocks, h));
  void* object = EndEnabling(h);
  if (object == nullptr) return 0;
  if (GC_register_long_link(reinterpret_cast<void**>(&h[0]), GC_base(object)) == GC_SUCCESS) {
    StoreState(h, kWeak);
  } else {  // no room for the link: keep the object rather than risk a dead reference
    h[0] = reinterpret_cast<Word>(object);
  }
  KeepAlive(object);
  return 1;
}

// Enables the handle again for its object on `fq`: after it came off its queue, after a
// disable, or (moving it to `fq`) while still enabled or queued. A disabled handle whose
// object has been collected since stays disabled and gives NIL. The result says whether
// the handle is enabled now.
Word KR_ReenableFinalization(void* handle, void* fq) {
  if (handle == nullptr || fq == nullptr) return 0;
  PrepareToEnable();
  auto* h = static_cast<Word*>(handle);
  Cell* cell = NewCell();
  Word enabled;
  Waits waits;
  {
    Locked g(StripeFor(gHandleLocks, h));
    void* object = TakeObject(h);
    waits = Enable(h, object, static_cast<Queue*>(fq), cell);
    enabled = (LoadState(h) & kStateMask) == kDisabled ? 0 : 1;
  }
  if (waits != Waits::kNot) RegisterPending(cell, waits == Waits::kMayLeave);
  return enabled;
}

Word KR_GetFinalizationState(void* handle) {
  if (handle == nullptr) return kDisabled;
  return LoadState(static_cast<Word*>(handle)) & kStateMask;
}

void* KR_HandleToObject(void* handle) {
  if (handle == nullptr) return nullptr;
  auto* h = static_cast<Word*>(handle);
  Locked g(StripeFor(gHandleLocks, h));
  const Word s = LoadState(h);
  if (s == kWeak) return RevealWeak(h);
  if ((s & kStateMask) == kDisabled) return reinterpret_cast<void*>(h[0]);
  // Enabled or queued: the finalizer changes both words under the queue's lock. An
  // enabled object is kept until its finalizer has run.
  Locked q(&QueueOf(h)->lock);
  const bool enabled = (LoadState(h) & kStateMask) == kEnabled;
  return enabled ? Reveal(h[0]) : reinterpret_cast<void*>(h[0]);
}

}  // extern "C"
