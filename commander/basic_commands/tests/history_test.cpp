// Script tests of History, Redo and the switches Verbose, Terse, Statistics and HistoryLog,
// at the root and in nested commanders.
#include <regex>

#include "commander/tests/shell_world.h"

namespace shelltest {
namespace {

// Each case gives a label, the script, the expected output with one string per script line, and
// whether the run should end failed. The History line itself is not in its own listing. A count N
// keeps the last N lines, so "History 2" after three Echos lists Echo 2 and Echo 3. 4294967295,
// read as -1, lists nothing. With -d, the a, b, a case lists b then a, so the kept copy sits where
// its latest use was. A wholly empty line is not recorded, but the line of three blanks is listed.
TEST(History, Listing) {
  RunCases({
      {"the recorded lines, oldest first", "Echo a\nEcho b\nHistory\n",
       Lines({"a\n", "b\n", "% Echo a\n% Echo b\n"}), false},
      {"a count", "Echo 1\nEcho 2\nEcho 3\nHistory 2\n",
       Lines({"1\n", "2\n", "3\n", "% Echo 2\n% Echo 3\n"}), false},
      {"the count 0", "Echo 1\nHistory 0\n", Lines({"1\n", ""}), false},
      {"a count negative as a signed number", "Echo 1\nHistory 4294967295\n", Lines({"1\n", ""}),
       false},
      {"without the prompt", "Echo a\nHistory -%\n", Lines({"a\n", "Echo a\n"}), false},
      {"switches in any order, the last wins", "Echo a\nHistory 1 -% +%\n",
       Lines({"a\n", "% Echo a\n"}), false},
      {"duplicates removed ignoring case", "Echo ls\nEcho LS\nEcho ls\nHistory -d\n",
       Lines({"ls\n", "LS\n", "ls\n", "% Echo ls\n"}), false},
      {"duplicates removed, oldest kept line first", "Echo a\nEcho b\nEcho a\nHistory -d -%\n",
       Lines({"a\n", "b\n", "a\n", "Echo b\nEcho a\n"}), false},
      {"empty lines neither written nor counted", "Echo 1\n\n   \nHistory 2 -%\n",
       Lines({"1\n", "", "", "Echo 1\n   \n"}), false},
      {"a word that is no number", "History x\n", Lines({"Usage: History <number>\n"}), true},
  });
}

// A bare Redo writes the line it picks, then runs it, so "Echo a" gives "Echo a\na\n". The history
// then holds the redone line, not "Redo". "eC" passes over "Fail y" because the prefix is matched
// against the command name without regard to case. In the path case, "fo" matches "dir>Foo" by the
// name after ">", skipping the later "Echo other"; the Synonym line writes nothing.
TEST(History, Redo) {
  RunCases({
      {"the line before", "Echo a\nRedo\n", Lines({"a\n", "Echo a\na\n"}), false},
      {"the history records the line redone", "Echo a\nRedo\nHistory -%\n",
       Lines({"a\n", "Echo a\na\n", "Echo a\nEcho a\n"}), false},
      {"a prefix in any case", "Echo x\nFail y\nRedo eC\n", Lines({"x\n", "y\n", "Echo x\nx\n"}),
       true},
      {"a failed line fails again", "Fail y\nRedo\n", Lines({"y\n", "Fail y\ny\n"}), true},
      {"a prefix longer than every name", "Echo x\nRedo Echoes\n",
       Lines({"x\n", "No command in my history begins with \"Echoes\"\n"}), true},
      {"the name after a path", "Synonym dir>Foo Echo\ndir>Foo hi\nEcho other\nRedo fo\n",
       Lines({"", "hi\n", "other\n", "dir>Foo hi\nhi\n"}), false},
      {"two words", "Redo a b\n", Lines({"Usage: Redo commandNamePrefix\n"}), true},
  });
}

// In the second case the Redo inside "Echo x; Redo Ec" finds nothing, so Echo x is not picked up
// from its own line. The next line's Redo picks the whole compound line, echoes it, runs Echo x,
// and its inner Redo fails the same way.
TEST(History, RedoNeverRunsItselfAgain) {
  // A failed Redo is recorded as it was typed; another Redo passes it over.
  RunCases({
      {"a Redo line is never picked", "Redo Re\nRedo Re\n",
       Lines({"No command in my history begins with \"Re\"\n",
              "No command in my history begins with \"Re\"\n"}),
       true},
      {"an entry being redone is not picked again from inside itself", "Echo x; Redo Ec\nRedo Ec\n",
       Lines({"x\nNo command in my history begins with \"Ec\"\n",
              "Echo x; Redo Ec\nx\nNo command in my history begins with \"Ec\"\n"}),
       true},
  });
}

// Verbose starts off and Terse on. Once Verbose is on, each command is written with " *** " before
// it runs. "Terse" is still traced because tracing ends only after it runs, and "Echo a" is then
// untraced. A bad word writes the command's doc and fails; the same happens with two words after
// "locally".
TEST(Switches, VerboseAndTerse) {
  RunCases({
      {"query", "Verbose ?\nTerse ?\n", Lines({"Verbose off\n", "Terse on\n"}), false},
      {"on echoes each command", "Verbose\nVerbose ?\nTerse\nEcho a\n",
       Lines({"", " *** Verbose ?\nVerbose on\n", " *** Terse \n", "a\n"}), false},
      {"toggle", "Verbose toggle\nTerse toggle\nVerbose ?\n",
       Lines({"", " *** Terse toggle\n", "Verbose off\n"}), false},
      {"a bad word", "Verbose maybe\n",
       Lines({"Control command tracing (inverse of Terse)\nUsage: Verbose [locally] "
              "[on|off|toggle|?]\n"}),
       true},
      {"two words after locally", "Statistics locally on off\n",
       Lines({"Control statistics printing\nUsage: Statistics [locally] [on|off|toggle|?]\n"}),
       true},
  });
}

// After the local changes in the nested commander, the flags reached through td() are unchanged:
// HistoryLog stays set and Verbose stays clear.
TEST(Switches, LocallyChangesOnlyTheHandle) {
  Script s("Commander\nHistoryLog locally off\nVerbose locally on\n");
  s.Run();
  EXPECT_NE(s.td()->flags & CommanderFlags::kHistoryLog, 0u);
  EXPECT_EQ(s.td()->flags & CommanderFlags::kVerbose, 0u);
}

// Two nesting levels deep, the changes made without "locally" still show in the flags reached
// through td().
TEST(Switches, WithoutLocallyTheAncestorsChangeToo) {
  Script s("Commander\nCommander\nVerbose on\nHistoryLog off\n");
  s.Run();
  EXPECT_NE(s.td()->flags & CommanderFlags::kVerbose, 0u);
  EXPECT_EQ(s.td()->flags & CommanderFlags::kHistoryLog, 0u);
}

TEST(Switches, ToggleTakesTheHandlesOwnState) {
  // The root's statistics on, the child's off (children start without): after a toggle in
  // the child both are on.
  Script s("Statistics on\nCommander\nStatistics toggle\nStatistics ?\n");
  s.Run();
  EXPECT_NE(s.td()->flags & CommanderFlags::kStatistics, 0u);
  // Every digit becomes 9, so each varying statistics time compares as the fixed text in t.
  std::string out = std::regex_replace(s.Output(), std::regex("[0-9]"), "9");
  const std::string t = " {   9.99 sec }\n";
  // A nested commander has no prompter of its own.
  EXPECT_EQ(out, std::string(kPrompt) + t + kPrompt + t + "Statistics on\n" + t + t + kPrompt);
}

// Neither "HistoryLog off" nor "Echo b" is recorded, but "HistoryLog on" is: the switch applies to
// the very line that changes it.
TEST(Switches, HistoryLogOffStopsRecording) {
  RunCases({{"", "Echo a\nHistoryLog off\nEcho b\nHistoryLog on\nHistory -%\n",
             Lines({"a\n", "", "b\n", "", "Echo a\nHistoryLog on\n"}), false}});
}

}  // namespace
}  // namespace shelltest
