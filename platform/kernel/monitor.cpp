// Monitor locks, condition variables and ticks.
//
// A MonitorLock keeps a 32-bit futex state in the low half of word 0: 0 unlocked, 1 locked
// with no waiter, 2 locked and maybe contended. Entry is one compare-and-swap when the lock
// is free; exit is one exchange, plus a wake only when someone may be sleeping.
//
// A Condition (all zero: no timeout, aborts disabled) keeps
//   word 0 (low half): a sequence number, the futex word waiters sleep on;
//   word 1: the timeout in ticks, 0 for none;
//   word 2: flags (bit 0: waits can be ended by an abort of the waiting process);
//   word 3 (low half): the number of processes inside KR_WaitCV, so a broadcast with no
//   waiter makes no system call.
// Waits follow Mesa rules: a wait may end without a broadcast, so callers re-test.
#include <sched.h>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/process_record.h"

using namespace tavro::kernel;

namespace {

constexpr Word kAbortsEnabled = 1;
constexpr int kSpins = 100;

inline uint32_t* LockState(MonitorLock* l) { return LowHalf(&l->w[0]); }
inline uint32_t* Seq(Condition* c) { return LowHalf(&c->w[0]); }
inline uint32_t* Waiters(Condition* c) { return LowHalf(&c->w[3]); }

void EnterSlow(uint32_t* s) {
  // Spin briefly: monitors guard short bodies, so the holder often leaves soon.
  for (int i = 0; i < kSpins; ++i) {
    __builtin_ia32_pause();
    uint32_t expected = 0;
    if (__atomic_load_n(s, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(s, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return;
  }
  // About to sleep: clear what this process dropped first (KR_ClearDeadState), before it
  // announces contention, so that a holder that leaves meanwhile has nobody to wake. The
  // wake-ups that follow leave nothing new behind.
  KR_ClearDeadState();
  // Announce contention (state 2) and sleep until the lock is released to us.
  uint32_t c = __atomic_exchange_n(s, 2, __ATOMIC_ACQUIRE);
  while (c != 0) {
    FutexWait(s, 2, nullptr);
    c = __atomic_exchange_n(s, 2, __ATOMIC_ACQUIRE);
  }
}

}  // namespace

extern "C" {

void KR_MonitorEntry(MonitorLock* lock) {
  uint32_t* s = LockState(lock);
  uint32_t expected = 0;
  if (__builtin_expect(
          __atomic_compare_exchange_n(s, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED),
          1))
    return;
  EnterSlow(s);
}

void KR_MonitorExit(MonitorLock* lock) {
  uint32_t* s = LockState(lock);
  if (__builtin_expect(__atomic_exchange_n(s, 0, __ATOMIC_RELEASE) == 2, 0)) FutexWake(s, 1);
}

void KR_InitializeMonitor(MonitorLock* lock) {
  for (Word& w : lock->w) w = 0;
}

// Sets the timeout; the abort setting and any waiters are left as they are, so
// initializing a condition after enabling its aborts loses nothing.
void KR_InitializeCondition(Condition* cond, Word ticks) {
  __atomic_store_n(&cond->w[1], ticks, __ATOMIC_RELAXED);
}

void KR_SetTimeout(Condition* cond, Word ticks) {
  __atomic_store_n(&cond->w[1], ticks, __ATOMIC_RELAXED);
}

void KR_DisableTimeout(Condition* cond) { __atomic_store_n(&cond->w[1], 0, __ATOMIC_RELAXED); }

void KR_EnableAborts(Condition* cond) {
  __atomic_fetch_or(&cond->w[2], kAbortsEnabled, __ATOMIC_RELAXED);
}

void KR_DisableAborts(Condition* cond) {
  __atomic_fetch_and(&cond->w[2], ~kAbortsEnabled, __ATOMIC_RELAXED);
}

void KR_Broadcast(Condition* cond) {
  __atomic_fetch_add(Seq(cond), 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(Waiters(cond), __ATOMIC_SEQ_CST) != 0) FutexWakeAll(Seq(cond));
}

Word KR_WaitCV(Condition* cond, MonitorLock* lock) {
  const bool abortable = (__atomic_load_n(&cond->w[2], __ATOMIC_RELAXED) & kAbortsEnabled) != 0;
  const Word ticks = __atomic_load_n(&cond->w[1], __ATOMIC_RELAXED);
  KR_ProcessRecord* rec = nullptr;
  if (abortable) {
    // Publish the condition before looking for an abort: an aborter that comes later sees
    // it and bumps the sequence, so its wake-up cannot be lost.
    rec = kr_current_process();
    KR_MonitorEntry(&rec->lock);
    if (rec->abortPending.load() != 0) {
      rec->abortPending.store(0);
      KR_MonitorExit(&rec->lock);
      return 1;
    }
    rec->waitCond = cond;
    KR_MonitorExit(&rec->lock);
  }

  uint32_t* seq = Seq(cond);
  __atomic_fetch_add(Waiters(cond), 1, __ATOMIC_SEQ_CST);
  // Read while the monitor is still held: a broadcast made under the monitor after we
  // release it changes the sequence, so the futex wait below cannot miss it.
  const uint32_t seen = Load32(seq);
  KR_MonitorExit(lock);

  timespec deadline{};
  if (ticks != 0) deadline = DeadlineAfter(KR_TicksToMsec(ticks));
  KR_ClearDeadState();
  for (;;) {
    // Look for an abort after reading the sequence and before sleeping: an abort made
    // between publishing the condition and that read bumped the sequence already, so
    // `seen` includes the bump and the futex wait alone would never end.
    if (rec != nullptr && rec->abortPending.load() != 0) break;
    int r = FutexWait(seq, seen, ticks != 0 ? &deadline : nullptr);
    if (Load32(seq) != seen || r == ETIMEDOUT) break;
    // Woken for nothing (a signal to this thread, a stale wake, an abort): look again.
  }
  __atomic_fetch_sub(Waiters(cond), 1, __ATOMIC_SEQ_CST);

  Word aborted = 0;
  if (rec != nullptr) {
    KR_MonitorEntry(&rec->lock);
    rec->waitCond = nullptr;
    if (rec->abortPending.load() != 0) {
      rec->abortPending.store(0);
      aborted = 1;
    }
    KR_MonitorExit(&rec->lock);
  }
  KR_MonitorEntry(lock);
  return aborted;
}

// One tick is one millisecond.
Word KR_MsecToTicks(Word ms) { return ms; }
Word KR_TicksToMsec(Word ticks) { return ticks; }

Word KR_TicksSinceBoot(void) {
  timespec t = MonotonicNow();
  return static_cast<Word>(t.tv_sec) * 1000 + static_cast<Word>(t.tv_nsec) / 1000000;
}

}  // extern "C"

namespace tavro::kernel {

// Called by the aborter with the target's record lock held: ends the wait of a process
// blocked on `cond`. Other waiters of the condition see a spurious wake-up.
void WakeConditionForAbort(Condition* cond) {
  __atomic_fetch_add(Seq(cond), 1, __ATOMIC_SEQ_CST);
  FutexWakeAll(Seq(cond));
}

}  // namespace tavro::kernel
