// Script tests of the simple commands: the comment names, Abort, Answerback, Date, Echo,
// ERROR, Fail, ";", Sleep, Unregister and Version.
#include <regex>

#include "commander/tests/shell_world.h"
#include "platform/outside/interfaces/SystemVersion.h"

namespace shelltest {
namespace {

// The four comment forms "--", "-", "/" and "//" end the line before any quote, substitution,
// redirection or ";" is seen, so each line prints nothing and nothing fails; the name needs no
// blank after it.
TEST(Simple, CommentsIgnoreTheWholeLine) {
  RunCases({
      {"the four names", "-- Fail x; Echo y\n- \"open\n/ $(Fail z)\n// a > b | c\n",
       Lines({"", "", "", ""}), false},
      {"a comment right after the name's end", "--\n", Lines({""}), false},
  });
  bool failed = false;
  // Glued to more characters, "--x" is no comment but one command word, so the lookup fails and
  // the output names it.
  std::string out = RunScript("--x\n", &failed);
  EXPECT_TRUE(failed) << "a word that begins with -- is looked up as a command";
  EXPECT_NE(out.find("--x"), std::string::npos) << out;
}

// Echo's -n drops the final line feed and -s drops the blanks between words; a second -s turns the
// first off, a switch may sit between words, and only lower case counts. Quotes and the outer
// parentheses go, inner blanks and groups stay.
TEST(Simple, Echo) {
  RunCases({
      {"words", "Echo a b\n", Lines({"a b\n"}), false},
      {"nothing", "Echo\n", Lines({"\n"}), false},
      {"-n alone", "Echo -n\n", Lines({""}), false},
      {"-n with a word", "Echo -n x\n", Lines({"x"}), false},
      {"-s", "Echo -s a b\n", Lines({"ab\n"}), false},
      {"two -s cancel", "Echo -s -s a b\n", Lines({"a b\n"}), false},
      {"a switch between words", "Echo a -s b c\n", Lines({"abc\n"}), false},
      {"switches are compared with case", "Echo -N -S a\n", Lines({"-N -S a\n"}), false},
      {"token texts", "Echo \"a  b\" (c (d))\n", Lines({"a  b c (d)\n"}), false},
  });
}

// After a failure each later command of the line prints "Skipped:" and its text; a piece holding
// only white space leaves the result NIL, so that run does not count as failed.
TEST(Simple, FailAndSkip) {
  RunCases({
      {"the message is the line", "Fail disk full\n", Lines({"disk full\n"}), true},
      {"an empty message prints a lone line feed", "Fail\n", Lines({"\n"}), true},
      {"after a failure the rest is skipped", "Fail x; Echo y; Echo z\n",
       Lines({"x\nSkipped:  Echo y\nSkipped:  Echo z\n"}), true},
      {"only white space after a failure gives NIL", "Fail x;  \t\n", Lines({"x\n"}), false},
      {"after a success the rest runs", "Echo a; Echo b;\n", Lines({"a\nb\n"}), false},
  });
}

// Answerback's first argument becomes the result and the rest of the line is printed with its
// leading blank; "Failure" fails the run, and a parenthesized group comes back as a list that
// PrevResult shows.
TEST(Simple, Answerback) {
  RunCases({
      {"a failure with its message", "Answerback Failure no disk\n", Lines({" no disk\n"}), true},
      {"nothing gives NIL", "Answerback\nPrevResult\n", Lines({"", "previous Result = NIL\n"}),
       false},
      {"a value and the rest of the line", "Answerback (a \"b\") c\nPrevResult\n",
       Lines({" c\n", "previous Result = (a b)\n"}), false},
  });
}

TEST(Simple, Date) {
  std::string out = RunScript("Date\n");
  // The pattern takes the prompts before and after Date's line: month name, day, year, a 12-hour
  // time with am or pm, then any text to the line feed.
  EXPECT_TRUE(std::regex_match(out, std::regex("Commander % [A-Z][a-z]+ [0-9]{1,2}, [0-9]{4} "
                                               "[0-9]{1,2}:[0-9]{2}:[0-9]{2} [ap]m [^\n]*\n"
                                               "Commander % ")))
      << out;
}

// In both cases the following Echo still runs, so the loop survives the abort and the dialogue.
TEST(Simple, AbortAndError) {
  RunCases({
      {"Abort", "Abort\nEcho after\n", Lines({" -- Aborted\n", "after\n"}), true},
      {"ERROR reaches the uncaught-error dialogue", "ERROR\nEcho after\n",
       Lines({"\n*** Uncaught ERROR or SIGNAL: RuntimeError.UnnamedError\n", "after\n"}), true},
  });
}

TEST(Simple, Sleep) {
  // Exactly one argument is accepted; 99999999999 is above 2147483647, the INT limit, so it is
  // refused like x and -1.
  RunCases({
      {"no argument", "Sleep\n", Lines({"Usage: Sleep seconds\n"}), true},
      {"two arguments", "Sleep 1 2\n", Lines({"Usage: Sleep seconds\n"}), true},
      {"not a number", "Sleep x\n", Lines({"Bad arg\n"}), true},
      {"negative", "Sleep -1\n", Lines({"Bad arg\n"}), true},
      {"beyond an INT", "Sleep 99999999999\n", Lines({"Bad arg\n"}), true},
      {"zero", "Sleep 0\n", Lines({""}), false},
  });
}

TEST(Simple, Unregister) {
  // Names are removed left to right until the first unknown one, so Date goes and Version stays.
  RunCases({
      {"no name", "Unregister\n",
       Lines({"Unregister commands\nUsage: Unregister commandname ...\n"}), true},
      {"names before a missing one stay unregistered", "Unregister Date nosuch Version\n",
       Lines({"Unregister: nosuch not found\n"}), true},
  });
  EXPECT_EQ(Lookup("Date"), nullptr);
  EXPECT_NE(Lookup("Version"), nullptr);
  RunCases({{"the rest of the registry works", "Unregister Version; Echo ok\n", Lines({"ok\n"}),
             false}});
  EXPECT_EQ(Lookup("Version"), nullptr);
}

TEST(Simple, Version) {
  // The expected text is built from the release record the interface reports, so no particular
  // release numbers are assumed.
  InterfaceRecord* sv = Bind(SystemVersion::kInterface);
  const SystemVersion::ReleaseRec* r = SystemVersion::Release(sv);
  const std::string major = std::to_string(r->major), minor = std::to_string(r->minor),
                    patch = std::to_string(r->patch);
  // Version n prints the first n parts; 4294967295 is 2^32-1, read as the INT -1, so like 0 it
  // prints the major alone.
  RunCases({
      {"major and minor", "Version\n", Lines({major + "." + minor + "\n"}), false},
      {"all three", "Version 3\n", Lines({major + "." + minor + "." + patch + "\n"}), false},
      {"two", "Version 2\n", Lines({major + "." + minor + "\n"}), false},
      {"one", "Version 1\n", Lines({major + "\n"}), false},
      {"zero counts as one", "Version 0\n", Lines({major + "\n"}), false},
      {"beyond INT range counts as negative", "Version 4294967295\n", Lines({major + "\n"}), false},
      {"not a number", "Version x\n", Lines({"Print Tavro version number\n"}), true},
  });
}

}  // namespace
}  // namespace shelltest
