// Monitors and conditions: mutual exclusion under contention, broadcast, timeouts and
// abortable waits.
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/process_record.h"
#include "platform/kernel/tests/kernel_test_util.h"

using namespace kernel_test;

namespace {

TEST(Monitor, CounterUnderContentionReachesExactTotal) {
  // Processes and plain threads (adopted on first call) hammer one lock; a plain,
  // non-atomic counter only reaches the total when every increment is exclusive.
  static MonitorLock lock;
  static Word counter = 0;
  static Word insideNow = 0;
  static std::atomic<bool> overlap{false};
  constexpr int kProcesses = 6, kThreads = 2, kRounds = 100000;
  std::function<Word()> body = [] {
    for (int i = 0; i < kRounds; ++i) {
      KR_MonitorEntry(&lock);
      if (++insideNow != 1) overlap = true;
      Word c = counter;
      if ((i & 1023) == 0) KR_Yield();  // let others pile up on the lock
      counter = c + 1;
      --insideNow;
      KR_MonitorExit(&lock);
    }
    return Word(0);
  };
  std::vector<ProcessId> ps;
  for (int i = 0; i < kProcesses; ++i) ps.push_back(Spawn(&body));
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i) ts.emplace_back([&] { body(); });
  for (auto& p : ps) Join(p);
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, Word(kProcesses + kThreads) * kRounds);
  EXPECT_FALSE(overlap.load());
  // Unlocked again: all four words back to zero.
  for (Word w : lock.w) EXPECT_EQ(w, 0u);
}

TEST(Monitor, ExitWakesAProcessSleepingOnTheLock) {
  static MonitorLock lock;
  static std::atomic<int> stage{0};
  KR_MonitorEntry(&lock);
  std::function<Word()> body = [] {
    stage = 1;
    KR_MonitorEntry(&lock);  // blocks until the test leaves the monitor
    stage = 2;
    KR_MonitorExit(&lock);
    return Word(9);
  };
  ProcessId p = Spawn(&body);
  ASSERT_TRUE(Eventually([] { return stage.load() == 1; }));
  SleepMs(30);  // give it time to go to sleep on the lock
  EXPECT_EQ(stage.load(), 1);
  KR_MonitorExit(&lock);
  EXPECT_EQ(Join(p), 9u);
  EXPECT_EQ(stage.load(), 2);
}

TEST(Condition, ZeroFilledConditionHasNoTimeoutAndNoAborts) {
  Condition c{};
  for (Word w : c.w) EXPECT_EQ(w, 0u);
  // A wait on it is ended by a broadcast only (the abort below must not end it).
  static MonitorLock lock;
  static Condition cond;
  static bool flag = false;
  static std::atomic<int> wakes{0};
  std::function<Word()> body = [] {
    KR_MonitorEntry(&lock);
    Word sawAbort = 0;
    while (!flag) {
      sawAbort |= KR_WaitCV(&cond, &lock);
      ++wakes;
    }
    KR_MonitorExit(&lock);
    return sawAbort * 10 + KR_AbortPending();
  };
  ProcessId p = Spawn(&body);
  SleepMs(20);
  ASSERT_EQ(KR_AbortCT(&p), 0u);
  SleepMs(100);
  EXPECT_EQ(wakes.load(), 0) << "an abort ended a wait whose aborts are disabled";
  KR_MonitorEntry(&lock);
  flag = true;
  KR_Broadcast(&cond);
  KR_MonitorExit(&lock);
  // Woken by the broadcast: 0 from the wait, and the abort is still pending.
  EXPECT_EQ(Join(p), 1u);
}

TEST(Condition, BroadcastWakesEveryWaiter) {
  static MonitorLock lock;
  static Condition cond;
  static Word generation = 0;
  static Word waiting = 0;
  constexpr int kWaiters = 8;
  std::function<Word()> body = [] {
    KR_MonitorEntry(&lock);
    const Word mine = generation;
    ++waiting;
    while (generation == mine) KR_WaitCV(&cond, &lock);
    --waiting;
    KR_MonitorExit(&lock);
    return Word(1);
  };
  std::vector<ProcessId> ps;
  for (int i = 0; i < kWaiters; ++i) ps.push_back(Spawn(&body));
  ASSERT_TRUE(Eventually([] {
    KR_MonitorEntry(&lock);
    bool all = waiting == kWaiters;
    KR_MonitorExit(&lock);
    return all;
  }));
  KR_MonitorEntry(&lock);
  ++generation;
  KR_Broadcast(&cond);
  KR_MonitorExit(&lock);
  Word sum = 0;
  for (auto& p : ps) sum += Join(p);
  EXPECT_EQ(sum, Word(kWaiters));
  EXPECT_EQ(waiting, 0u);
}

TEST(Condition, ProducerConsumerLosesNoWakeup) {
  // Many short waits with a broadcast for each item: a lost wake-up hangs the test.
  static MonitorLock lock;
  static Condition nonEmpty, nonFull;
  static Word items = 0;
  constexpr Word kCapacity = 2, kCount = 20000;
  std::function<Word()> producer = [] {
    for (Word i = 0; i < kCount; ++i) {
      KR_MonitorEntry(&lock);
      while (items == kCapacity) KR_WaitCV(&nonFull, &lock);
      ++items;
      KR_Broadcast(&nonEmpty);
      KR_MonitorExit(&lock);
    }
    return Word(0);
  };
  std::function<Word()> consumer = [] {
    Word got = 0;
    for (Word i = 0; i < kCount; ++i) {
      KR_MonitorEntry(&lock);
      while (items == 0) KR_WaitCV(&nonEmpty, &lock);
      --items;
      ++got;
      KR_Broadcast(&nonFull);
      KR_MonitorExit(&lock);
    }
    return got;
  };
  ProcessId c = Spawn(&consumer);
  ProcessId p = Spawn(&producer);
  EXPECT_EQ(Join(p), 0u);
  EXPECT_EQ(Join(c), kCount);
  EXPECT_EQ(items, 0u);
}

TEST(Condition, TimeoutEndsAWaitWithoutBroadcast) {
  static MonitorLock lock;
  Condition cond{};
  KR_InitializeCondition(&cond, KR_MsecToTicks(50));
  KR_MonitorEntry(&lock);
  const Word before = KR_TicksSinceBoot();
  EXPECT_EQ(KR_WaitCV(&cond, &lock), 0u);
  const Word after = KR_TicksSinceBoot();
  // The lock is held again: a try from another thread must block, so check the state word.
  EXPECT_NE(lock.w[0], 0u);
  KR_MonitorExit(&lock);
  // Nothing changed the condition, so the wait lasted at least the timeout (the tick
  // clock truncates to whole milliseconds).
  EXPECT_GE(after - before, 49u);

  // SetTimeout replaces it, DisableTimeout removes it; InitializeCondition keeps aborts.
  KR_SetTimeout(&cond, 5);
  KR_MonitorEntry(&lock);
  EXPECT_EQ(KR_WaitCV(&cond, &lock), 0u);
  KR_MonitorExit(&lock);
  KR_DisableTimeout(&cond);
  EXPECT_EQ(cond.w[1], 0u);
  KR_EnableAborts(&cond);
  KR_InitializeCondition(&cond, 7);
  KR_AbortCT(nullptr);
  KR_MonitorEntry(&lock);
  EXPECT_NE(KR_WaitCV(&cond, &lock), 0u) << "aborts were lost by InitializeCondition";
  KR_MonitorExit(&lock);
}

TEST(Condition, AbortEndsAbortableWaitAndIsConsumed) {
  static MonitorLock lock;
  static Condition cond;
  static bool inWait = false;
  KR_EnableAborts(&cond);
  std::function<Word()> body = [] {
    KR_MonitorEntry(&lock);
    inWait = true;
    Word r = 0;
    for (;;) {  // nothing ever broadcasts: only the abort can end this
      r = KR_WaitCV(&cond, &lock);
      if (r != 0) break;
    }
    // The lock is held again after an aborted wait.
    const bool held = lock.w[0] != 0;
    KR_MonitorExit(&lock);
    return (r != 0 ? 100 : 0) + (held ? 10 : 0) + KR_AbortPending();
  };
  ProcessId p = Spawn(&body);
  ASSERT_TRUE(Eventually([] {
    KR_MonitorEntry(&lock);
    bool w = inWait;
    KR_MonitorExit(&lock);
    return w;
  }));
  ASSERT_EQ(KR_AbortCT(&p), 0u);
  EXPECT_EQ(Join(p), 110u);  // aborted, lock held, abort consumed
}

TEST(Condition, AbortRightAfterTheWaitIsPublishedIsNotLost) {
  // The narrow window of an abortable wait: the waiter has published the condition in its
  // record but not yet read the condition's sequence. The test holds the waiter's record
  // lock so that the waiter, when let go, releases it to a queued third thread: that
  // release makes a wake-up system call, during which the abort lands. Each round the
  // abort must end the wait; a lost one is rescued by a broadcast and counted.
  static MonitorLock lock;
  static Condition cond;
  static std::atomic<KR_ProcessRecord*> waiterRecord;
  static std::atomic<bool> go, returned;
  static std::atomic<Word> result;
  int lost = 0, notAborted = 0;
  for (int round = 0; round < 20; ++round) {
    cond = Condition{};
    KR_EnableAborts(&cond);
    waiterRecord = nullptr;
    go = returned = false;
    std::function<Word()> body = [] {
      waiterRecord = kr_current_process();
      while (!go.load()) sched_yield();
      KR_MonitorEntry(&lock);
      result = KR_WaitCV(&cond, &lock);
      KR_MonitorExit(&lock);
      returned = true;
      return Word(0);
    };
    ProcessId p = Spawn(&body);
    KR_ProcessRecord* rec;
    while ((rec = waiterRecord.load()) == nullptr) sched_yield();
    uint32_t* state = reinterpret_cast<uint32_t*>(&rec->lock.w[0]);
    KR_MonitorEntry(&rec->lock);
    go = true;
    // The waiter sleeps on its record lock first, then a validating thread queues behind it.
    while (__atomic_load_n(state, __ATOMIC_ACQUIRE) != 2) sched_yield();
    SleepMs(3);
    std::thread validator([&p] { KR_ValidateCT(&p); });
    SleepMs(3);
    KR_MonitorExit(&rec->lock);
    while (__atomic_load_n(&rec->waitCond, __ATOMIC_ACQUIRE) != &cond) {
    }
    ASSERT_EQ(KR_AbortCT(&p), 0u);
    validator.join();
    bool ended = false;
    for (int ms = 0; ms < 2000 && !(ended = returned.load()); ++ms) SleepMs(1);
    if (!ended) {
      ++lost;
      KR_MonitorEntry(&lock);
      KR_Broadcast(&cond);
      KR_MonitorExit(&lock);
    }
    Join(p);
    if (result.load() == 0) ++notAborted;
  }
  EXPECT_EQ(lost, 0) << "aborts that did not end the wait";
  EXPECT_EQ(notAborted, 0) << "waits that did not report the abort";
}

TEST(Condition, PendingAbortEndsAbortableWaitAtOnce) {
  static MonitorLock lock;
  Condition cond{};
  KR_EnableAborts(&cond);
  ASSERT_EQ(KR_AbortCT(nullptr), 0u);
  EXPECT_EQ(KR_AbortPending(), 1u);
  KR_MonitorEntry(&lock);
  EXPECT_NE(KR_WaitCV(&cond, &lock), 0u);
  KR_MonitorExit(&lock);
  EXPECT_EQ(KR_AbortPending(), 0u);

  // DisableAborts: the pending abort stays; the wait ends by its timeout.
  KR_DisableAborts(&cond);
  KR_SetTimeout(&cond, 10);
  KR_AbortCT(nullptr);
  KR_MonitorEntry(&lock);
  EXPECT_EQ(KR_WaitCV(&cond, &lock), 0u);
  KR_MonitorExit(&lock);
  EXPECT_EQ(KR_AbortPending(), 1u);
  EXPECT_EQ(KR_CancelAbort(nullptr), 0u);
  EXPECT_EQ(KR_AbortPending(), 0u);
}

TEST(Condition, AbortWakesOnlyItsTargetForGood) {
  // Two waiters on one abortable condition; aborting one must not make the other's
  // wait report an abort.
  static MonitorLock lock;
  static Condition cond;
  static bool release = false;
  static Word waiting = 0;
  KR_EnableAborts(&cond);
  std::function<Word()> body = [] {
    KR_MonitorEntry(&lock);
    ++waiting;
    Word aborted = 0;
    while (!release && aborted == 0) aborted = KR_WaitCV(&cond, &lock);
    --waiting;
    KR_MonitorExit(&lock);
    return aborted;
  };
  ProcessId a = Spawn(&body);
  ProcessId b = Spawn(&body);
  ASSERT_TRUE(Eventually([] {
    KR_MonitorEntry(&lock);
    bool both = waiting == 2;
    KR_MonitorExit(&lock);
    return both;
  }));
  KR_AbortCT(&a);
  EXPECT_EQ(Join(a), 1u);
  KR_MonitorEntry(&lock);
  release = true;
  KR_Broadcast(&cond);
  KR_MonitorExit(&lock);
  EXPECT_EQ(Join(b), 0u);
}

TEST(Ticks, MillisecondsAndMonotonic) {
  for (Word ms : {Word(0), Word(1), Word(999), Word(123456789)}) {
    EXPECT_EQ(KR_TicksToMsec(KR_MsecToTicks(ms)), ms);
  }
  Word last = KR_TicksSinceBoot();
  for (int i = 0; i < 1000; ++i) {
    Word now = KR_TicksSinceBoot();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
