// Script tests of the commands that run command lines: Shift, ShiftInterp, Command,
// ResultOf, PrevResult, Time, the priority commands, Commander and Map.
#include <regex>

#include "commander/tests/shell_world.h"
#include "platform/outside/interfaces/BasicTime.h"
#include "runtime/interfaces/Process.h"

namespace shelltest {
namespace {

// Shift gets the raw rest of the line, including "; Echo b", and interprets it once, so $x becomes
// 1 and both commands run. In the Command case, y holds the text "$z": Echo prints that text,
// while Command's second interpretation turns it into "deep".
TEST(Run, ShiftAndCommand) {
  RunCases({
      {"Shift takes the raw rest and interprets it once",
       "SetProperty x 1\nShift Echo $x; Echo b\n", Lines({"", "1\nb\n"}), false},
      {"ShiftInterp is cut at ;", "ShiftInterp Echo a; Echo b\n", Lines({"a\nb\n"}), false},
      {"Command interprets a second time",
       "SetProperty z deep\nSetProperty y \"$z\"\nEcho $y\nCommand Echo $y\n",
       Lines({"", "", "$z\n", "deep\n"}), false},
      {"the result passes on", "Command Fail x\n", Lines({"x\n"}), true},
  });
}

// ResultOf writes the result after the command's own output. It takes its line uninterpreted, so
// "; Echo b" runs under it and the printed result is that of the last command. PrevResult fails
// when the previous line failed.
TEST(Run, ResultOfAndPrevResult) {
  RunCases({
      {"a failure", "ResultOf Fail x\n", Lines({"x\nResult = Failure\n"}), true},
      {"NIL", "ResultOf Echo a\n", Lines({"a\nResult = NIL\n"}), false},
      {"uninterpreted", "ResultOf Echo a; Echo b\n", Lines({"a\nb\nResult = NIL\n"}), false},
      {"PrevResult after a failure fails again", "Fail x\nPrevResult\n",
       Lines({"x\n", "previous Result = Failure\n"}), true},
      {"PrevResult after a success", "Echo a\nPrevResult\n",
       Lines({"a\n", "previous Result = NIL\n"}), false},
  });
}

TEST(Run, TimeShowsTheRunningTime) {
  bool failed = false;
  // A regex match is used because the running time varies from run to run.
  std::string out = RunScript("Time Echo a; Fail b\n", &failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(std::regex_match(
      out, std::regex("Commander % a\nb\nRunning time: [0-9.e-]+ seconds\nCommander % ")))
      << out;
  out = RunScript("Time Sleep 1\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      out, m, std::regex("Commander % Running time: ([0-9.]+) seconds\nCommander % ")))
      << out;
  // Sleep 1 must show at least one second; 30 is only a loose upper bound for a slow machine.
  EXPECT_GE(std::stod(m[1]), 1.0);
  EXPECT_LT(std::stod(m[1]), 30.0);
}

// The clock readings Time takes, replaced: each reading of the pulse clock is `pulseStep`
// after the one before, each reading of the calendar `secondStep` seconds after.
uint32_t gPulses, gPulseStep;
BasicTime::GMT gSeconds, gSecondStep;
// Each call first adds the step and then returns the new reading, so the first reading is already
// one step past the start.
uint32_t FakePulses() { return gPulses += gPulseStep; }
BasicTime::GMT FakeTime() { return gSeconds += gSecondStep; }

// Puts the fakes into the BasicTime interface slots for one "Time Echo -n" run and then restores
// the saved words, so the fakes do not outlast the call.
std::string TimeWithClocks(uint32_t pulseStep, BasicTime::GMT secondStep) {
  InterfaceRecord* bt = Bind(BasicTime::kInterface);
  Word pulses = bt->slots[BasicTime::ClockPulses.index];
  Word time = bt->slots[BasicTime::CurrentTime.index];
  // With the larger steps, pulse readings pass 2^32 and wrap; the expected times show that the
  // elapsed pulses still come out as one step.
  gPulses = 4000000000u;  // wraps during the run
  gPulseStep = pulseStep;
  gSeconds = 1000;
  gSecondStep = secondStep;
  bt->slots[BasicTime::ClockPulses.index] = W(&tavro::ProcOf<FakePulses>);
  bt->slots[BasicTime::CurrentTime.index] = W(&tavro::ProcOf<FakeTime>);
  std::string out = RunScript("Time Echo -n\n");
  bt->slots[BasicTime::ClockPulses.index] = pulses;
  bt->slots[BasicTime::CurrentTime.index] = time;
  return out;
}

// Pulses are ten microseconds.
TEST(Run, TimeForms) {
  // 150000 pulses of ten microseconds give 1.5 seconds, and no clock form is shown. 6123456 pulses
  // give 61.23456 seconds, with the clock form 00:01:01.234 cut to milliseconds.
  EXPECT_EQ(TimeWithClocks(150000, 1), Lines({"Running time: 1.5 seconds\n"}));
  EXPECT_EQ(TimeWithClocks(6123456, 61),
            Lines({"Running time: 61.23456 seconds (00:01:01.234)\n"}));
  // Runs whose microseconds pass a CARD (about 4295 seconds) keep the pulse form.
  EXPECT_EQ(TimeWithClocks(400000100, 4000),
            Lines({"Running time: 4000.001 seconds (01:06:40.001)\n"}));
  // 500012345 pulses are 5000.12345 seconds, printed as 5000.1235 and 01:23:20.123.
  EXPECT_EQ(TimeWithClocks(500012345, 5000),
            Lines({"Running time: 5000.1235 seconds (01:23:20.123)\n"}));
  // The calendar chooses the form: below 10000 seconds the pulses are shown, from 10000 on
  // the calendar's whole seconds.
  EXPECT_EQ(TimeWithClocks(999912345, 9999),
            Lines({"Running time: 9999.123 seconds (02:46:39.123)\n"}));
  EXPECT_EQ(TimeWithClocks(1000012345, 10000), Lines({"Running time: 10000 seconds (02:46:40)\n"}));
  // Here the calendar's 36610 seconds decide the output and the 10 pulses are ignored: 36610 =
  // 10*3600 + 10*60 + 10 gives 10:10:10.
  EXPECT_EQ(TimeWithClocks(10, 36610), Lines({"Running time: 36610 seconds (10:10:10)\n"}));
}

TEST(Run, PriorityIsRestored) {
  InterfaceRecord* process = Bind(Process::kInterface);
  const Word before = Process::GetPriority(process);
  // Each case, including the one that aborts, must leave the process priority as it was before.
  RunCases({
      {"foreground", "ForegroundPriority Echo a\n", Lines({"a\n"}), false},
      {"background, the rest in the same handle", "BackgroundPriority Echo a; Echo b\n",
       Lines({"a\nb\n"}), false},
      {"normal, failing", "NormalPriority Fail x\n", Lines({"x\n"}), true},
      {"an abort inside", "BackgroundPriority Abort\nEcho after\n",
       Lines({" -- Aborted\n", "after\n"}), true},
  });
  EXPECT_EQ(Process::GetPriority(process), before);
  // Another client data is refused with the unnamed error.
  CommandProcData normal = Lookup("NormalPriority");
  // The new name gets client data 0, which matches none of the three priority atoms, so the shared
  // procedure raises the unnamed error. The priority must still be restored afterwards.
  Commander::Register(W0().commander, R("OddPriority"), normal->proc, normal->doc, 0, true);
  RunCases({{"unknown client data", "OddPriority Echo a\n",
             Lines({"\n*** Uncaught ERROR or SIGNAL: RuntimeError.UnnamedError\n"}), true}});
  EXPECT_EQ(Process::GetPriority(process), before);
}

TEST(Run, NestedCommander) {
  // The name-value pairs are bound in the nested commander, and the later "x 3" wins, so the
  // output is "3 2". The Fail inside makes Run return true.
  Script s("Commander x 1 y 2 x 3\nEcho $x $y\nFail z\n");
  EXPECT_TRUE(s.Run());
  EXPECT_EQ(s.Output(), Lines({"3 2\nz\n"}));  // a nested commander writes no prompts
  // The pairs stay in the nested commander; the root's list has no x.
  EXPECT_EQ(List::Assoc(W0().list, W(A("x")), s.root->propertyList), 0u);
  RunCases({
      {"no failure inside", "Commander\nEcho a\n", Lines({"a\n"}), false},
      {"an odd name gets NIL", "Commander v\nGetProperties v\n",
       Lines({"commander properties:\nv = NIL\n"}), false},
  });
}

TEST(Run, Map) {
  // In "Sleep x 0", x is a bad argument and fails, while 0 succeeds. With no switch Map returns
  // the last result (success); -a fails on any failure, and -e fails only if every command failed
  // or none ran. "~" clears a letter set earlier, and upper-case letters combine, so -QS stops
  // after the first success. -x refuses a star in the command word, but "a*" after it is passed
  // unexpanded.
  RunCases({
      {"each argument", "Map Echo a b\n", Lines({"a\nb\n"}), false},
      {"-q quits at the first failure", "Map -q Fail x y\n", Lines({"x\n"}), true},
      {"-s quits at the first success", "Map -s Echo x y\n", Lines({"x\n"}), false},
      {"the last result without switches", "Map Sleep x 0\n", Lines({"Bad arg\n"}), false},
      {"-a: any failure", "Map -a Sleep x 0\n", Lines({"Bad arg\n"}), true},
      {"-e: not every command failed", "Map -e Sleep x 0\n", Lines({"Bad arg\n"}), false},
      {"-e: every command failed", "Map -e Sleep x y\n", Lines({"Bad arg\nBad arg\n"}), true},
      {"-e with nothing run", "Map -e Echo\n", Lines({""}), true},
      {"nothing run", "Map\nMap Echo\n", Lines({"", ""}), false},
      {"a switch after the command word", "Map Echo -q a\n", Lines({"a\n"}), false},
      {"~ clears a letter", "Map -q -~q Fail x y\n", Lines({"x\ny\n"}), true},
      {"letters combine", "Map -QS Echo a b\n", Lines({"a\n"}), false},
      {"-x refuses a star in the command word", "Map -x Ec* a\n",
       Lines({"Star expansion in command position not allowed.\n"}), true},
      {"a star after the command word", "Map -x Echo a*\n", Lines({"a*\n"}), false},
  });
}

}  // namespace
}  // namespace shelltest
