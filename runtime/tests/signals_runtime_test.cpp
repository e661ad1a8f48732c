// Signals: uncaught signals and the uncaught handler, the runtime's identities and raise
// entry points, catch frames pushed by hand, statistics, the spy, monitors left by an
// exit, processes, and the paths that must stop the world instead of recursing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "platform/kernel/kernel.h"
#include "runtime/interfaces/PortableTavroRuntimeSupport.h"
#include "runtime/tests/signals_test_util.h"

using namespace sigtest;
using namespace tavro;

namespace {

// The kind word of a catch phrase's handler entry.
constexpr Word kHandlerKind = 0x40010000;

// ---- identities ------------------------------------------------------------------------

TEST(SignalIdentities, EveryVariableSlotHasItsOwnWordExceptUncaughtTwice) {
  // The loop goes through each slot of the RuntimeError interface. The registration slot and the
  // informational slot must have identity 0. Uncaught2 must reuse Uncaught's word. Every other
  // slot needs a nonzero word that no other slot has, and the set catches any repeat.
  std::set<Word> seen;
  for (Word slot = 0; slot < RuntimeError::kInterface.slots; slot++) {
    SignalId id = RuntimeError::StaticId(slot);
    if (slot == RuntimeError::RegisterUncaughtSignalHandler.index ||
        slot == RuntimeError::InformationalSignal.index) {
      EXPECT_EQ(id, 0u) << slot;
      continue;
    }
    ASSERT_NE(id, 0u) << slot;
    if (slot == RuntimeError::Uncaught2.index) {
      EXPECT_EQ(id, RuntimeError::StaticId(RuntimeError::Uncaught));
      continue;
    }
    EXPECT_TRUE(seen.insert(id).second) << "slot " << slot << " shares a word";
  }
  // Twenty-four distinct words remain once the two zero slots and the Uncaught2 alias are left
  // out; slot 27 is checked separately to give 0.
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_EQ(RuntimeError::StaticId(27), 0u);
}

TEST(SignalIdentities, SharedWordsAndSignalEnvironmentHoldTheIdentitiesFromLoadTime) {
  struct {
    Word value;
    Word slot;
    Word envWord;
  } const cases[] = {
      {KR_Aborted, RuntimeError::Aborted.index, 1},
      {KR_InvalidProcess, RuntimeError::InvalidProcess.index, 7},
      {KR_NarrowFault, RuntimeError::NarrowFault.index, 9},
      {KR_NarrowRefFault, RuntimeError::NarrowRefFault.index, 10},
      {KR_Uncaught, RuntimeError::Uncaught.index, 18},
      {KR_UnnamedError, RuntimeError::UnnamedError.index, 19},
      {KR_UnnamedSignal, RuntimeError::UnnamedSignal.index, 20},
      {KR_Unwind, RuntimeError::Unwind.index, 21},
  };
  // Each case ties one shared KR_ word to two places: its slot's identity, and its position in
  // KR_SigEnv. For example, KR_Uncaught must equal StaticId(Uncaught) and also sit at
  // KR_SigEnv[18].
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, RuntimeError::StaticId(c.slot)) << c.slot;
    EXPECT_EQ(KR_SigEnv[c.envWord], c.value) << c.slot;
  }
  // Position i+1 of the environment holds the identity of slot order[i], and position 0 holds 0.
  // So KR_SigEnv[7] is slot 26's identity, which the InvalidProcess case above also places there.
  // Slots 12, 18, 24 and 25 have no position.
  const Word order[23] = {0, 1, 2, 3, 4, 5, 26, 6, 7, 8, 9, 10, 11,
                          13, 14, 15, 16, 17, 19, 20, 21, 22, 23};
  EXPECT_EQ(KR_SigEnv[0], 0u);
  for (int i = 0; i < 23; i++) EXPECT_EQ(KR_SigEnv[i + 1], RuntimeError::StaticId(order[i])) << i;
}

// The test swaps in a table whose entries are 1000 plus their index, so each shared word shows
// which position it came from. For example, KR_Uncaught reads 1018, and 1018 - 1000 = 18. The
// saved pointer is put back at the end, so later tests see the load-time identities again.
TEST(SignalIdentities, SetSignalEnvironmentPublishesTheSharedWords) {
  Word* saved = KR_SigEnv;
  Word env[24];
  for (int i = 0; i < 24; i++) env[i] = 1000 + i;
  KR_SetSignalEnvironment(env);
  EXPECT_EQ(KR_SigEnv, env);
  EXPECT_EQ(KR_Aborted, 1001u);
  EXPECT_EQ(KR_InvalidProcess, 1007u);
  EXPECT_EQ(KR_NarrowFault, 1009u);
  EXPECT_EQ(KR_NarrowRefFault, 1010u);
  EXPECT_EQ(KR_Uncaught, 1018u);
  EXPECT_EQ(KR_UnnamedError, 1019u);
  EXPECT_EQ(KR_UnnamedSignal, 1020u);
  EXPECT_EQ(KR_Unwind, 1021u);
  KR_SetSignalEnvironment(saved);
  EXPECT_EQ(KR_Unwind, RuntimeError::StaticId(RuntimeError::Unwind));
}

// ---- raise entry points -----------------------------------------------------------------

// Raises through `raise` under a catch that exits on anything; gives what it caught.
SignalId Caught(const std::function<void()>& raise, void** argsOut = nullptr) {
  // got stays 0 if nothing is caught. In that case Enable returns the body's 0 and the check for 1
  // below fails.
  SignalId got = 0;
  void* gotArgs = nullptr;
  Word r = Enable(
      [&] {
        raise();
        return Word(0);
      },
      [&](CatchAnswer* a, SignalId s, void*, void* args) {
        // Returning without an answer lets Unwind and Uncaught pass on, so got keeps the signal
        // the raise itself produced rather than a follow-up signal.
        if (s == KR_Unwind || s == KR_Uncaught) return;
        got = s;
        gotArgs = args;
        a->code = kCatchExit;
        a->value = 1;
      });
  EXPECT_EQ(r, 1u);
  if (argsOut) *argsOut = gotArgs;
  return got;
}

// Each fault entry point must raise its own slot's identity, pass a null argument pointer, and add
// exactly one to the error counter.
TEST(SignalRaises, FaultEntryPointsRaiseTheirIdentityWithoutArguments) {
  namespace R = RuntimeError;
  struct {
    const char* name;
    void (*raise)();
    Word slot;
  } const cases[] = {
      {"unnamed", [] { KR_RaiseUnnamedError(); }, R::UnnamedError.index},
      {"arithmetic", [] { KR_RaiseArithmeticFault(); }, R::ArithmeticFault.index},
      {"bounds", [] { KR_RaiseBoundsFault(); }, R::BoundsFault.index},
      {"abstraction", [] { KR_RaiseAbstractionFault(); }, R::AbstractionFault.index},
  };
  for (const auto& c : cases) {
    auto before = GetSignalStatistics();
    // args starts as a non-null value, so the null check only passes if the catch overwrote it.
    void* args = reinterpret_cast<void*>(1);
    EXPECT_EQ(Caught(c.raise, &args), R::StaticId(c.slot)) << c.name;
    EXPECT_EQ(args, nullptr) << c.name;
    EXPECT_EQ(GetSignalStatistics().errors - before.errors, 1u) << c.name;
  }
}

// KR_RaiseError hands the caller's argument pointer to the catch as it is, with no copy.
TEST(SignalRaises, ErrorArgumentsReachTheCatch) {
  Word args[3] = {1, 2, 3};
  void* got = nullptr;
  EXPECT_EQ(Caught([&] { KR_RaiseError(SigC(), args); }, &got), SigC());
  EXPECT_EQ(got, args);
}

// The body never returns on its own. The catch answers A with resume, but an error cannot resume
// at its raise point, so ErrorResumed is raised instead. The same catch then exits with 3.
TEST(SignalRaises, ResumedErrorBecomesErrorResumed) {
  std::vector<std::string> log;
  Word r = Enable(
      [&]() -> Word { KR_RaiseError(SigA(), nullptr); },
      [&](CatchAnswer* a, SignalId s, void*, void*) {
        log.push_back(Name(s));
        if (s == SigA()) a->code = kCatchResume;
        if (s == Id(RuntimeError::ErrorResumed)) {
          a->code = kCatchExit;
          a->value = 3;
        }
      });
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"A", "ErrorResumed"}));
}

// ---- uncaught signals ----------------------------------------------------------------------

TEST(SignalUncaught, SignalWithNoCatchCallsTheHandlerAndReturns) {
  // With no catch on the chain, KR_RaiseSignal calls the registered handler once and then returns
  // to its caller. Re-registering the old handler gives back the recording one, which restores the
  // state for later tests.
  uncaughtCalls.clear();
  const ProcDescriptor* old = RegisterUncaughtSignalHandler(kRecordingHandler);
  // The results start at 5 and 6 so the checks show the uncaught path leaves them untouched.
  Word res[2] = {5, 6};
  Word args[1] = {9};
  KR_RaiseSignal(SigA(), res, args);
  EXPECT_EQ(res[0], 5u);
  EXPECT_EQ(res[1], 6u);
  ASSERT_EQ(uncaughtCalls.size(), 1u);
  EXPECT_EQ(uncaughtCalls[0].args, reinterpret_cast<Word>(args));
  EXPECT_EQ(uncaughtCalls[0].signal, SigA());
  EXPECT_EQ(uncaughtCalls[0].zero, 0u);
  EXPECT_EQ(RegisterUncaughtSignalHandler(old), kRecordingHandler);
}

// Raising Uncaught itself with no catch must not call the handler, so the handler is never invoked
// for its own signal.
TEST(SignalUncaught, RaisingUncaughtItselfDoesNotCallTheHandler) {
  uncaughtCalls.clear();
  const ProcDescriptor* old = RegisterUncaughtSignalHandler(kRecordingHandler);
  RuntimeError::UncaughtArgs u{SigA(), nullptr};
  KR_RaiseSignal(KR_Uncaught, nullptr, &u);
  EXPECT_TRUE(uncaughtCalls.empty());
  RegisterUncaughtSignalHandler(old);
}

// The catch does not answer B, so B's search ends unanswered and Uncaught is raised with arguments
// naming B. The catch resumes Uncaught, yet the handler is still called once before the raise
// returns and the body logs "back".
TEST(SignalUncaught, HandlerStillRunsWhenACatchResumesUncaught) {
  uncaughtCalls.clear();
  const ProcDescriptor* old = RegisterUncaughtSignalHandler(kRecordingHandler);
  std::vector<std::string> log;
  Enable(
      [&] {
        KR_RaiseSignal(SigB(), nullptr, nullptr);
        log.push_back("back");
        return Word(0);
      },
      [&](CatchAnswer* a, SignalId s, void*, void* args) {
        log.push_back(Name(s));
        if (s == KR_Uncaught) {
          EXPECT_EQ(static_cast<RuntimeError::UncaughtArgs*>(args)->signal, SigB());
          a->code = kCatchResume;
        }
      });
  EXPECT_EQ(log, (std::vector<std::string>{"B", "Uncaught", "back"}));
  ASSERT_EQ(uncaughtCalls.size(), 1u);
  EXPECT_EQ(uncaughtCalls[0].signal, SigB());
  RegisterUncaughtSignalHandler(old);
}

TEST(SignalUncaught, SlotIdentitiesSeventeenAndEighteenAreCaughtAsOne) {
  // A catch written against slot 18 takes the Uncaught raised by the search.
  std::vector<std::string> log;
  // The catch exits with 2 only for Uncaught2's identity, so a result of 2 shows it matched the
  // Uncaught raised when A found no taker.
  Word r = Enable(
      [&] {
        KR_RaiseSignal(SigA(), nullptr, nullptr);
        return Word(0);
      },
      Logging(log, "O", RuntimeError::StaticId(RuntimeError::Uncaught2), kCatchExit, 2));
  EXPECT_EQ(r, 2u);
}

TEST(SignalUncaughtDeath, UncaughtErrorWithTheInitialHandlerStopsTheWorld) {
  // The threadsafe style runs the statement in a fresh process. With the initial handler in place,
  // an uncaught error ends that process with code 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(KR_RaiseError(SigA(), nullptr), ::testing::ExitedWithCode(1), "");
}

// The recording handler returns, but an error cannot resume. The runtime exits with code 1 and
// reports that ErrorResumed was not caught, rather than searching again.
TEST(SignalUncaughtDeath, UncaughtErrorWhoseHandlerReturnsStopsInsteadOfRecursing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RegisterUncaughtSignalHandler(kRecordingHandler);
        KR_RaiseError(SigA(), nullptr);
      },
      ::testing::ExitedWithCode(1), "ErrorResumed was not caught");
}

// A negative exit value raises ArithmeticFault, as the scenario table shows. This catch exits that
// fault negatively as well, so each exit starts another search until the runtime stops with a
// nesting message.
TEST(SignalUncaughtDeath, CatchThatKeepsExitingNegativelyStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Enable(
            [] {
              KR_RaiseSignal(SigA(), nullptr, nullptr);
              return Word(0);
            },
            [](CatchAnswer* a, SignalId s, void*, void*) {
              if (s == KR_Unwind) return;
              a->code = kCatchExit;
              a->value = Word(-2);
            });
      },
      ::testing::ExitedWithCode(1), "nest more than");
}

// The spy runs for each search, so a spy that raises starts a search that calls the spy again. The
// death test below expects this to stop the process with a nesting message.
void RaisingSpy() { KR_RaiseSignal(SigC(), nullptr, nullptr); }
const ProcDescriptor* const kRaisingSpy = &tavro::ProcOf<RaisingSpy>;

TEST(SignalUncaughtDeath, SpyThatRaisesStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RegisterSignalSpy(kRaisingSpy);
        KR_RaiseSignal(SigA(), nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "nest more than");
}

// ---- statistics and the spy ---------------------------------------------------------------

std::atomic<int> spyCalls{0};
void CountingSpy() { spyCalls++; }
const ProcDescriptor* const kCountingSpy = &tavro::ProcOf<CountingSpy>;

// The first Enable raises nothing but still counts its pushes. In the second Enable, A is resumed
// and counted as a signal, and B exits and is counted as an error. Pushes made by Enable are stack
// pushes, so the collected count does not move.
TEST(SignalStatisticsTest, CountersCountPushesErrorsAndSignals) {
  auto s0 = GetSignalStatistics();
  Enable([] { return Word(0); }, [](CatchAnswer*, SignalId, void*, void*) {});
  Enable(
      []() -> Word {
        KR_RaiseSignal(SigA(), nullptr, nullptr);  // resumed
        KR_RaiseError(SigB(), nullptr);            // exits
      },
      [](CatchAnswer* a, SignalId s, void*, void*) {
        if (s == SigA()) a->code = kCatchResume;
        if (s == SigB()) {
          a->code = kCatchExit;
          a->value = 1;
        }
      });
  auto s1 = GetSignalStatistics();
  // Two catch phrases of the test plus one protective entry per catch call.
  EXPECT_EQ(s1.stackPushes - s0.stackPushes, 2u + 2u);
  EXPECT_EQ(s1.collectedPushes, s0.collectedPushes);
  EXPECT_EQ(s1.reserved, 0u);
  EXPECT_EQ(s1.errors - s0.errors, 1u);
  EXPECT_EQ(s1.signals - s0.signals, 1u);
  InformationalSignal(SigC());  // counts nothing
  auto s2 = GetSignalStatistics();
  EXPECT_EQ(s2.errors, s1.errors);
  EXPECT_EQ(s2.signals, s1.signals);
}

// A null result from the first registration shows no spy was set. The spy runs once for the
// KR_RaiseSignal search and once for the informational search, which makes 2. Registering null
// removes it, so the count stays at 2 afterwards.
TEST(SignalStatisticsTest, SpyIsCalledOncePerSearchAndRegistrationGivesThePrevious) {
  EXPECT_EQ(RegisterSignalSpy(kCountingSpy), nullptr);
  spyCalls = 0;
  Enable(
      [] {
        KR_RaiseSignal(SigA(), nullptr, nullptr);
        InformationalSignal(SigA());
        return Word(0);
      },
      [](CatchAnswer* a, SignalId, void*, void*) { a->code = kCatchResume; });
  EXPECT_EQ(spyCalls.load(), 2);
  EXPECT_EQ(RegisterSignalSpy(nullptr), kCountingSpy);
  Enable(
      [] {
        KR_RaiseSignal(SigA(), nullptr, nullptr);
        return Word(0);
      },
      [](CatchAnswer* a, SignalId, void*, void*) { a->code = kCatchResume; });
  EXPECT_EQ(spyCalls.load(), 2);
}

// ---- catch frames pushed by hand -----------------------------------------------------------

TEST(SignalHandlers, PushAllocedHandlerCatchesUntilPopped) {
  // KR_PushAllocedHandler returns 0 and makes its entry the head of the chain. In that entry, word
  // 0 points to a frame, word 1 is the handler kind, word 3 is the jump buffer and word 4 is the
  // descriptor. The frame links to the old head and carries the unwind key. Its unwinder record
  // names KR_LurmUnwinder and points back to the entry. This push is counted as collected, not
  // stack.
  Word* before = KR_GetDynamicEnvironment();
  auto s0 = GetSignalStatistics();
  std::vector<std::string> log;
  Guarded g{nullptr, Logging(log, "H", SigA(), kCatchResume)};
  // A catch descriptor as KR_Enable would build it.
  static ProcDescriptor desc{reinterpret_cast<Word>(&GuardedCatch), 1};
  int jumpBuffer = 0;
  EXPECT_EQ(KR_PushAllocedHandler(reinterpret_cast<Word>(&g), &desc, &jumpBuffer), 0u);
  Word* h = KR_GetDynamicEnvironment();
  ASSERT_NE(h, before);
  EXPECT_EQ(h[1], kHandlerKind);
  EXPECT_EQ(h[3], reinterpret_cast<Word>(&jumpBuffer));
  EXPECT_EQ(h[4], reinterpret_cast<Word>(&desc));
  Word* frame = reinterpret_cast<Word*>(h[0]);
  EXPECT_EQ(frame[0], reinterpret_cast<Word>(before));
  EXPECT_EQ(frame[1], KR_GetUnwindFrameKey());
  Word* unwinder = reinterpret_cast<Word*>(frame[2]);
  EXPECT_EQ(unwinder[0], reinterpret_cast<Word>(&KR_LurmUnwinder));
  EXPECT_EQ(unwinder[1], reinterpret_cast<Word>(h));
  EXPECT_EQ(KR_LookupInDynamicEnvironment(kHandlerKind, h), h);
  EXPECT_EQ(GetSignalStatistics().collectedPushes - s0.collectedPushes, 1u);

  // H resumes A, so the raise returns. The handler stays on the chain until KR_PopHandler restores
  // the earlier head.
  KR_RaiseSignal(SigA(), nullptr, nullptr);
  KR_PopHandler();
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
  EXPECT_EQ(log, (std::vector<std::string>{"H:A"}));
}

// An exit to a handler pushed by hand cannot return through Enable. It arrives as a KR_Restart
// exception carrying the target jump buffer and the exit value, and any restart meant for another
// buffer is rethrown. Afterwards the handler is still the head and must be popped by hand.
TEST(SignalHandlers, ExitToAnAllocedHandlerArrivesAtItsJumpBuffer) {
  Word* before = KR_GetDynamicEnvironment();
  std::vector<std::string> log;
  Guarded g{nullptr, Logging(log, "H", SigB(), kCatchExit, 4)};
  static ProcDescriptor desc{reinterpret_cast<Word>(&GuardedCatch), 1};
  int jumpBuffer = 0;
  KR_PushAllocedHandler(reinterpret_cast<Word>(&g), &desc, &jumpBuffer);
  Word* h = KR_GetDynamicEnvironment();
  Word value = 0;
  try {
    Enable([]() -> Word { KR_RaiseError(SigB(), nullptr); }, Logging(log, "I"));
  } catch (KR_Restart& r) {
    if (r.jumpBuffer != &jumpBuffer) throw;
    value = r.value;
  }
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(KR_GetDynamicEnvironment(), h);
  KR_PopHandler();
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
  EXPECT_EQ(log, (std::vector<std::string>{"I:B", "H:B", "I:Unwind"}));
}

// KR_SetupPushHandler builds the entry in storage the caller supplies. It writes words 0, 1, 5 and
// 6 of the handler, puts 99 in word 5, and fills all four frame words, linking the frame to the
// old head.
TEST(SignalHandlers, SetupPushHandlerLinksCallerRecords) {
  Word* before = KR_GetDynamicEnvironment();
  Word handler[7], frame[4], unwinder[2];
  handler[2] = 0xABCD;
  int jumpBuffer;
  static ProcDescriptor desc{reinterpret_cast<Word>(&GuardedCatch), 1};
  KR_SetupPushHandler(99, &desc, handler, frame, unwinder, &jumpBuffer);
  EXPECT_EQ(KR_GetDynamicEnvironment(), handler);
  EXPECT_EQ(handler[0], reinterpret_cast<Word>(frame));
  EXPECT_EQ(handler[1], kHandlerKind);
  EXPECT_EQ(handler[2], 0xABCDu);  // never written
  EXPECT_EQ(handler[5], 99u);
  EXPECT_EQ(handler[6], 0u);
  EXPECT_EQ(frame[0], reinterpret_cast<Word>(before));
  EXPECT_EQ(frame[1], KR_GetUnwindFrameKey());
  EXPECT_EQ(frame[2], reinterpret_cast<Word>(unwinder));
  EXPECT_EQ(frame[3], 0u);
  KR_PopHandler();
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
}

// The unwind key must differ from the handler kind and from the next word up, as checked here.
TEST(SignalHandlers, UnwindFrameKeyDiffersFromTheHandlerKind) {
  EXPECT_EQ(KR_GetUnwindFrameKey(), KR_UnwindFrameKey);
  EXPECT_NE(KR_UnwindFrameKey, kHandlerKind);
  EXPECT_NE(KR_UnwindFrameKey, kHandlerKind + 1);
}

// KR_PopHandler needs a head entry of handler kind whose frame carries the unwind key. A wrong
// kind or a wrong key raises UnnamedError instead. The exit from Caught's catch then restores the
// head that was current before the bad entry was installed.
TEST(SignalHandlers, PopHandlerWithoutAMatchingFrameRaisesUnnamedError) {
  struct {
    const char* name;
    Word kind;
    bool goodFrameKey;
  } const cases[] = {
      {"not a handler", 0x1234, true},
      {"handler over a bad frame", kHandlerKind, false},
  };
  for (const auto& c : cases) {
    Word* before = KR_GetDynamicEnvironment();
    SignalId got = Caught([&] {
      Word* e = KR_GetDynamicEnvironment();
      // The fake frame links back to the real head e, so the chain beyond it stays intact.
      Word frame[4] = {reinterpret_cast<Word>(e), c.goodFrameKey ? KR_UnwindFrameKey : 7, 0, 0};
      Word entry[7] = {reinterpret_cast<Word>(frame), c.kind, 0, 0, 0, 0, 0};
      KR_SetDynamicEnvironment(entry);
      KR_PopHandler();
    });
    EXPECT_EQ(got, Id(RuntimeError::UnnamedError)) << c.name;
    EXPECT_EQ(KR_GetDynamicEnvironment(), before) << c.name;
  }
}

// The inner body returns with a handler it pushed still on the chain. The signal that follows is
// logged as NIL and reaches only the outer catch, which exits with 6. That exit resets the head to
// where it was before the outer Enable.
TEST(SignalHandlers, EnableRaisesNilErrorWhenTheBodyLeavesTheEnvironmentChanged) {
  Word* before = KR_GetDynamicEnvironment();
  static ProcDescriptor desc{reinterpret_cast<Word>(&GuardedCatch), 1};
  Guarded g{nullptr, [](CatchAnswer*, SignalId, void*, void*) {}};
  std::vector<std::string> log;
  Word r = Enable(
      [&] {
        return Enable(
            [&] {
              int jb;
              KR_PushAllocedHandler(reinterpret_cast<Word>(&g), &desc, &jb);  // never popped
              return Word(0);
            },
            Logging(log, "I"));
      },
      Logging(log, "O", 0, kCatchExit, 6));
  EXPECT_EQ(r, 6u);
  EXPECT_EQ(log, (std::vector<std::string>{"O:NIL"}));
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
}

// Asks the kernel to unwind to an entry that is not on the chain.
void UnwindToAStranger() {
  // The stranger entry is never linked into the chain. The catch exits with 4 if any Unwind is
  // delivered, and the function exits with 3 if KR_UnwindTo returns, so only the runtime's own
  // stop gives the expected code 1.
  Word stranger[7] = {0, kHandlerKind, 0, 0, 0, 0, 0};
  Enable(
      [&] {
        KR_UnwindTo(stranger);
        return Word(0);
      },
      [](CatchAnswer*, SignalId s, void*, void*) {
        if (s == KR_Unwind) std::_Exit(4);  // nothing may be unwound
      });
  std::_Exit(3);
}

TEST(SignalHandlersDeath, UnwindToAnEntryOutsideTheEnvironmentStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UnwindToAStranger(), ::testing::ExitedWithCode(1),
              "not in the dynamic environment");
}

// The lookup follows word 0 from the given entry and returns the first entry whose word 1 equals
// the kind. For example, kind 3 from b skips b, whose kind is 2, and finds c. A null start or no
// match gives null.
TEST(SignalHandlers, LookupFindsTheFirstEntryOfAKind) {
  Word c[2] = {0, 3};
  Word b[2] = {reinterpret_cast<Word>(c), 2};
  Word a[2] = {reinterpret_cast<Word>(b), 3};
  EXPECT_EQ(KR_LookupInDynamicEnvironment(3, a), a);
  EXPECT_EQ(KR_LookupInDynamicEnvironment(2, a), b);
  EXPECT_EQ(KR_LookupInDynamicEnvironment(3, b), c);
  EXPECT_EQ(KR_LookupInDynamicEnvironment(4, a), nullptr);
  EXPECT_EQ(KR_LookupInDynamicEnvironment(3, nullptr), nullptr);
}

// ---- monitors and processes -----------------------------------------------------------------

TEST(SignalMonitors, ExitLeavesTheMonitorOfAMonitoredBodyFree) {
  // monitored enters the lock, runs inside under a catch that exits the lock on Unwind, and exits
  // the lock itself when the body returns. Either way the lock is released exactly once.
  static MonitorLock lock{};
  auto monitored = [](const std::function<void()>& inside) {
    KR_MonitorEntry(&lock);
    Guarded g{[&] {
                inside();
                return Word(0);
              },
              [](CatchAnswer*, SignalId s, void*, void*) {
                if (s == KR_Unwind) KR_MonitorExit(&lock);
              }};
    KR_Enable(reinterpret_cast<Word>(&GuardedBody), reinterpret_cast<Word>(&GuardedCatch),
              reinterpret_cast<Word>(&g));
    KR_MonitorExit(&lock);
  };
  Word r = Enable(
      [&] {
        monitored([] { KR_RaiseError(SigA(), nullptr); });
        return Word(0);
      },
      [](CatchAnswer* a, SignalId s, void*, void*) {
        if (s == SigA()) {
          a->code = kCatchExit;
          a->value = 1;
        }
      });
  // A's error exits to the outer catch, which unwinds through the monitored catch. The lock then
  // compares bytewise equal to a zero-initialized lock.
  EXPECT_EQ(r, 1u);
  const MonitorLock zero{};
  EXPECT_EQ(std::memcmp(&lock, &zero, sizeof lock), 0) << "lock still held";
  // Another thread can take it.
  std::thread t([] {
    KR_MonitorEntry(&lock);
    KR_MonitorExit(&lock);
  });
  t.join();
  // The normal path must also pair one entry with one exit and leave the lock zeroed.
  monitored([] {});  // and the normal path still pairs entry and exit
  EXPECT_EQ(std::memcmp(&lock, &zero, sizeof lock), 0);
}

TEST(SignalProcesses, RaiseInAnotherThreadDoesNotSeeThisThreadsCatches) {
  // Catches are looked up per thread. The raise in t finds only T's catch, which exits with 3, and
  // Main's catch is never called.
  std::vector<std::string> log;
  std::atomic<Word> otherResult{0};
  std::vector<std::string> otherLog;
  Enable(
      [&] {
        std::thread t([&] {
          otherResult = Enable(
              [] {
                KR_RaiseSignal(SigA(), nullptr, nullptr);
                return Word(0);
              },
              Logging(otherLog, "T", SigA(), kCatchExit, 3));
        });
        t.join();
        return Word(0);
      },
      Logging(log, "Main", SigA(), kCatchExit, 1));
  EXPECT_EQ(otherResult.load(), 3u);
  EXPECT_EQ(otherLog, (std::vector<std::string>{"T:A"}));
  EXPECT_TRUE(log.empty());
}

TEST(SignalProcesses, EachThreadStartsWithAnEmptyEnvironment) {
  // seen starts as non-null, so a null result shows that a new thread's chain is empty even while
  // the main thread is inside Enable.
  Word* seen = reinterpret_cast<Word*>(1);
  Enable(
      [&] {
        std::thread t([&] { seen = KR_GetDynamicEnvironment(); });
        t.join();
        return Word(0);
      },
      [](CatchAnswer*, SignalId, void*, void*) {});
  EXPECT_EQ(seen, nullptr);
}

}  // namespace
