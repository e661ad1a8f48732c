// Script tests of "?" and Help (the listing's columns and doc lines) and of the line
// filters Indent, PrefixLines and ReadTo, which read the rest of the script as their input.
#include <algorithm>
#include <sstream>

#include "commander/tests/shell_world.h"

namespace shelltest {
namespace {

// The name in a field of 20 columns, a blank, and the doc's lines.
std::string Entry(const std::string& name, const std::string& docLines) {
  std::string field = name;
  if (field.size() < 20) field.resize(20, ' ');
  return field + " " + docLines + "\n";
}

TEST(Help, Listing) {
  RunCases({
      {"a second pass with a star", "Help Ec\n",
       Lines({Entry("Echo",
                    "Print command line arguments\n    \t-s  supress whitespace\n    \t-n  no "
                    "newline")}),
       false},
      {"several patterns, sorted", "? fail Abort\n",
       Lines({Entry("Abort", "Abort -- Raises ABORTED") +
              Entry("Fail", "This command always fails")}),
       false},
      {"a pattern with a star", "Help *Priority\n",
       Lines({Entry("BackgroundPriority",
                    "(uninterpreted) Execute rest of command line at background priority") +
              Entry("ForegroundPriority",
                    "(uninterpreted) Execute rest of command line at foreground priority") +
              Entry("NormalPriority",
                    "(uninterpreted) Execute rest of command line at normal priority")}),
       false},
      {"a name longer than the field", "Help SetListProcessProperty\n",
       Lines({"SetListProcessProperty bind propertyName in the process property list to the "
              "LIST OF ROPE = [elt, elt, ...]\n"}),
       false},
      {"a doc that ends with blanks after a line feed", "Help map\n",
       Lines({Entry("Map",
                    "maps the first argument as a command over the other arguments\n      -a  "
                    "return failure if any command fails\n      -e  return failure if every "
                    "command fails\n      -q  quit on failure, return failure\n      -s  quit "
                    "on success, return success\n      ")}),
       false},
      {"a doc that ends with a line feed", "Alias hi Echo hi\nHelp hi\n",
       Lines({"", Entry("hi", "Alias  hi Echo hi\n")}), false},
      {"no pattern", "Help\n? \n", Lines({"Usage: Help pattern ...\n", "Usage: ? pattern ...\n"}),
       true},
      {"nothing matches", "Help zzzz*\n", Lines({"No matching commands for  zzzz*\n"}), true},
  });
}

TEST(Help, ACarriageReturnInADocEndsALine) {
  CommandProcData echo = Lookup("Echo");
  Commander::Register(W0().commander, R("Crdoc"), echo->proc, R("one\rtwo\r\nthree"), 0, true);
  RunCases({{"", "Help crdoc\n", Lines({Entry("Crdoc", "one\n    two\n    \n    three")}), false}});
}

TEST(Help, EveryNameSorted) {
  std::istringstream out(RunScript("? *\n"));
  std::vector<std::string> names;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(kPrompt, 0) == 0) line.erase(0, std::string(kPrompt).size());  // the first line
    if (line.size() > 20 && line[0] != ' ') names.push_back(line.substr(0, line.find(' ')));
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
  };
  for (size_t i = 1; i < names.size(); i++)
    EXPECT_LE(lower(names[i - 1]), lower(names[i])) << names[i - 1] << " before " << names[i];
  for (const char* name : {"GetProperties", "-", "--", "/", "//", "Abort", "Map", "Prop", "Redo",
                           "History", "Version", "NormalPriority", "Echo"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(Filters, Indent) {
  RunCases({
      {"eight blanks by default", "Indent\nline one\n  two\n",
       Lines({"        line one\n          two\n"}), false},
      {"zero copies unchanged", "Indent 0\na\n\nb\n", Lines({"a\n\nb\n"}), false},
      {"80 at most", "Indent 81\n", Lines({"depth should be in [0..80]\n"}), true},
      {"negative as a signed number", "Indent 4294967295\n",
       Lines({"depth should be in [0..80]\n"}), true},
      {"not a number", "Indent x\n", Lines({"Bad arg\n"}), true},
      {"two arguments", "Indent 1 2\n", Lines({"Usage: Indent n -- Indent n spaces\n"}), true},
      {"a line longer than the buffer", "Indent 2\n" + std::string(300, 'x') + "\n",
       Lines({"  " + std::string(300, 'x') + "\n"}), false},
  });
}

TEST(Filters, PrefixLinesAndReadTo) {
  RunCases({
      {"a prefix", "PrefixLines \"> \"\na\nb\n", Lines({"> a\n> b\n"}), false},
      {"PrefixLines needs its argument", "PrefixLines\n",
       Lines({"Usage: PrefixLines <string> - prefix each line of stdin with <string>\n"}), true},
      {"ReadTo stops at the first line that is exactly the terminator",
       "ReadTo END\na\n END\nend\nEND\nEcho after\n", Lines({"a\n END\nend\n", "after\n"}), false},
      {"ReadTo without a terminator line copies to the end", "ReadTo END\na\n", Lines({"a\n"}),
       false},
      {"ReadTo needs its argument", "ReadTo\n",
       Lines({"Usage: ReadTo <string> - Copy stdin to stdout until a line with just <string> "
              "is encountered.\n"}),
       true},
  });
}

}  // namespace
}  // namespace shelltest
