// The Process interface and KR_Wait: timeouts, aborts and refused process values.
#include <gc.h>
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/interfaces/Process.h"
#include "runtime/tests/units_test_util.h"

extern "C" Word KR_install_ProcessImpl(Word);
extern "C" Word KR_run_ProcessImpl(Word);

using unittest::Catching;

namespace {

// The Process unit is installed and imported once per process; the static record is shared by
// every later test.
InterfaceRecord* Bind() {
  static InterfaceRecord* r =
      unittest::InstallAndImport(KR_install_ProcessImpl, KR_run_ProcessImpl, Process::kInterface);
  return r;
}

SignalId Aborted() { return KR_Aborted; }

// Forks a process running code(start); start is a collected five-word record.
ProcessId Fork(Word (*code)(Word)) {
  auto start = static_cast<Word*>(GC_malloc(5 * sizeof(Word)));
  start[0] = reinterpret_cast<Word>(code);
  ProcessId p{};
  EXPECT_EQ(KR_Fork(&p, start), 0u);
  return p;
}

}  // namespace

TEST(Process, InvalidProcessCarriesTheValue) {
  InterfaceRecord* r = Bind();
  // The InvalidProcess slot points at the signal identity, which must equal the runtime's static
  // InvalidProcess identity.
  SignalId invalid = *Process::InvalidProcess(r);
  EXPECT_EQ(invalid, RuntimeError::StaticId(RuntimeError::InvalidProcess));
  const ProcessId bogus{{0x7777, 0x123456}};
  for (auto slot : {Process::Detach, Process::Abort, Process::CancelAbort,
                    Process::ValidateProcess}) {
    // Each slot must refuse the made-up value by raising InvalidProcess, with both words of the
    // value as its two arguments.
    auto c = Catching(invalid, [&] { slot(r, &bogus); }, 2);
    ASSERT_TRUE(c.raised);
    EXPECT_EQ(c.args[0], bogus.w[0]);
    EXPECT_EQ(c.args[1], bogus.w[1]);
  }
  // The current process is valid.
  ProcessId me;
  Process::GetCurrent(r, &me);
  EXPECT_TRUE(me.w[0] != 0 || me.w[1] != 0);
  EXPECT_FALSE(Catching(invalid, [&] { Process::ValidateProcess(r, &me); }).raised);
}

TEST(Process, CheckForAbortRaisesOnceAndClears) {
  InterfaceRecord* r = Bind();
  // No abort is pending yet, so the check must not raise.
  EXPECT_FALSE(Catching(Aborted(), [&] { Process::CheckForAbort(r); }).raised);
  ProcessId me;
  Process::GetCurrent(r, &me);
  // Aborting oneself only marks an abort as pending; the next check raises it and clears it, so a
  // second check finds nothing.
  Process::Abort(r, &me);
  EXPECT_TRUE(Process::AbortPending(r));
  EXPECT_TRUE(Catching(Aborted(), [&] { Process::CheckForAbort(r); }).raised);
  EXPECT_FALSE(Process::AbortPending(r));
  EXPECT_FALSE(Catching(Aborted(), [&] { Process::CheckForAbort(r); }).raised);
}

TEST(Process, PauseEndedByAbortRaisesAborted) {
  InterfaceRecord* r = Bind();
  EXPECT_FALSE(Catching(Aborted(), [&] { Process::Pause(r, 1); }).raised);
  EXPECT_FALSE(Catching(Aborted(), [&] { Process::PauseMsec(r, 1); }).raised);
  ProcessId me;
  Process::GetCurrent(r, &me);
  Process::Abort(r, &me);
  // With an abort pending, a one-minute pause ends at once with Aborted instead of waiting out its
  // time.
  EXPECT_TRUE(Catching(Aborted(), [&] { Process::Pause(r, 60000); }).raised);
}

TEST(Process, TimeoutsAndPriorities) {
  InterfaceRecord* r = Bind();
  EXPECT_EQ(Process::MsecToTicks(r, 250), KR_MsecToTicks(250));
  EXPECT_EQ(Process::TicksToMsec(r, 250), KR_TicksToMsec(250));
  EXPECT_EQ(Process::SecondsToTicks(r, 3), KR_MsecToTicks(3000));
  // Seconds beyond 32 bits of milliseconds give the longest timeout, not a wrapped one.
  EXPECT_EQ(Process::SecondsToTicks(r, 5000000), KR_MsecToTicks(0xFFFFFFFFu));
  Process::SetPriority(r, Process::kBackground);
  EXPECT_EQ(Process::GetPriority(r), Process::kBackground);
  Process::SetPriority(r, Process::kNormal);
  // The priority goes back to normal so later tests do not run at background priority.
  Process::Yield(r);

  // A timeout of 0 becomes one tick: the wait ends by itself.
  MonitorLock lock{};
  Condition cond{};
  Process::InitializeMonitor(r, &lock);
  Process::InitializeCondition(r, &cond, 0);
  Process::SetTimeout(r, &cond, 0);
  KR_MonitorEntry(&lock);
  // Nothing signals cond, so only the timeout can return this call; the lock is held around
  // KR_Wait, as the wait requires.
  KR_Wait(&lock, &cond);
  KR_MonitorExit(&lock);
  Process::DisableTimeout(r, &cond);
  Process::EnableAborts(r, &cond);
  Process::DisableAborts(r, &cond);
}

namespace {
MonitorLock waitLock;
Condition waitCond;
// Shared between the waiter thread and the test thread, so it is atomic.
std::atomic<int> waiterState{0};  // 1 waiting, 2 aborted, 3 woke without abort

Word WaitBody(Word data) {
  (void)data;
  KR_MonitorEntry(&waitLock);
  // State 1 is set while the lock is held. Once the test thread can enter the monitor after seeing
  // 1, the waiter has given the lock back inside KR_Wait.
  waiterState = 1;
  KR_Wait(&waitLock, &waitCond);
  KR_MonitorExit(&waitLock);
  waiterState = 3;
  return 0;
}
// On Aborted, the catch releases the monitor itself and ends the Enable with value 1; any other
// signal is rejected and passes on.
Word WaitCatch(CatchAnswer* a, Word data, SignalId s, void* results, void* args,
               const ProcDescriptor* self) {
  (void)data, (void)results, (void)args, (void)self;
  if (s == KR_Aborted) {
    KR_MonitorExit(&waitLock);  // the wait gave the lock back before raising
    waiterState = 2;
    a->code = kCatchExit;
    a->value = 1;
  } else {
    a->code = kCatchReject;
  }
  return 0;
}
Word Waiter(Word start) {
  (void)start;
  // The waiter's result is the value of Enable: 0 if WaitBody returns normally, 1 if the catch
  // exits on Aborted.
  return KR_Enable(reinterpret_cast<Word>(&WaitBody), reinterpret_cast<Word>(&WaitCatch), 0);
}
}  // namespace

TEST(Process, WaitEndedByAbortRaisesAbortedWithTheLockHeld) {
  InterfaceRecord* r = Bind();
  // Aborts are enabled on the condition before the fork, so an Abort can end the waiter's KR_Wait.
  Process::EnableAborts(r, &waitCond);
  ProcessId child = Fork(&Waiter);
  while (waiterState.load() != 1) KR_Yield();
  // The waiter is inside KR_Wait once it has given the lock back.
  KR_MonitorEntry(&waitLock);
  KR_MonitorExit(&waitLock);
  // The abort should make the wait raise Aborted, so the join should see state 2 and result 1, not
  // a normal wake with state 3.
  Process::Abort(r, &child);
  Word result = 0;
  EXPECT_EQ(KR_JoinCT(&child, &result), 0u);
  EXPECT_EQ(waiterState.load(), 2);
  EXPECT_EQ(result, 1u);
  // The monitor is free again.
  KR_MonitorEntry(&waitLock);
  KR_MonitorExit(&waitLock);
}
