// Catch phrases, resumption, exits and unwinding, as a table of scenarios. Each scenario
// builds nested catch phrases, raises, and records every catch call, clean-up and result
// in a log that is compared with the expected sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/signals_test_util.h"

using namespace sigtest;
using namespace tavro;

namespace {

using Log = std::vector<std::string>;

// Joins the log entries with '|' so one string comparison checks the whole sequence.
std::string Join(const Log& log) {
  std::string s;
  for (const auto& e : log) s += (s.empty() ? "" : "|") + e;
  return s;
}

// Logs its name when destroyed: shows which C++ frames an exit left.
struct Tracer {
  Log& log;
  std::string name;
  ~Tracer() { log.push_back("~" + name); }
};

// SArgs' first word, 77, is what the catches print as the argument. SRes is the results buffer
// that catches write into.
Word SArgs[2] = {77, 0};
Word SRes[2] = {0, 0};

// run builds the nested catches and appends to the log. expected is the joined log that run must
// produce.
struct Scenario {
  const char* name;
  std::function<void(Log&)> run;
  const char* expected;
};

const Scenario kScenarios[] = {
    {"ResumeWithResults",
     [](Log& log) {
       // SRes is shared by all scenarios, so its first word is cleared before the catch writes 42.
       SRes[0] = 0;
       // The catch writes 42 through the results pointer and resumes. The raise then returns, the
       // body finishes, and Enable returns the body's 7.
       Word r = Enable(
           [&] {
             KR_RaiseSignal(SigA(), SRes, SArgs);
             log.push_back("back res=" + std::to_string(SRes[0]));
             return Word(7);
           },
           [&](CatchAnswer* a, SignalId s, void* results, void* args) {
             log.push_back("O:" + Name(s) + " arg=" + std::to_string(static_cast<Word*>(args)[0]));
             static_cast<Word*>(results)[0] = 42;
             a->code = kCatchResume;
           });
       log.push_back("r=" + std::to_string(r));
     },
     "O:A arg=77|back res=42|r=7"},

    {"BodyResultWhenNothingIsRaised",
     [](Log& log) {
       // When nothing is raised, the catch is never called and Enable returns the body's own
       // result.
       Word r0 = Enable([] { return Word(0); }, Logging(log, "O"));
       Word r5 = Enable([] { return Word(5); }, Logging(log, "O"));
       log.push_back("r=" + std::to_string(r0) + "," + std::to_string(r5));
     },
     "r=0,5"},

    {"ExitThroughNestedCatchesUnwindsInnermostFirst",
     [](Log& log) {
       // The search asks I, then M, then O. Only O exits, with 3. Unwind then reaches the catches
       // between the raise and O, innermost first, and O itself gets none.
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   return Enable(
                       [&] {
                         KR_RaiseSignal(SigA(), nullptr, nullptr);
                         log.push_back("not reached");
                         return Word(0);
                       },
                       Logging(log, "I"));
                 },
                 Logging(log, "M"));
           },
           Logging(log, "O", SigA(), kCatchExit, 3));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|M:A|O:A|I:Unwind|M:Unwind|r=3"},

    {"ErrorExitsToItsCatch",
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&]() -> Word { KR_RaiseError(SigB(), SArgs); },
                 Logging(log, "I"));
           },
           Logging(log, "O", SigB(), kCatchExit, 2));
       log.push_back("r=" + std::to_string(r));
     },
     "I:B|O:B|I:Unwind|r=2"},

    {"UncaughtIsRaisedBeforeAnythingIsUnwound",
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   Tracer t{log, "inner"};
                   KR_RaiseSignal(SigA(), nullptr, SArgs);
                   return Word(0);
                 },
                 Logging(log, "I"));
           },
           [&](CatchAnswer* a, SignalId s, void*, void* args) {
             log.push_back("O:" + Name(s));
             if (s == KR_Uncaught) {
               auto* u = static_cast<RuntimeError::UncaughtArgs*>(args);
               log.push_back(std::string("uncaught ") + Name(u->signal) +
                             (u->args == SArgs ? " args ok" : " args WRONG"));
               a->code = kCatchExit;
               a->value = 5;
             }
           });
       log.push_back("r=" + std::to_string(r));
     },
     // The inner frame's destructor runs only after the Uncaught catch has exited.
     "I:A|O:A|I:Uncaught|O:Uncaught|uncaught A args ok|I:Unwind|~inner|r=5"},

    {"SameSignalInsideItsCatchSkipsVisitedCatches",
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   return Enable(
                       [&] {
                         KR_RaiseSignal(SigA(), nullptr, nullptr);
                         log.push_back("back");
                         return Word(0);
                       },
                       Logging(log, "I"));
                 },
                 [&](CatchAnswer* a, SignalId s, void*, void*) {
                   log.push_back("M:" + Name(s));
                   if (s == SigA()) {
                     KR_RaiseSignal(SigA(), nullptr, nullptr);
                     log.push_back("M:nested back");
                     a->code = kCatchResume;
                   }
                 });
           },
           Logging(log, "O", SigA(), kCatchResume));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|M:A|O:A|M:nested back|back|r=0"},

    {"DifferentSignalInsideACatchReachesVisitedCatches",
     [](Log& log) {
       // A different signal raised inside M's catch starts a fresh search from I. Catches already
       // visited for A still see B.
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   return Enable(
                       [&] {
                         KR_RaiseSignal(SigA(), nullptr, nullptr);
                         log.push_back("back");
                         return Word(0);
                       },
                       Logging(log, "I"));
                 },
                 [&](CatchAnswer* a, SignalId s, void*, void*) {
                   log.push_back("M:" + Name(s));
                   if (s == SigA()) {
                     KR_RaiseSignal(SigB(), nullptr, nullptr);
                     log.push_back("M:nested back");
                     a->code = kCatchResume;
                   }
                 });
           },
           Logging(log, "O", SigB(), kCatchResume));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|M:A|I:B|M:B|O:B|M:nested back|back|r=0"},

    {"ResumeHandledEndsTheCatchAndResumes",
     [](Log& log) {
       // ResumeHandled, raised even from an Enable nested inside O's catch, ends that catch as if
       // it had resumed. X is unwound, the catch frame's destructor runs, and the original raise
       // returns "back".
       Word r = Enable(
           [&] {
             KR_RaiseSignal(SigA(), nullptr, nullptr);
             log.push_back("back");
             return Word(0);
           },
           [&](CatchAnswer* a, SignalId s, void*, void*) {
             log.push_back("O:" + Name(s));
             if (s != SigA()) return;
             Enable(
                 [&] {
                   Tracer t{log, "catch frame"};
                   KR_RaiseSignal(Id(RuntimeError::ResumeHandled), nullptr, nullptr);
                   log.push_back("not reached");
                   return Word(0);
                 },
                 Logging(log, "X"));
             log.push_back("not reached either");
             a->code = kCatchReject;
           });
       log.push_back("r=" + std::to_string(r));
     },
     "O:A|X:ResumeHandled|X:Unwind|~catch frame|back|r=0"},

    {"CurrentSignalQueryInsideACatch",
     [](Log& log) {
       Word r = Enable(
           [&] {
             KR_RaiseSignal(SigA(), SRes, SArgs);
             return Word(0);
           },
           [&](CatchAnswer* a, SignalId s, void*, void*) {
             log.push_back("O:" + Name(s));
             // Inside a catch the query fills q with the signal being handled and the caller's own
             // argument and result pointers.
             RuntimeError::SignalQueryResults q{};
             KR_RaiseSignal(Id(RuntimeError::CurrentSignalQuery), &q, nullptr);
             log.push_back("query " + Name(q.signal) + (q.args == SArgs ? " args" : " ?") +
                           (q.results == SRes ? " results" : " ?"));
             a->code = kCatchResume;
           });
       log.push_back("r=" + std::to_string(r));
     },
     "O:A|query A args results|r=0"},

    {"CurrentSignalQueryDuringUnwind",
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   KR_RaiseSignal(SigA(), SRes, SArgs);
                   return Word(0);
                 },
                 [&](CatchAnswer*, SignalId s, void* results, void* args) {
                   log.push_back("I:" + Name(s));
                   if (s != KR_Unwind) return;
                   log.push_back(std::string("unwind args ") +
                                 (results == nullptr && args == nullptr ? "NIL" : "?"));
                   // q starts with nonzero fields, so the NIL NIL check shows the query overwrote
                   // them during Unwind.
                   RuntimeError::SignalQueryResults q{1, SArgs, SRes};
                   KR_RaiseSignal(Id(RuntimeError::CurrentSignalQuery), &q, nullptr);
                   log.push_back("query " + Name(q.signal) +
                                 (q.args == nullptr && q.results == nullptr ? " NIL NIL" : " ?"));
                 });
           },
           Logging(log, "O", SigA(), kCatchExit, 1));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|O:A|I:Unwind|unwind args NIL|query Unwind NIL NIL|r=1"},

    {"UnwindAnsweredWithResumeRaisesErrorResumed",
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   return Enable(
                       [&] {
                         KR_RaiseSignal(SigA(), nullptr, nullptr);
                         return Word(0);
                       },
                       Logging(log, "I", KR_Unwind, kCatchResume));
                 },
                 Logging(log, "M", SigA(), kCatchExit, 1));
           },
           Logging(log, "O", Id(RuntimeError::ErrorResumed), kCatchExit, 9));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|M:A|I:Unwind|M:ErrorResumed|O:ErrorResumed|M:Unwind|r=9"},

    {"UnwindAnsweredWithExitRaisesUnwindExit",
     [](Log& log) {
       // An exit answered to Unwind raises UnwindExit in the same way, and O exits with 8.
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   return Enable(
                       [&] {
                         KR_RaiseSignal(SigA(), nullptr, nullptr);
                         return Word(0);
                       },
                       Logging(log, "I", KR_Unwind, kCatchExit, 1));
                 },
                 Logging(log, "M", SigA(), kCatchExit, 1));
           },
           Logging(log, "O", Id(RuntimeError::UnwindExit), kCatchExit, 8));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|M:A|I:Unwind|M:UnwindExit|O:UnwindExit|M:Unwind|r=8"},

    {"ResumeHandledDuringUnwindRaisesErrorResumed",
     [](Log& log) {
       // ResumeHandled raised inside I's Unwind catch becomes ErrorResumed. O's exit with 6
       // replaces the exit with 1 it gave for A.
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   KR_RaiseSignal(SigA(), nullptr, nullptr);
                   return Word(0);
                 },
                 [&](CatchAnswer*, SignalId s, void*, void*) {
                   log.push_back("I:" + Name(s));
                   if (s == KR_Unwind)
                     KR_RaiseSignal(Id(RuntimeError::ResumeHandled), nullptr, nullptr);
                 });
           },
           [&](CatchAnswer* a, SignalId s, void*, void*) {
             log.push_back("O:" + Name(s));
             if (s == SigA() || s == Id(RuntimeError::ErrorResumed)) {
               a->code = kCatchExit;
               a->value = s == SigA() ? 1 : 6;
             }
           });
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|O:A|I:Unwind|O:ErrorResumed|r=6"},

    {"InformationalSignalIgnoresExitsAndIsNeverUncaught",
     [](Log& log) {
       // The informational search ignores I's exit answer, carries on to O, and raises no Uncaught
       // when nobody answers. The body then continues past the call.
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   InformationalSignal(SigA());
                   log.push_back("returned");
                   return Word(0);
                 },
                 Logging(log, "I", SigA(), kCatchExit, 1));
           },
           Logging(log, "O"));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|O:A|returned|r=0"},

    {"InformationalSignalStopsAtResume",
     [](Log& log) {
       // A resume answer ends the informational search, so O never sees A.
       Enable(
           [&] {
             return Enable(
                 [&] {
                   InformationalSignal(SigA());
                   log.push_back("returned");
                   return Word(0);
                 },
                 Logging(log, "I", SigA(), kCatchResume));
           },
           Logging(log, "O"));
     },
     "I:A|returned"},

    {"NegativeExitValueRaisesArithmeticFaultAfterUnwinding",
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   return Enable(
                       [&] {
                         KR_RaiseSignal(SigA(), nullptr, nullptr);
                         return Word(0);
                       },
                       Logging(log, "I"));
                 },
                 Logging(log, "M", SigA(), kCatchExit, Word(-1)));
           },
           Logging(log, "O", Id(RuntimeError::ArithmeticFault), kCatchExit, 4));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|M:A|I:Unwind|M:ArithmeticFault|O:ArithmeticFault|M:Unwind|r=4"},

    {"NegativeIntExitValueInAWordRaisesArithmeticFault",
     [](Log& log) {
       // A word holding the 32-bit pattern of -1 also counts as negative. No catch lies inside M,
       // so nothing is unwound before the fault.
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   KR_RaiseSignal(SigA(), nullptr, nullptr);
                   return Word(0);
                 },
                 Logging(log, "M", SigA(), kCatchExit, Word(0xFFFFFFFFu)));
           },
           Logging(log, "O", Id(RuntimeError::ArithmeticFault), kCatchExit, 4));
       log.push_back("r=" + std::to_string(r));
     },
     "M:A|M:ArithmeticFault|O:ArithmeticFault|M:Unwind|r=4"},

    {"ExitValueZeroArrivesAsOne",
     [](Log& log) {
       // Exit value 0 arrives at Enable as 1.
       Word r = Enable(
           [&] {
             KR_RaiseSignal(SigA(), nullptr, nullptr);
             return Word(0);
           },
           Logging(log, "O", SigA(), kCatchExit, 0));
       log.push_back("r=" + std::to_string(r));
     },
     "O:A|r=1"},

    {"DestructorsBetweenRaiseAndExitingCatchRun",
     [](Log& log) {
       // C++ destructors between the raise and the exiting catch run after the Unwind catches,
       // innermost first. outside is destroyed only when run returns.
       Tracer outside{log, "outside"};
       Word r = Enable(
           [&] {
             Tracer t1{log, "d1"};
             return Enable(
                 [&]() -> Word {
                   Tracer t2{log, "d2"};
                   KR_RaiseError(SigA(), nullptr);
                 },
                 Logging(log, "I"));
           },
           Logging(log, "O", SigA(), kCatchExit, 1));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|O:A|I:Unwind|~d2|~d1|r=1|~outside"},

    {"CatchExitsFromInsideANestedSearch",
     // A catch for B, raised by A's catch, exits to a frame outside both searches.
     [](Log& log) {
       Word r = Enable(
           [&] {
             return Enable(
                 [&] {
                   KR_RaiseSignal(SigA(), nullptr, nullptr);
                   return Word(0);
                 },
                 [&](CatchAnswer*, SignalId s, void*, void*) {
                   log.push_back("I:" + Name(s));
                   if (s == SigA()) KR_RaiseError(SigB(), nullptr);
                 });
           },
           Logging(log, "O", SigB(), kCatchExit, 12));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|I:B|O:B|I:Unwind|r=12"},

    {"ExitToTheInnerOfTwoCatchesForTheSameSignal",
     [](Log& log) {
       // The inner catch takes A and exits with 2, so the outer catch never sees A and the outer
       // body returns 0.
       Word r = Enable(
           [&] {
             Word inner = Enable(
                 [&] {
                   KR_RaiseSignal(SigA(), nullptr, nullptr);
                   return Word(0);
                 },
                 Logging(log, "I", SigA(), kCatchExit, 2));
             log.push_back("inner=" + std::to_string(inner));
             return Word(0);
           },
           Logging(log, "O", SigA(), kCatchExit, 3));
       log.push_back("r=" + std::to_string(r));
     },
     "I:A|inner=2|r=0"},
};

// gtest uses this to print a scenario by its name in failure messages.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class SignalScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(SignalScenario, Runs) {
  // Whatever a scenario pushes or unwinds, the head of the chain must match its value from before
  // the run.
  Word* before = KR_GetDynamicEnvironment();
  Log log;
  GetParam().run(log);
  EXPECT_EQ(Join(log), GetParam().expected);
  EXPECT_EQ(KR_GetDynamicEnvironment(), before) << "environment not restored";
}

// Each instance is named after its scenario, so failures identify the table row.
INSTANTIATE_TEST_SUITE_P(Table, SignalScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
