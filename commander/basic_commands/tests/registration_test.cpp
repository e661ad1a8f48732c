// Every basic command name is registered with its doc, client data and interpreted flag;
// names served by one procedure share it.
#include <map>

#include "commander/tests/shell_world.h"

namespace shelltest {
namespace {

// Each row is one name as Lookup must find it after registration.
struct Registration {
  const char* name;
  const char* procedure;  // names with the same procedure share one
  // The text must match the registered doc exactly, embedded newlines, tabs and trailing spaces
  // included.
  const char* doc;
  const char* clientData;  // the atom's name, or nullptr for NIL
  bool interpreted;
};

// Client data is what tells apart names served by one procedure: for example, the four Control
// names carry the atoms Verbose, Terse, Statistics and HistoryLog, and the three Priority names
// carry Foreground, Background and Normal.
const Registration kAll[] = {
    {"GetProperties", "Properties", "Display command tool property list", nullptr, true},
    {"GetProcessProperties", "Properties", "Display process properties list", "ProcessProperties",
     true},
    {"SetProperty", "SetProperty",
     "SetProperty propertyName value - change or add to the command tool property list", nullptr,
     true},
    {"SetProcessProperty", "SetProperty",
     "SetProperty propertyName value - change or add to the process property list",
     "ProcessProperties", true},
    {"SetListProperty", "SetProperty",
     "SetProperty propertyName elt elt ... - bind propertyName in the command tool property "
     "list to the LIST OF ROPE = [elt, elt, ...]",
     "List", true},
    {"SetListProcessProperty", "SetProperty",
     "bind propertyName in the process property list to the LIST OF ROPE = [elt, elt, ...]",
     "ListProcessProperties", true},
    {"-", "Comment", "Comment", nullptr, false},
    {"--", "Comment", "Comment", nullptr, false},
    {"/", "Comment", "Comment", nullptr, false},
    {"//", "Comment", "Comment", nullptr, false},
    {"?", "Help", "List registered commands", nullptr, true},
    {"Abort", "Abort", "Abort -- Raises ABORTED", nullptr, true},
    {"Alias", "Alias",
     "Define a new command in terms of others, using blind string-matching for parameters.",
     nullptr, false},
    {"Aliases", "Aliases", "List all Aliases", nullptr, true},
    {"Answerback", "Answerback", "reads result and msg from command line", nullptr, true},
    {"Date", "Date", "Print date and time", nullptr, true},
    {"Echo", "Echo", "Print command line arguments\n\t-s  supress whitespace\n\t-n  no newline",
     nullptr, true},
    {"ERROR", "ERROR", "Error -- Raises unnamed ERROR", nullptr, true},
    {"Fail", "Fail", "This command always fails", nullptr, true},
    {";", "FailSkip", "Skip on failure", nullptr, true},
    {"Help", "Help", "List registered commands", nullptr, true},
    {"Indent", "Indent", "Indent n -- Indent n spaces", "Indent", true},
    {"PrefixLines", "Indent", "PrefixLines <string> - prefix each line of stdin with <string>",
     "PrefixLines", true},
    {"PrevResult", "PrevResult", "- print the result of the previous command", nullptr, true},
    {"ResultOf", "ResultOf", "<command> - print the result of the given command (uninterpreted)",
     nullptr, false},
    {"ReadTo", "Indent",
     "ReadTo <string> - Copy stdin to stdout until a line with just <string> is encountered.",
     "ReadTo", true},
    {"Synonym", "Synonym",
     "Give a command a new name. [ -i | -~i ] newname oldname\n  -i  newname should be "
     "interpreted\n  -~i  newname should be uninterpreted",
     nullptr, true},
    {"Shift", "Shift", "Shift command-line (uninterpreted)", nullptr, false},
    {"ShiftInterp", "Shift", "ShiftInterp command-line (interpreted)", nullptr, true},
    {"Command", "Shift", "do command-line as a command", nullptr, true},
    {"Commander", "Commander", "Make a nested commander", nullptr, true},
    {"Sleep", "Sleep", "Sleep n -- pause for n seconds", nullptr, true},
    {"Time", "Time", "Time command-line (uninterpreted)", nullptr, false},
    {"Unregister", "Unregister", "Unregister commands\nUsage: Unregister commandname ...", nullptr,
     true},
    {"Verbose", "Control",
     "Control command tracing (inverse of Terse)\nUsage: Verbose [locally] [on|off|toggle|?]",
     "Verbose", true},
    {"Terse", "Control",
     "Control command tracing (inverse of Verbose)\nUsage: Terse [locally] [on|off|toggle|?]",
     "Terse", true},
    {"Statistics", "Control",
     "Control statistics printing\nUsage: Statistics [locally] [on|off|toggle|?]", "Statistics",
     true},
    {"HistoryLog", "Control",
     "Control history logging\nUsage: HistoryLog [locally] [on|off|toggle|?]", "HistoryLog", true},
    {"Version", "Version", "Print Tavro version number", nullptr, true},
    {"ForegroundPriority", "Priority",
     "(uninterpreted) Execute rest of command line at foreground priority", "Foreground", true},
    {"BackgroundPriority", "Priority",
     "(uninterpreted) Execute rest of command line at background priority", "Background", true},
    {"NormalPriority", "Priority",
     "(uninterpreted) Execute rest of command line at normal priority", "Normal", true},
    {"Redo", "Redo", "Redo <string> \x18 redoes the last command that begins with string", nullptr,
     true},
    {"History", "History",
     "History <option>* <n> \x18 lists the last n commands in this CommandTool viewer\n"
     "  -% \tomit % prompt\n  +%\tinclude % prompt\n  -d\tremove duplicate commands\n"
     "  +d\tinclude duplicates",
     nullptr, true},
    {"Prop", "Prop",
     "print a property value, providing a default\nargs: [ switch ] propname [ defaultvalue ]\n"
     "switches: -q => always quote;  -s => never quote;  -f => fail if property is undefined",
     nullptr, true},
    {"Map", "Map",
     "maps the first argument as a command over the other arguments\n  -a  return failure if "
     "any command fails\n  -e  return failure if every command fails\n  -q  quit on failure, "
     "return failure\n  -s  quit on success, return success\n  ",
     nullptr, true},
};

TEST(Registration, All46NamesWithDocsDataAndFlags) {
  // A row added or dropped shows up here first, before the counts of procedures below.
  ASSERT_EQ(std::size(kAll), 46u);
  std::map<std::string, const ProcDescriptor*> procedures;
  for (const Registration& r : kAll) {
    // This tags any failure in the loop with the name being checked.
    SCOPED_TRACE(r.name);
    CommandProcData pd = Lookup(r.name);
    ASSERT_NE(pd, nullptr);
    ASSERT_NE(pd->proc, nullptr);
    EXPECT_EQ(S(pd->doc), r.doc);
    EXPECT_EQ(pd->interpreted != 0, r.interpreted);
    // Rows with nullptr expect the word 0, which is how NIL client data is stored.
    EXPECT_EQ(pd->clientData, r.clientData == nullptr ? 0 : W(A(r.clientData)));
    // The first row for a procedure label records its pointer; each later row with the same label
    // must hold that same pointer.
    auto [it, added] = procedures.emplace(r.procedure, pd->proc);
    if (!added) {
      EXPECT_EQ(it->second, pd->proc) << "shares " << r.procedure;
    }
  }
  // The rows use 29 procedure labels.
  EXPECT_EQ(procedures.size(), 29u);  // 46 names served by 29 procedures
  // Reversing the map counts distinct pointers. If two labels shared a procedure, this count would
  // fall below 29, so labels and procedures must pair one to one.
  std::map<const ProcDescriptor*, int> distinct;
  for (auto& [name, proc] : procedures) distinct[proc]++;
  EXPECT_EQ(distinct.size(), 29u);
}

// Registering "Echo" again with Fail's procedure replaces the entry: its doc becomes "mine", and
// "Echo x" now prints x and ends failed.
TEST(Registration, ALaterRegistrationReplacesABasicCommand) {
  CommandProcData fail = Lookup("Fail");
  Commander::Register(W0().commander, R("Echo"), fail->proc, R("mine"), 0, true);
  EXPECT_EQ(S(Lookup("Echo")->doc), "mine");
  RunCases({{"Echo is now Fail", "Echo x\n", std::string(kPrompt) + "x\n" + kPrompt, true}});
}

}  // namespace
}  // namespace shelltest
