// Script tests: command lines fed to a root commander through a rope input stream, the
// whole output (prompts, results, messages) compared with the expected text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "commander/tests/shell_world.h"
#include "platform/outside/interfaces/Commander.h"
#include "tests/watchdog.h"

namespace shelltest {
namespace {

TEST(Scripts, TokensAndQuoting) {
  // Tokens runs the Args command uninterpreted, printing each argument as [token|literal]. In
  // these cases "$(g h)" stays one token, a doubled quote stands for one quote, and each break
  // character is a token of its own.
  const Case cases[] = {
      {"token texts and literals", "Tokens a \"b c\" (d (e) f) $(g h) , x\n",
       "Commander % [a|a]\n[b c|\"b c\"]\n[d (e) f|(d (e) f)]\n[$(g h)|$(g h)]\n[,|,]\n"
       "[x|x]\nCommander % ",
       false},
      {"escapes and doubled quotes", "Tokens \"a\\\"b\" \"c\"\"d\" \"\"\n",
       "Commander % [a\"b|\"a\\\"b\"]\n[c\"d|\"c\"\"d\"]\n[|\"\"]\nCommander % ", false},
      {"break characters are tokens", "Tokens a,b;c@d{e}f|g\n",
       "Commander % [a|a]\n[,|,]\n[b|b]\n[;|;]\n[c|c]\n[@|@]\n[d|d]\n[{|{]\n[e|e]\n[}|}]\n"
       "[f|f]\n[|||]\n[g|g]\nCommander % ",
       false},
      {"a dollar sign before other text is a token of its own", "Tokens $x $ \"y\"\n",
       "Commander % [$x|$x]\n[$|$]\n[y|\"y\"]\nCommander % ", false},
      {"nothing after the name", "Echo\nFail\nEcho a;\n",
       "Commander % \nCommander % \nCommander % a\nCommander % ", true},
      {"an unterminated quote", "Echo \"abc\n",
       "Commander % Mismatched double quotes in command line\nCommander % ", true},
      {"an unterminated group", "Echo (a (b)\n",
       "Commander % Unmatched parentheses in command line\nCommander % ", true},
      {"a quote right after the name is taken whole", "Line\"a;b\"\n",
       "Commander % < \"a;b\"\n>\nCommander % ", false},
  };
  // RunCases checks both the output and the failure flag of each case, labelling any mismatch with
  // the case's name.
  RunCases(cases);
}

TEST(Scripts, CuttingAndUninterpretedCommands) {
  // Line prints its command line between < and >, so the output shows exactly how the line was
  // cut. Raw gets the whole rest of the line uncut, and a command skipped after a failure is
  // reported with "Skipped:".
  const Case cases[] = {
      {"separators and quoting", "Line a; Line \"b;c\" (d;e); Line f\n",
       "Commander % < a\n>\n< \"b;c\" (d;e)\n>\n< f\n>\nCommander % ", false},
      {"an uninterpreted command takes the whole rest", "Raw a;b \"c\" $x > f | g\n",
       "Commander % < a;b \"c\" $x > f | g\n>\nCommander % ", false},
      {"a sign without a blank before it is an ordinary character", "Line a>b c<d\n",
       "Commander % < a>b c<d\n>\nCommander % ", false},
      {"a line of blanks runs nothing", "   \n\t\n", "Commander % Commander % Commander % ",
       false},
      {"a failure skips the rest after ;", "Fail x; Echo y\n",
       "Commander % x\nSkipped:  Echo y\nCommander % ", true},
  };
  RunCases(cases);
}

TEST(Scripts, PropertiesAndDollarForms) {
  // The variables are set and unset here so the outcome does not depend on the environment the
  // tests run in.
  setenv("TAVRO_SHELL_TEST_VAR", "fromenv", 1);
  unsetenv("TAVRO_SHELL_NO_SUCH_NAME");
  // A property wins over an environment variable of the same name. Substitution happens inside
  // parentheses but never inside quotes, and substituted text is not substituted again. A ";" that
  // comes from a value does not cut the line.
  const Case cases[] = {
      {"a property", "Set b X\nEcho a$b\n", "Commander % Commander % aX\nCommander % ", false},
      {"a missing name stays", "Echo a$TAVRO_SHELL_NO_SUCH_NAME.\n",
       "Commander % a$TAVRO_SHELL_NO_SUCH_NAME.\nCommander % ", false},
      {"the environment, and a property before it",
       "Echo $TAVRO_SHELL_TEST_VAR\nSet TAVRO_SHELL_TEST_VAR prop\nEcho $TAVRO_SHELL_TEST_VAR\n",
       "Commander % fromenv\nCommander % Commander % prop\nCommander % ", false},
      {"inside quotes never, inside parentheses always", "Set b X\nLine \"$b\" ($b) x$b$b\n",
       "Commander % Commander % < \"$b\" (X) xXX\n>\nCommander % ", false},
      {"substituted text is not substituted again", "Set b X\nSet d \"$b\"\nLine $d\n",
       "Commander % Commander % Commander % < $b\n>\nCommander % ", false},
      {"a value with ; stays in its command", "Set v \"a;Fail boom\"\nEcho x; Echo $v\n",
       "Commander % Commander % x\na ; Fail boom\nCommander % ", false},
      {"command substitution", "Line $(Echo hi) $\"Echo there\" $(Echo $(Echo deep))\n",
       "Commander % < hi there deep\n>\nCommander % ", false},
      {"a failed command substitution fails the command quietly", "Line $(Fail inner)\n",
       "Commander % Commander % ", true},
      {"a dollar sign at the end", "Line a$\n", "Commander % < a$\n>\nCommander % ", false},
      {"the prompt property", "Set Prompt \"%l>%l \"\nEcho a\n",
       "Commander % > a\n> ", false},
  };
  RunCases(cases);
}

TEST(Scripts, ErrorsAndTheirMessages) {
  // An unknown name goes to the PreRegister command, and its message comes out prefixed with
  // "Failed in PreRegister" and the name.
  const Case cases[] = {
      {"an unknown command", "Nosuch a\n",
       "Commander % Failed in PreRegister Nosuch: Unknown command: Nosuch\nCommander % ", true},
      {"a raised failure", "Raise boom\n", "Commander % boom\nCommander % ", true},
      {"a returned failure", "Fail disk full\n", "Commander % disk full\nCommander % ", true},
      {"two output redirections", "Echo a > b > c\n",
       "Commander % Error: Multiple output redirection\nCommander % ", true},
      {"output redirection and a pipe", "Echo a > b | Echo\n",
       "Commander % Error: Multiple output redirection\nCommander % ", true},
      {"two input redirections", "Echo a < b < c\n",
       "Commander % Error: Multiple input redirection\nCommander % ", true},
      {"a sign at the end of the line", "Echo a >\nEcho a <\n",
       "Commander % Error: Invalid redirection syntax\n"
       "Commander % Error: Invalid redirection syntax\nCommander % ",
       true},
      {"a message is printed once", "Again Say hello\n", "Commander % hello\nCommander % ",
       false},
      {"messages of a captured command go into its output", "Capture Fail oops\n",
       "Commander % [oops\n]\nCommander % ", true},
      {"commands nest at most 200 deep", "Loop\nEcho after\n",
       "Commander % Too many nested commands\nCommander % after\nCommander % ", true},
      {"the rest of a line after a failed setup is dropped", "Echo \"a; Echo b\n",
       "Commander % Mismatched double quotes in command line\nCommander % ", true},
  };
  RunCases(cases);
}

TEST(Scripts, AbortAndUncaughtErrors) {
  // In a batch, an uncaught error prints its description and goes back to top level. This also
  // happens when the error or the abort occurs inside a $( ) substitution.
  const Case cases[] = {
      {"an aborted command", "Abort\nEcho after\n",
       "Commander %  -- Aborted\nCommander % after\nCommander % ", true},
      {"an uncaught error in a batch: the dialogue answers n", "ERROR\nEcho after\n",
       "Commander % \n*** Uncaught ERROR or SIGNAL: RuntimeError.UnnamedError\n"
       "Commander % after\nCommander % ",
       true},
      {"both inside a nested command with process properties of its own",
       "Echo $(ERROR)\nEcho $(Abort)\nEcho after\n",
       "Commander % \n*** Uncaught ERROR or SIGNAL: RuntimeError.UnnamedError\n"
       "Commander %  -- Aborted\nCommander % after\nCommander % ",
       true},
  };
  RunCases(cases);
}

TEST(Scripts, TheDialogueAsksWhenNoAnswerIsSet) {
  const char* question =
      "\n*** Do you want to try to debug this? (y, n, s <flags>, ! <command>, or ?) ";
  const char* description = "\n*** Uncaught ERROR or SIGNAL: RuntimeError.UnnamedError";
  std::string expected = std::string("Commander % Commander % ") + description + question +
                         "\n*** Type 'y' to REJECT the signal and land in the system debugger, "
                         "'n' to get back to top level, 's <flags>' to invoke the StackTrace "
                         "command, '! <command>' to execute a commander command and return to "
                         "the error prompt: " +
                         "hi\n" + description + question + "StackTrace -x\n" + description +
                         question + "Commander % after\nCommander % ";
  bool failed = false;
  // With DebugUNCAUGHT set to ask, the answers come from the script's own input. "?" prints the
  // help, "! Echo hi" runs a command and asks again, "s -x" runs StackTrace with " -x\n" as its
  // command line, and "n" returns to top level.
  EXPECT_EQ(RunScript("Set DebugUNCAUGHT ask\nERROR\n?\n! Echo hi\ns -x\nn\nEcho after\n",
                      &failed),
            expected);
  EXPECT_TRUE(failed);
}

TEST(Scripts, VerboseEchoesEachCommand) {
  Script s("Echo a b\nLine x $y\n");
  // With verbose set, each line is echoed after " *** " before it runs, unsubstituted; $y is a
  // missing name, so it also stays as written.
  s.td()->flags |= CommanderFlags::kVerbose;
  s.Run();
  EXPECT_EQ(s.Output(),
            "Commander %  *** Echo a b\na b\nCommander %  *** Line x $y\n< x $y\n>\n"
            "Commander % ");
}

TEST(Scripts, StatisticsFollowEveryCommand) {
  Script s("Echo a\nFail b\n");
  s.td()->flags |= CommanderFlags::kStatistics;
  EXPECT_TRUE(s.Run());
  // Timings vary from run to run, so every digit becomes 9 before the comparison. The statistics
  // line follows the failed command too.
  std::string out = std::regex_replace(s.Output(), std::regex("[0-9]"), "9");
  EXPECT_EQ(out,
            "Commander % a\n {   9.99 sec }\nCommander % b\n {   9.99 sec }\nCommander % ");
}

TEST(Scripts, StopOnFailureEndsTheLoop) {
  Script s("Echo a\nFail b\nEcho c\n");
  // After the failing line the loop ends: "Echo c" never runs and no final prompt is written.
  s.td()->flags |= 1;
  EXPECT_TRUE(s.Run());
  EXPECT_EQ(s.Output(), "Commander % a\nCommander % b\n");
}

TEST(Scripts, HistoryRecordsEachLineNewestFirst) {
  Script s("Echo a\n\nFail b\n");
  s.Run();
  CommandToolData td = s.td();
  std::vector<std::string> lines;
  // The history list runs newest first, keeps the blank line, and stores each line without its
  // line feed.
  for (HistoryEntry h = td->history; h != nullptr; h = h->next) lines.push_back(S(h->commandLine));
  EXPECT_EQ(lines, (std::vector<std::string>{"Fail b", "", "Echo a"}));
  EXPECT_EQ(td->history->result, W(A("Failure")));
  EXPECT_EQ(S(td->history->msg), "b");
  // current->count equals the three lines read, the blank one included.
  EXPECT_EQ(td->current->count, 3u);
}

TEST(Scripts, EmptyInputRunsNothing) {
  Script s("");
  EXPECT_FALSE(s.Run());
  EXPECT_EQ(s.Output(), "Commander % ");
  // Nothing ran, so no process was ever recorded.
  EXPECT_EQ(s.td()->process->w[0], 0u);
  EXPECT_EQ(s.td()->process->w[1], 0u);
}

// A line of IO::kMaxLine characters is read and run; a longer one ends the loop, failed, with
// a notice, and what follows it is not taken for commands.
TEST(Scripts, ALineLongerThanTheReadersHoldEndsTheLoop) {
  // kMaxLine spaces still form a blank line that runs nothing but gets its prompt. One more space
  // ends the loop with a notice and no further prompt.
  const std::string atLimit(IO::kMaxLine, ' '), beyond(IO::kMaxLine + 1, ' ');
  bool failed = true;
  EXPECT_EQ(RunScript("Echo before\n" + atLimit + "\nEcho after\n", &failed),
            "Commander % before\nCommander % Commander % after\nCommander % ");
  EXPECT_FALSE(failed);
  EXPECT_EQ(RunScript("Echo before\n" + beyond + "\nEcho after\n", &failed),
            "Commander % before\nCommander %  -- Input line too long\n");
  EXPECT_TRUE(failed);
}

// A nested loop reading /dev/zero meets one endless line: the nested commander fails on it
// at once (not after the world's memory is gone), and the script goes on.
TEST(Scripts, ANestedLoopOnAnEndlessLineFails) {
  // The watchdog puts a time limit on the test, so a nested read that never ends does not hang the
  // run.
  unittest::Watchdog dog(120, "Commander < /dev/zero");
  bool failed = false;
  EXPECT_EQ(RunScript("Commander < /dev/zero\nEcho after\n", &failed),
            "Commander %  -- Input line too long\nCommander % after\nCommander % ");
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// "RedirectIO" replaced by a command that shows its command line: the switches first, then
// the command as written, unsubstituted; file names substituted, and quoted when a value
// made them.
TEST(Scripts, RedirectionReachesRedirectIOInItsOrder) {
  World& w = W0();
  // Raw's procedure is registered under RedirectIO and "|", so both print their command lines
  // uncut. According to shell_world.h each test runs in its own process, so these registrations do
  // not reach other tests.
  CommandProc raw = Commander::Lookup(w.commander, R("Raw"))->proc;
  Commander::Register(w.commander, R("RedirectIO"), raw, nullptr, 0, false);
  Commander::Register(w.commander, R("|"), raw, nullptr, 0, false);
  const Case cases[] = {
      {"output", "Echo $x a > f\n", "Commander % < -to f Echo $x a \n>\nCommander % ", false},
      {"append and input", "Echo a >> f2 < f1\n",
       "Commander % < -from f1 -append f2 Echo a  \n>\nCommander % ", false},
      {"input and a pipe", "Echo a < f1 | Echo\n",
       "Commander % < -from f1 -pipe Echo a  \n>\n< Echo\n>\nCommander % ", false},
      {"a file name from a value is one quoted word", "Set f \"out -pipe; Fail\"\nEcho a > $f\n",
       "Commander % Commander % < -to \"out -pipe; Fail\" Echo a \n>\nCommander % ", false},
      {"a quoted file name keeps its quotes", "Echo a > \"my file\"\n",
       "Commander % < -to \"my file\" Echo a \n>\nCommander % ", false},
  };
  RunCases(cases);
}

// Lines longer than one flat text are cut and substituted as well.
TEST(Scripts, LongLines) {
  // A 40000-character word makes both lines long. $b after the first word must still be found and
  // substituted, and the ";" still cuts the line.
  const std::string word(40000, 'w');
  bool failed = true;
  std::string out = RunScript("Set b X\nLine " + word + "$b; Line " + word + "\n", &failed);
  EXPECT_EQ(out, "Commander % Commander % < " + word + "X\n>\n< " + word + "\n>\nCommander % ");
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace shelltest
