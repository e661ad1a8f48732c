// Contract tests of ProcessProps, CommanderSys and BasicTime.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/outside/tests/outside_test_util.h"
#include "tests/test_seed.h"

namespace outsidetest {
namespace {

using basetest::MakeProc;

// Props and Sys look up the interface records in the started world on every call rather than
// caching them.
InterfaceRecord* Props() { return Started().props; }
InterfaceRecord* Sys() { return Started().sys; }

// Interns the whole of name as an atom, so a key put by Pairs and a key looked up by Prop resolve
// to the same atom.
ATOM AtomOf(const char* name) {
  return Atom::MakeAtom(Started().atom, R(name), 0, int32_t(std::strlen(name)));
}
// Starts from an empty list and puts each pair on it in turn; the keys in each call are distinct,
// so their order does not affect lookups.
LIST Pairs(std::initializer_list<std::pair<const char*, const char*>> kv) {
  LIST l = nullptr;
  for (auto [k, v] : kv) l = Atom::PutPropOnList(Started().atom, l, W(AtomOf(k)), W(R(v)));
  return l;
}
// Gives "NIL" when GetProperty answers 0, so three lookups join into strings such as "12NIL" that
// show which keys are absent.
std::string Prop(const char* key) {
  Word v = ProcessProps::GetProperty(Props(), W(AtomOf(key)));
  return v == 0 ? "NIL" : S(As<ROPE>(v));
}

// ---- ProcessProps ------------------------------------------------------------------------------

TEST(ProcessProps, PairsAreInForceForTheCallOnly) {
  // Outside any WithProperties call, no list is in force.
  EXPECT_EQ(ProcessProps::PropertyList(Props()), nullptr);
  LIST outer = Pairs({{"a", "1"}, {"b", "2"}});
  std::vector<std::string> seen;
  // Inner runs inside middle's level: a and c come from its own pairs (9, 3), and b is inherited
  // from outer (2), giving "923".
  auto inner = MakeProc<0>([&] {
    seen.push_back(Prop("a") + Prop("b") + Prop("c"));
    return Word(0);
  });
  auto middle = MakeProc<0>([&] {
    seen.push_back(Prop("a") + Prop("b") + Prop("c"));
    // Once this call returns, middle's lookups give "12NIL" again, because the inner pairs were in
    // force only for the call.
    ProcessProps::WithProperties(Props(), Pairs({{"a", "9"}, {"c", "3"}}), inner.proc());
    seen.push_back(Prop("a") + Prop("b") + Prop("c"));
    // A pair appended at the end of the list in force belongs to the outermost level.
    List::PutAssoc(Started().list, W(AtomOf("d")), W(R("4")), ProcessProps::PropertyList(Props()));
    return Word(0);
  });
  ProcessProps::WithProperties(Props(), outer, middle.proc());
  // The three views: middle before the inner call, inner itself, and middle after it.
  EXPECT_EQ(seen, (std::vector<std::string>{"12NIL", "923", "12NIL"}));
  EXPECT_EQ(ProcessProps::PropertyList(Props()), nullptr);
  EXPECT_EQ(List::Length(Started().list, outer), 2);  // the caller's list is not changed
}

// An error raised under an inner WithProperties and caught in the outer level must restore the
// outer list, not leave the inner one or none.
TEST(ProcessProps, PreviousListIsBackAfterAnUnwind) {
  std::string during;
  auto outer = MakeProc<0>([&] {
    auto raising = MakeProc<0>([&]() -> Word {
      during = Prop("a");
      // KR_RaiseError does not return, so the lambda needs no return statement.
      KR_RaiseError(UnnamedError(), nullptr);
    });
    auto c = Catching(UnnamedError(), [&] {
      ProcessProps::WithProperties(Props(), Pairs({{"a", "inner"}}), raising.proc());
    });
    EXPECT_TRUE(c.raised);
    // The unwind went through the inner WithProperties, and the outer pair is back in force.
    EXPECT_EQ(Prop("a"), "outer");
    return Word(0);
  });
  ProcessProps::WithProperties(Props(), Pairs({{"a", "outer"}}), outer.proc());
  EXPECT_EQ(during, "inner");
  // Both levels are undone once the outermost call has returned.
  EXPECT_EQ(ProcessProps::PropertyList(Props()), nullptr);
}

// An exit to a catch further out, with another catch phrase between it and the call.
TEST(ProcessProps, AnExitPastAnotherCatchLeavesTheRightEnvironment) {
  auto raising = MakeProc<0>([&]() -> Word { KR_RaiseError(UnnamedError(), nullptr); });
  auto c = Catching(UnnamedError(), [&] {
    // The Aborted catch does not match UnnamedError, so the unwind passes through it and through
    // WithProperties to reach the outer catch.
    Catching(Aborted(), [&] {
      ProcessProps::WithProperties(Props(), Pairs({{"a", "inner"}}), raising.proc());
    });
  });
  EXPECT_TRUE(c.raised);
  // The list is empty again even though the unwind skipped an intervening catch.
  EXPECT_EQ(ProcessProps::PropertyList(Props()), nullptr);
  // The environment is whole again: a catch still works.
  EXPECT_TRUE(Catching(UnnamedError(), [] { KR_RaiseError(UnnamedError(), nullptr); }).raised);
}

// A process started inside a WithProperties call does not see the caller's "k"; each process
// starts with an empty list.
TEST(ProcessProps, EachProcessHasItsOwn) {
  auto body = MakeProc<0>([&] {
    // Runs the body in two processes, with k set to 0 and to 1.
    basetest::InProcesses(2, [&](int k) {
      EXPECT_EQ(ProcessProps::PropertyList(Props()), nullptr);
      auto check = MakeProc<0>([&] {
        EXPECT_EQ(Prop("k"), std::to_string(k));
        return Word(0);
      });
      // Each process binds its own value of k, and check must see only that one.
      ProcessProps::WithProperties(Props(), Pairs({{"k", k == 0 ? "0" : "1"}}), check.proc());
    });
    return Word(0);
  });
  ProcessProps::WithProperties(Props(), Pairs({{"k", "main"}}), body.proc());
}

// ---- CommanderSys -----------------------------------------------------------------------------

TEST(CommanderSys, GetEnvIsLive) {
  // GetEnv reads the environment when it is called: an unset name gives nullptr, while a name set
  // to "" gives an empty rope.
  unsetenv("OUTSIDE_TEST_VAR");
  EXPECT_EQ(CommanderSys::GetEnv(Sys(), R("OUTSIDE_TEST_VAR")), nullptr);
  setenv("OUTSIDE_TEST_VAR", "value 1", 1);
  EXPECT_EQ(S(CommanderSys::GetEnv(Sys(), R("OUTSIDE_TEST_VAR"))), "value 1");
  setenv("OUTSIDE_TEST_VAR", "", 1);
  EXPECT_EQ(S(CommanderSys::GetEnv(Sys(), R("OUTSIDE_TEST_VAR"))), "");
  // A name containing '=' and a null name both give nullptr.
  EXPECT_EQ(CommanderSys::GetEnv(Sys(), R("OUTSIDE_TEST_VAR=")), nullptr);
  EXPECT_EQ(CommanderSys::GetEnv(Sys(), nullptr), nullptr);
}

// A Stamp is whole seconds in time plus a microsecond part below one second, so elapsed adds the
// two differences.
TEST(CommanderSys, TimeStampsAndPulses) {
  World& w = Started();
  CommanderSys::Stamp a{}, b{};
  CommanderSys::TimeStamp(Sys(), &a);
  // The pulse readings are taken between the two stamps, so pulse time cannot exceed stamp time by
  // more than the 1 ms slack allowed below.
  uint32_t p0 = BasicTime::ClockPulses(w.time);
  usleep(20000);
  uint32_t p1 = BasicTime::ClockPulses(w.time);
  CommanderSys::TimeStamp(Sys(), &b);
  EXPECT_LT(a.microseconds, 1000000u);
  double elapsed = BasicTime::SecondsBetween(w.time, a.time, b.time) +
                   (double(b.microseconds) - double(a.microseconds)) / 1e6;
  // The sleep is 20 ms; the 1 ms margin allows for a coarse clock.
  EXPECT_GE(elapsed, 0.019);
  EXPECT_LT(elapsed, 5.0);
  // Unsigned subtraction gives the right count even if the counter wrapped between the readings.
  uint32_t us = BasicTime::PulsesToMicroseconds(w.time, p1 - p0);
  EXPECT_GE(us, 19000u);
  EXPECT_LE(us, elapsed * 1e6 + 1000);  // the stamps were taken around the readings
  EXPECT_NEAR(BasicTime::PulsesToSecs(w.time, p1 - p0), us / 1e6, 1e-6);
  EXPECT_LE(a.time, BasicTime::CurrentTime(w.time));
  // The result is the second time minus the first: 4 - 10 = -6.
  EXPECT_EQ(BasicTime::SecondsBetween(w.time, 10, 4), -6);
  // A gap of 2^40 seconds does not fit, so the result saturates at INT32_MAX.
  EXPECT_EQ(BasicTime::SecondsBetween(w.time, 0, Word(1) << 40), INT32_MAX);
}

// A pulse is ten microseconds: the microseconds are exact while they fit a CARD and saturate
// beyond; the seconds are the REAL nearest the exact quotient, checked on the pulses around
// the CARD's limit of microseconds, around the counter's wrap and at random.
TEST(BasicTime, PulseConversions) {
  // One pulse is 10 microseconds, so p pulses are p * 10 microseconds and p / 100000 seconds.
  World& w = Started();
  const uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE("TAVRO_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // 429496729 * 10 = 4294967290 fits in 32 bits, but 429496730 * 10 = 4294967300 does not, so
  // these values straddle the saturation point.
  std::vector<uint32_t> pulses = {0,          1,          2,          99999,     100000,
                                  100001,     429496728,  429496729,  429496730, 429496731,
                                  1000000000, 4294967294, 4294967295};
  // Shifting by a random amount spreads the random pulse counts over every magnitude.
  for (int i = 0; i < 20000; i++) pulses.push_back(uint32_t(rng()) >> (rng() % 32));
  for (uint32_t p : pulses) {
    EXPECT_EQ(BasicTime::PulsesToMicroseconds(w.time, p),
              std::min<uint64_t>(uint64_t(p) * 10, UINT32_MAX))
        << p;
    // f * 100000 - p is exact in long double (a REAL's 24 bits times 17 bits).
    const float f = BasicTime::PulsesToSecs(w.time, p);
    // Measures how far g * 100000 is from p; f is the nearest float when neither neighbouring
    // float is closer.
    auto error = [p](float g) { return std::fabs((long double)g * 100000 - (long double)p); };
    EXPECT_LE(error(f), error(std::nextafter(f, 0.0f))) << p;
    EXPECT_LE(error(f), error(std::nextafter(f, INFINITY))) << p;
  }
  // The counter covers the runs Time shows from pulses, below 10000 seconds.
  EXPECT_GT(BasicTime::PulsesToSecs(w.time, UINT32_MAX), 40000.0f);
  // Readings on both sides of the wrap.
  EXPECT_EQ(BasicTime::PulsesToMicroseconds(w.time, uint32_t(5) - uint32_t(UINT32_MAX - 4)), 100u);
}

// When the procedure returns normally, the handler is not asked, ProtectedCall answers TRUE, and
// the procedure has run exactly once.
TEST(CommanderSys, ProtectedCallReturnsTrueWhenTheProcedureReturns) {
  int calls = 0;
  auto proc = MakeProc<0>([&] { return Word(++calls); });
  auto handler = MakeProc<1>([&](Word) { return Word(0); });
  EXPECT_TRUE(CommanderSys::ProtectedCall(Sys(), proc.proc(), handler.proc()));
  EXPECT_EQ(calls, 1);
}

// The handler receives a rope naming the error as interface and error; answering 0 abandons the
// procedure, so ProtectedCall answers FALSE and after stays false.
TEST(CommanderSys, AnUncaughtErrorIsDescribedAndAnswerZeroLeavesTheProcedure) {
  std::vector<std::string> asked;
  bool after = false;
  auto proc = MakeProc<0>([&]() -> Word {
    KR_RaiseError(UnnamedError(), nullptr);
    after = true;
    return 0;
  });
  auto handler = MakeProc<1>([&](Word d) {
    asked.push_back(S(As<ROPE>(d)));
    return Word(0);
  });
  EXPECT_FALSE(CommanderSys::ProtectedCall(Sys(), proc.proc(), handler.proc()));
  EXPECT_FALSE(after);
  EXPECT_EQ(asked, std::vector<std::string>{"RuntimeError.UnnamedError"});
  // The package's own identities are named too.
  asked.clear();
  // Converting "x" as a decimal raises ConversionFailed, which is reported under its own interface
  // name.
  auto conv = MakeProc<0>([&] {
    return Word(Convert::RopeToInt(Started().convert, R("x"), Convert::kDecimal));
  });
  EXPECT_FALSE(CommanderSys::ProtectedCall(Sys(), conv.proc(), handler.proc()));
  EXPECT_EQ(asked, std::vector<std::string>{"Convert.ConversionFailed"});
}

// A catch outside ProtectedCall takes the error before the handler is asked.
TEST(CommanderSys, CatchesAroundTheCallComeFirst) {
  int asked = 0;
  auto proc = MakeProc<0>([&]() -> Word { KR_RaiseError(Aborted(), nullptr); });
  auto handler = MakeProc<1>([&](Word) {
    ++asked;
    return Word(0);
  });
  auto c = Catching(Aborted(), [&] { CommanderSys::ProtectedCall(Sys(), proc.proc(), handler.proc()); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(asked, 0);
}

TEST(CommanderSys, AnErrorWhileTheHandlerRunsGetsItsOwnDialogue) {
  std::vector<std::string> asked;
  auto proc = MakeProc<0>([&]() -> Word { KR_RaiseError(UnnamedError(), nullptr); });
  // The first question runs something that fails uncaught; that one is answered 0, and the
  // handler is asked about the first error again, which it then answers 0.
  auto handler = MakeProc<1>([&](Word d) -> Word {
    asked.push_back(S(As<ROPE>(d)));
    if (asked.size() == 1) Convert::RopeToInt(Started().convert, R("bad"), Convert::kDecimal);
    return 0;
  });
  // The handler runs three times: twice about UnnamedError and once, in between, about its own
  // failure.
  EXPECT_FALSE(CommanderSys::ProtectedCall(Sys(), proc.proc(), handler.proc()));
  EXPECT_EQ(asked, (std::vector<std::string>{"RuntimeError.UnnamedError", "Convert.ConversionFailed",
                                             "RuntimeError.UnnamedError"}));
}

// CurrentProcess gives the same two-word id that KR_GetCurrent does.
TEST(CommanderSys, CurrentProcessAndAbort) {
  ProcessId me{}, other{};
  CommanderSys::CurrentProcess(Sys(), &me);
  KR_GetCurrent(&other);
  EXPECT_EQ(me.w[0], other.w[0]);
  EXPECT_EQ(me.w[1], other.w[1]);
  EXPECT_EQ(KR_AbortPending(), 0u);
  // Aborting the calling process only marks an abort as pending; it is cancelled afterwards so
  // that later tests are not aborted.
  CommanderSys::AbortProcess(Sys(), &me);
  EXPECT_NE(KR_AbortPending(), 0u);
  KR_CancelAbort(&me);
}

}  // namespace
}  // namespace outsidetest
