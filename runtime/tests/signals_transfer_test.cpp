// The transfer of an exit to its catch's frame: C++ destructors of the frames it crosses
// run, nothing on the way may stop it, other C++ exceptions still pass KR_Enable frames,
// and catches in many processes at once neither meet nor lose counts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/kernel/tests/kernel_test_util.h"
#include "runtime/monitor.h"
#include "runtime/tests/signals_test_util.h"

using namespace sigtest;
using namespace tavro;

namespace {

using Log = std::vector<std::string>;

struct Tracer {
  Log& log;
  std::string name;
  ~Tracer() { log.push_back("~" + name); }
};

// A plain C++ frame between two catch phrases, with a destructor of its own.
[[gnu::noinline]] Word PlainFrame(Log& log, const std::string& name, const BodyFn& inner) {
  Tracer t{log, name};
  std::vector<std::string> owned(3, name);  // storage the frame owns and must free
  Word r = inner();
  log.push_back("not reached " + owned[0]);
  return r;
}

CatchFn ExitOn(SignalId take, Word value, Log* log = nullptr, const char* name = "") {
  return [=](CatchAnswer* a, SignalId s, void*, void*) {
    if (log != nullptr) log->push_back(std::string(name) + ":" + Name(s));
    if (s == take) {
      a->code = kCatchExit;
      a->value = value;
    }
  };
}

TEST(SignalTransfer, DestructorsBetweenRaiseAndTargetRunInnermostFirstAfterEveryUnwind) {
  Log log;
  Word* before = KR_GetDynamicEnvironment();
  Word r = Enable(
      [&] {
        Tracer outerBody{log, "outer body"};
        return PlainFrame(log, "plain 1", [&] {
          return Enable(
              [&] {
                return PlainFrame(log, "plain 2", [&]() -> Word {
                  Tracer raiser{log, "raiser"};
                  KR_RaiseError(SigA(), nullptr);
                });
              },
              Logging(log, "I"));
        });
      },
      ExitOn(SigA(), 6, &log, "O"));
  log.push_back("r=" + std::to_string(r));
  EXPECT_EQ(log, (Log{"I:A", "O:A", "I:Unwind", "~raiser", "~plain 2", "~plain 1",
                      "~outer body", "r=6"}));
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
}

// While the transfer passes, a destructor runs a catch phrase of its own whose body raises
// and exits: that inner exit lands inside the destructor (the catches the outer exit has
// unwound are no longer asked), and the outer one then goes on to its own target with its
// own value.
TEST(SignalTransfer, ExitInsideADestructorTheTransferRunsLandsThereAndTheOuterGoesOn) {
  Log log;
  struct Nested {
    Log& log;
    ~Nested() {
      Word inner = Enable(
          [this]() -> Word {
            Tracer t{log, "inside destructor"};
            KR_RaiseError(SigB(), nullptr);
          },
          ExitOn(SigB(), 9));
      log.push_back("inner exit " + std::to_string(inner));
    }
  };
  Word r = Enable(
      [&] {
        return Enable(
            [&]() -> Word {
              Nested n{log};
              KR_RaiseError(SigA(), nullptr);
            },
            Logging(log, "I"));
      },
      ExitOn(SigA(), 4));
  log.push_back("r=" + std::to_string(r));
  EXPECT_EQ(log, (Log{"I:A", "I:Unwind", "~inside destructor", "inner exit 9", "r=4"}));
  EXPECT_EQ(KR_GetDynamicEnvironment(), nullptr);
}

// Code that must see everything leave (a catch (...) that rethrows) does not stop an exit.
TEST(SignalTransfer, CatchAllThatRethrowsLetsTheExitPass) {
  Log log;
  Word r = Enable(
      [&] {
        try {
          Enable([]() -> Word { KR_RaiseError(SigA(), nullptr); }, Logging(log, "I"));
        } catch (...) {
          log.push_back("seen");
          throw;
        }
        return Word(0);
      },
      ExitOn(SigA(), 2));
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(log, (Log{"I:A", "I:Unwind", "seen"}));
}

TEST(SignalTransferDeath, CatchAllThatSwallowsAnExitStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Enable(
            [] {
              try {
                KR_RaiseError(SigA(), nullptr);
              } catch (...) {
              }
              return Word(0);
            },
            ExitOn(SigA(), 1));
      },
      ::testing::ExitedWithCode(1), "swallowed");
}

// A C++ exception of another kind passes KR_Enable frames; each puts the environment back
// as it found it, and searches it leaves are forgotten.
TEST(SignalTransfer, OtherExceptionsPassKREnableAndRestoreTheEnvironment) {
  struct Oops {};
  Word* before = KR_GetDynamicEnvironment();
  Log log;
  bool caught = false;
  try {
    Enable(
        [&] {
          return Enable(
              [&]() -> Word {
                KR_RaiseSignal(SigA(), nullptr, nullptr);  // its catch throws from the search
                return 0;
              },
              [&](CatchAnswer*, SignalId s, void*, void*) {
                log.push_back("I:" + Name(s));
                if (s == SigA()) throw Oops{};
              });
        },
        Logging(log, "O"));
  } catch (const Oops&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
  EXPECT_EQ(log, (Log{"I:A"}));  // nothing is unwound by the C++ exception
  // The process's search chain is clean: signals can nest to the full depth again.
  int depth = 0;
  std::function<void()> nest = [&] {
    if (++depth < kMaxSignalNesting)
      Enable(
          [] {
            KR_RaiseSignal(SigB(), nullptr, nullptr);
            return Word(0);
          },
          [&](CatchAnswer* a, SignalId s, void*, void*) {
            if (s != SigB()) return;
            nest();
            a->code = kCatchResume;
          });
  };
  nest();
  EXPECT_EQ(depth, kMaxSignalNesting);
}

// An exit to a jump buffer that is not a KR_Enable frame's reaches its owner as KR_Restart;
// the KR_Enable frames it passes leave the environment where the exit put it, at the exiting
// entry, not at an entry the exit has unwound.
TEST(SignalTransfer, ExitToAnAllocedHandlerLeavesTheEnvironmentAtIt) {
  Word* before = KR_GetDynamicEnvironment();
  Log log;
  static ProcDescriptor desc{W(&GuardedCatch), 1};
  sigtest::Guarded outer{nullptr, ExitOn(SigA(), 3)}, inner{nullptr, Logging(log, "I")};
  int outerBuffer = 0, innerBuffer = 0;
  KR_PushAllocedHandler(W(&outer), &desc, &outerBuffer);
  Word* h = KR_GetDynamicEnvironment();
  KR_PushAllocedHandler(W(&inner), &desc, &innerBuffer);  // still pushed when the exit passes
  Word value = 0;
  try {
    Enable([]() -> Word { KR_RaiseError(SigA(), nullptr); }, Logging(log, "E"));
  } catch (KR_Restart& r) {
    if (r.jumpBuffer != &outerBuffer) throw;
    value = r.value;
  }
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(KR_GetDynamicEnvironment(), h);
  EXPECT_EQ(log, (Log{"E:A", "I:A", "E:Unwind", "I:Unwind"}));
  KR_PopHandler();
  EXPECT_EQ(KR_GetDynamicEnvironment(), before);
}

// Exits out of nested searches (a catch of A raises B, whose catch exits past both) leave
// the process's nesting as it was: far more of them than the nesting limit stop nothing.
TEST(SignalTransfer, ExitsOutOfNestedSearchesDoNotAccumulateNesting) {
  for (int i = 0; i < 3 * kMaxSignalNesting; i++) {
    Word r = Enable(
        [] {
          return Enable(
              [] {
                KR_RaiseSignal(SigA(), nullptr, nullptr);
                return Word(0);
              },
              [](CatchAnswer*, SignalId s, void*, void*) {
                if (s == SigA()) KR_RaiseError(SigB(), nullptr);
              });
        },
        ExitOn(SigB(), 5));
    ASSERT_EQ(r, 5u) << i;
  }
  // An exit to a catch established inside a running catch leaves that search running.
  Word r = Enable(
      [] {
        KR_RaiseSignal(SigA(), nullptr, nullptr);
        return Word(0);
      },
      [](CatchAnswer* a, SignalId s, void*, void*) {
        if (s != SigA()) return;
        for (int i = 0; i < 3 * kMaxSignalNesting; i++)
          Enable([]() -> Word { KR_RaiseError(SigB(), nullptr); }, ExitOn(SigB(), 1));
        a->code = kCatchResume;
      });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(KR_GetDynamicEnvironment(), nullptr);
}

// ---- many processes at once --------------------------------------------------------------

MonitorLock gSharedLock;
Word gSharedCount;

// One process's share: rounds of three nested catch phrases (the innermost body raises and
// the outermost exits with a value of the round's, the inner two clean up on UNWIND, a
// destructor runs between), a SIGNAL resumed with a result, and a monitored increment of a
// shared word, one round in four leaving its monitor by an exit. Gives the mismatches.
Word Workload(Word who, int rounds) {
  Word bad = 0;
  for (int i = 0; i < rounds; i++) {
    int unwinds = 0, destructed = 0;
    struct Count {
      int& n;
      ~Count() { n++; }
    };
    auto onUnwind = [&](CatchAnswer*, SignalId s, void*, void*) {
      if (s == KR_Unwind) unwinds++;
    };
    const Word want = Word(i % 7) + 1;
    Word r = Enable(
        [&] {
          return Enable(
              [&] {
                Count c{destructed};
                return Enable([&]() -> Word { KR_RaiseError(SigA(), &who); }, onUnwind);
              },
              onUnwind);
        },
        [&](CatchAnswer* a, SignalId s, void*, void* args) {
          if (s == SigA() && *static_cast<Word*>(args) == who) {
            a->code = kCatchExit;
            a->value = want;
          }
        });
    bad += (r != want) + (unwinds != 2) + (destructed != 1);

    Word result = 0;
    Enable(
        [&] {
          KR_RaiseSignal(SigB(), &result, nullptr);
          return Word(0);
        },
        [&](CatchAnswer* a, SignalId s, void* results, void*) {
          if (s != SigB()) return;
          *static_cast<Word*>(results) = who * 1000 + Word(i);
          a->code = kCatchResume;
        });
    bad += result != who * 1000 + Word(i);

    const bool leave = i % 4 == 0;
    Word m = Enable(
        [&] {
          WithMonitor(&gSharedLock, [&] {
            gSharedCount++;
            if (leave) KR_RaiseError(SigC(), nullptr);
          });
          return Word(0);
        },
        ExitOn(SigC(), 3));
    bad += m != (leave ? 3u : 0u);
    bad += KR_GetDynamicEnvironment() != nullptr;
  }
  return bad;
}

SignalStatistics::Statistics Delta(const SignalStatistics::Statistics& a,
                                   const SignalStatistics::Statistics& b) {
  return {b.collectedPushes - a.collectedPushes, b.stackPushes - a.stackPushes, 0,
          b.errors - a.errors, b.signals - a.signals};
}

TEST(SignalConcurrency, CatchesInEightProcessesAtOnceNeitherMeetNorLoseCounts) {
  constexpr int kProcesses = 8, kRounds = 3000;
  // What one process's share counts, run alone in a process of its own.
  auto s0 = GetSignalStatistics();
  std::function<Word()> alone = [] { return Workload(99, kRounds); };
  ASSERT_EQ(kernel_test::Join(kernel_test::Spawn(&alone)), 0u);
  const auto one = Delta(s0, GetSignalStatistics());
  ASSERT_GT(one.stackPushes, Word(6 * kRounds));

  gSharedCount = 0;
  std::atomic<int> ready{0};
  std::vector<std::function<Word()>> bodies;
  for (int k = 0; k < kProcesses; k++)
    bodies.push_back([k, &ready] {
      ready++;
      while (ready.load() < kProcesses) {
      }
      return Workload(Word(k + 1), kRounds);
    });
  auto s1 = GetSignalStatistics();
  std::vector<ProcessId> ps;
  for (auto& b : bodies) ps.push_back(kernel_test::Spawn(&b));
  for (int k = 0; k < kProcesses; k++) EXPECT_EQ(kernel_test::Join(ps[k]), 0u) << "process " << k;
  const auto all = Delta(s1, GetSignalStatistics());

  EXPECT_EQ(gSharedCount, Word(kProcesses * kRounds));
  const MonitorLock zero{};
  EXPECT_EQ(std::memcmp(&gSharedLock, &zero, sizeof zero), 0) << "lock left held";
  // Each process counts only its own catches and raises, so none is lost.
  EXPECT_EQ(all.stackPushes, kProcesses * one.stackPushes);
  EXPECT_EQ(all.errors, kProcesses * one.errors);
  EXPECT_EQ(all.signals, kProcesses * one.signals);
  EXPECT_EQ(all.collectedPushes, 0u);
}

}  // namespace
