// Processes: fork and join, the thread start procedure, process values and their
// validation, detach, aborts of pauses, priorities and threads the kernel did not start.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/tests/kernel_test_util.h"

using namespace kernel_test;

namespace {

// Reads the start record through self: word 0 is the code that KR_Fork calls and word 1 the
// argument, so a record holding 41 gives 42 back through join.
Word ReturnsArgPlusOne(Word self) { return reinterpret_cast<Word*>(self)[1] + 1; }

TEST(Process, ForkCallsCodeWithItsStartRecordAndJoinGivesResult) {
  auto* s = static_cast<Word*>(GC_malloc(5 * sizeof(Word)));
  s[0] = reinterpret_cast<Word>(&ReturnsArgPlusOne);
  s[1] = 41;
  ProcessId p{};
  ASSERT_EQ(KR_Fork(&p, s), 0u);
  // The fork must fill in the process value; all-zero words would mean it did not.
  EXPECT_NE(p.w[0] | p.w[1], 0u);
  Word r = 0;
  ASSERT_EQ(KR_JoinCT(&p, &r), 0u);
  EXPECT_EQ(r, 42u);
}

TEST(Process, ForkRefusesAMissingStartRecord) {
  // p starts as {7, 7}, so the check below shows that a refused fork clears the value instead of
  // leaving it as given.
  ProcessId p{{7, 7}};
  EXPECT_NE(KR_Fork(&p, nullptr), 0u);
  EXPECT_EQ(p.w[0] | p.w[1], 0u);
  // A record whose code word is zero is refused as well, rather than being called.
  Word empty[5] = {0, 0, 0, 0, 0};
  EXPECT_NE(KR_Fork(&p, empty), 0u);
}

// The registered thread start procedure sees every root and passes its result on.
std::atomic<int> gStartCalls{0};
std::atomic<Word> gStartSelf{0};
// Gets the start record as root and the registered descriptor as self, records both, then calls
// the record's code word with the record, so the code's result reaches join unchanged.
Word TestThreadStart(Word root, Word self) {
  ++gStartCalls;
  gStartSelf = self;
  auto* r = reinterpret_cast<Word*>(root);
  return reinterpret_cast<Word (*)(Word)>(r[0])(root);
}

TEST(Process, ForkGoesThroughTheRegisteredThreadStartProcedure) {
  static Word descriptor[2] = {reinterpret_cast<Word>(&TestThreadStart), 0};
  KR_RegisterThreadStartProc(descriptor);
  const int before = gStartCalls.load();
  auto* s = static_cast<Word*>(GC_malloc(5 * sizeof(Word)));
  s[0] = reinterpret_cast<Word>(&ReturnsArgPlusOne);
  s[1] = 4;
  ProcessId p{};
  ASSERT_EQ(KR_Fork(&p, s), 0u);
  EXPECT_EQ(Join(p), 5u);
  // Counted from `before`, so earlier forks that went through the procedure do not matter; each
  // fork adds exactly one call.
  EXPECT_EQ(gStartCalls.load(), before + 1);
  EXPECT_EQ(gStartSelf.load(), reinterpret_cast<Word>(descriptor));
}

TEST(Process, CurrentProcessValueMatchesTheForkersValue) {
  static ProcessId seenInside{};
  std::function<Word()> body = [] {
    KR_GetCurrent(&seenInside);
    // NIL names the current process, and 0 means valid, so 0 becomes the body's result.
    return KR_ValidateCT(nullptr);
  };
  ProcessId p = Spawn(&body);
  EXPECT_EQ(Join(p), 0u);
  EXPECT_EQ(seenInside.w[0], p.w[0]);
  EXPECT_EQ(seenInside.w[1], p.w[1]);
  ProcessId me{};
  KR_GetCurrent(&me);
  EXPECT_EQ(KR_ValidateCT(&me), 0u);
  EXPECT_FALSE(me.w[0] == p.w[0] && me.w[1] == p.w[1]);
}

TEST(Process, EndedProcessValueIsRefusedEverywhere) {
  std::function<Word()> body = [] { return Word(7); };
  ProcessId p = Spawn(&body);
  EXPECT_EQ(Join(p), 7u);
  Word r = 0;
  // Join released the record, so every call that takes the ended value reports non-zero.
  EXPECT_NE(KR_ValidateCT(&p), 0u);
  EXPECT_NE(KR_AbortCT(&p), 0u);
  EXPECT_NE(KR_CancelAbort(&p), 0u);
  EXPECT_NE(KR_DetachCT(&p), 0u);
  EXPECT_NE(KR_JoinCT(&p, &r), 0u);

  // The slot is reused with a new generation: the old value stays refused.
  static std::atomic<bool> go{false};
  std::function<Word()> waits = [] {
    while (!go) KR_PauseAbortable(1);
    return Word(3);
  };
  ProcessId q = Spawn(&waits);
  EXPECT_EQ(KR_ValidateCT(&q), 0u);
  EXPECT_NE(KR_ValidateCT(&p), 0u);
  EXPECT_NE(KR_AbortCT(&p), 0u);
  // When q got p's slot (same word 0), word 1 must differ, and that difference keeps p refused.
  if (q.w[0] == p.w[0]) {
    EXPECT_NE(q.w[1], p.w[1]);
  }
  go = true;
  EXPECT_EQ(Join(q), 3u);
}

TEST(Process, ValuesThatNeverNamedAProcessAreRefused) {
  // Covers all-zero, each word zero on its own, and large values in either word; a fork gave none
  // of them.
  const ProcessId cases[] = {{{0, 0}}, {{0, 1}}, {{1, 0}}, {{70000, 1}}, {{~Word(0), 1}},
                             {{1, 999999}}};
  for (const ProcessId& p : cases) {
    Word r = 0;
    EXPECT_NE(KR_ValidateCT(&p), 0u) << p.w[0] << "," << p.w[1];
    EXPECT_NE(KR_AbortCT(&p), 0u);
    EXPECT_NE(KR_CancelAbort(&p), 0u);
    EXPECT_NE(KR_DetachCT(&p), 0u);
    EXPECT_NE(KR_JoinCT(&p, &r), 0u);
  }
  // NIL names the current process.
  EXPECT_EQ(KR_ValidateCT(nullptr), 0u);
}

TEST(Process, DetachBeforeOrAfterTheEnd) {
  static std::atomic<bool> go{false};
  std::function<Word()> waits = [] {
    while (!go) KR_PauseAbortable(1);
    return Word(0);
  };
  // Detached while running: the value is refused once the process has ended.
  ProcessId a = Spawn(&waits);
  EXPECT_EQ(KR_DetachCT(&a), 0u);
  // The process is still running, so its value stays valid and a second detach also succeeds.
  EXPECT_EQ(KR_DetachCT(&a), 0u);  // twice is harmless
  Word r = 0;
  EXPECT_NE(KR_JoinCT(&a, &r), 0u);  // nobody joins a detached process
  go = true;
  // A detached process's record is freed when it ends, without any join, so validation eventually
  // fails.
  EXPECT_TRUE(Eventually([&] { return KR_ValidateCT(&a) != 0; }));

  // Detached after it already ended (a fork and detach racing the child's end).
  std::function<Word()> quick = [] { return Word(1); };
  ProcessId b = Spawn(&quick);
  EXPECT_TRUE(Eventually([&] { return KR_ValidateCT(&b) != 0; }));
  // b ended but was never joined, so its record survives until this detach releases it; the next
  // detach finds nothing.
  EXPECT_EQ(KR_DetachCT(&b), 0u);
  EXPECT_NE(KR_DetachCT(&b), 0u);  // now the record is gone
}

TEST(Process, JoinRefusesTheCurrentProcess) {
  ProcessId me{};
  KR_GetCurrent(&me);
  Word r = 0;
  EXPECT_NE(KR_JoinCT(&me, &r), 0u);
  // A process cannot join itself, whether it is named by its value or by NIL.
  EXPECT_NE(KR_JoinCT(nullptr, &r), 0u);
}

TEST(Process, PauseEndsByTimeoutOrByAbortWhichItConsumes) {
  EXPECT_EQ(KR_PauseAbortable(0), 0u);
  const Word before = KR_TicksSinceBoot();
  EXPECT_EQ(KR_PauseAbortable(KR_MsecToTicks(20)), 0u);
  // 19 rather than 20 allows for the tick clock truncating to whole milliseconds.
  EXPECT_GE(KR_TicksSinceBoot() - before, 19u);

  // A pending abort ends a pause at once and is consumed.
  KR_AbortCT(nullptr);
  EXPECT_NE(KR_PauseAbortable(1000000), 0u);
  EXPECT_EQ(KR_AbortPending(), 0u);

  // An abort from another process ends a long pause.
  static std::atomic<bool> pausing{false};
  std::function<Word()> body = [] {
    pausing = true;
    Word r = KR_PauseAbortable(KR_MsecToTicks(600000));
    // Encoded as r * 10 + pending: the 10 expected at 943 means the pause reported the abort and
    // consumed it.
    return r * 10 + KR_AbortPending();
  };
  ProcessId p = Spawn(&body);
  ASSERT_TRUE(Eventually([] { return pausing.load(); }));
  SleepMs(10);
  EXPECT_EQ(KR_AbortCT(&p), 0u);
  EXPECT_EQ(Join(p), 10u);
}

TEST(Process, CancelAbortClearsAnotherProcesssAbort) {
  static std::atomic<int> stage{0};
  std::function<Word()> body = [] {
    stage = 1;
    while (stage != 2) KR_Yield();
    // Expected 0: the cancelled abort leaves nothing pending, so the one-tick pause ends by
    // timeout and reports 0.
    return KR_AbortPending() + 10 * KR_PauseAbortable(1);
  };
  ProcessId p = Spawn(&body);
  ASSERT_TRUE(Eventually([] { return stage.load() == 1; }));
  // At stage 1 the child is spinning on KR_Yield, so both the abort and the cancel land before it
  // checks.
  EXPECT_EQ(KR_AbortCT(&p), 0u);
  EXPECT_EQ(KR_CancelAbort(&p), 0u);
  stage = 2;
  EXPECT_EQ(Join(p), 0u);
}

TEST(Process, PriorityIsRememberedAndInherited) {
  EXPECT_EQ(KR_GetPriority(), 2u);
  KR_SetPriority(3);
  EXPECT_EQ(KR_GetPriority(), 3u);
  std::function<Word()> body = [] {
    Word inherited = KR_GetPriority();
    KR_SetPriority(1);
    // Encoded as inherited * 10 + new: 31 shows the child started at its parent's 3 and its own
    // change stayed local.
    return inherited * 10 + KR_GetPriority();
  };
  ProcessId p = Spawn(&body);
  EXPECT_EQ(Join(p), 31u);
  EXPECT_EQ(KR_GetPriority(), 3u);
  // Out-of-range values are clamped: 0 becomes 1 and 99 becomes 3.
  KR_SetPriority(0);
  EXPECT_EQ(KR_GetPriority(), 1u);
  KR_SetPriority(99);
  EXPECT_EQ(KR_GetPriority(), 3u);
  // Restores 2, the value the first check of this test expects at entry.
  KR_SetPriority(2);
}

TEST(Process, ThreadsTheKernelDidNotStartGetARecordUntilTheyEnd) {
  ProcessId inThread{};
  int registered = 0;
  Word validInside = 1;
  // KR_Fork did not start this thread; its first kernel call gives it a record and registers it
  // with the collector.
  std::thread t([&] {
    KR_GetCurrent(&inThread);
    validInside = KR_ValidateCT(&inThread);
    registered = GC_thread_is_registered();
    // It can allocate and keep collected storage across a collection.
    auto* w = static_cast<Word*>(GC_malloc(64));
    w[3] = 0x5eed;
    KR_GCollect();
    auto* again = static_cast<Word*>(GC_malloc(64));
    again[0] = 1;
    // w was reachable only from this thread, so its surviving contents show that the collection
    // scanned the thread.
    EXPECT_EQ(w[3], 0x5eedu);
  });
  t.join();
  EXPECT_EQ(validInside, 0u);
  EXPECT_EQ(registered, 1);
  EXPECT_NE(inThread.w[0], 0u);
  // Once the thread has ended its record is gone, and the value it saw is refused.
  EXPECT_NE(KR_ValidateCT(&inThread), 0u);
}

TEST(Process, CollectingFromAFreshThreadRegistersItFirst) {
  int registered = 0;
  std::thread t([&] {
    // KR_GCollect is this thread's first kernel call, so it must register the thread before
    // collecting.
    KR_GCollect();
    registered = GC_thread_is_registered();
  });
  t.join();
  EXPECT_EQ(registered, 1);
}

TEST(Process, ManyShortProcessesReuseRecords) {
  // More forks than a small table would hold, each joined: records come back.
  for (Word i = 0; i < 3000; ++i) {
    auto* s = static_cast<Word*>(GC_malloc(5 * sizeof(Word)));
    s[0] = reinterpret_cast<Word>(&ReturnsArgPlusOne);
    s[1] = i;
    ProcessId p{};
    ASSERT_EQ(KR_Fork(&p, s), 0u);
    Word r = 0;
    ASSERT_EQ(KR_JoinCT(&p, &r), 0u);
    ASSERT_EQ(r, i + 1);
  }
}

}  // namespace
