// Script tests of the property commands and Prop, at the root and in nested commanders.
#include <regex>

#include "commander/tests/shell_world.h"

namespace shelltest {
namespace {

// These headers are what GetProperties and GetProcessProperties write before their pairs.
const std::string kCommander = "commander properties:\n";
const std::string kProcess = "process properties:\n";

// Finds the atom of name in the handle's property list; an unbound name gives word 0, as
// Run.NestedCommander relies on.
Word PropOf(CommanderHandle cmd, const char* name) {
  return List::Assoc(W0().list, W(A(name)), cmd->propertyList);
}

// SetProperty writes nothing, and ropes print quoted. "x NIL" stores NIL rather than a rope, and
// an unbound name also prints NIL. In the list case the NIL element prints as "", and
// GetProperties accepts $L as well as L. A list with no elements prints NIL. The atom Answerback
// stores as Result prints with a leading $. -d, -W and -v leave the output unchanged.
TEST(Properties, SetAndGet) {
  RunCases({
      {"a rope", "SetProperty x hello\nGetProperties x\n",
       Lines({"", kCommander + "x = \"hello\"\n"}), false},
      {"a leading $ is dropped from the name", "SetProperty $y 1\nGetProperties y\n",
       Lines({"", kCommander + "y = \"1\"\n"}), false},
      {"NIL", "SetProperty x NIL\nGetProperties x\n", Lines({"", kCommander + "x = NIL\n"}), false},
      {"an unset name", "GetProperties nosuch\n", Lines({kCommander + "nosuch = NIL\n"}), false},
      {"a list, with NIL", "SetListProperty L a NIL b\nGetProperties L $L\n",
       Lines({"", kCommander + "L = RopeList[\"a\", \"\", \"b\"]\n$L = RopeList[\"a\", \"\", "
                               "\"b\"]\n"}),
       false},
      {"a list without elements", "SetListProperty M\nGetProperties M\n",
       Lines({"", kCommander + "M = NIL\n"}), false},
      {"an atom, written with $", "Answerback hello\nGetProperties Result\n",
       Lines({"\n", kCommander + "Result = $hello\n"}), false},
      {"quoting", "SetProperty q \"a\\\"b\\n\"\nGetProperties q\n",
       Lines({"", kCommander + "q = \"a\\\"b\\n\"\n"}), false},
      {"depth, width and verbose are accepted", "GetProperties -d 2 -W 80 -v x\n",
       Lines({kCommander + "x = NIL\n"}), false},
  });
}

// All three Set commands print the same SetProperty usage, since they share one procedure.
// GetProperties writes its header before "Bad args". The case of 4294967295 is refused as -1.
TEST(Properties, Usage) {
  RunCases({
      {"SetProperty with one argument", "SetProperty a\n",
       Lines({"Usage: SetProperty key value\n"}), true},
      {"SetProcessProperty with three", "SetProcessProperty a b c\n",
       Lines({"Usage: SetProperty key value\n"}), true},
      {"SetListProperty without a name", "SetListProperty\n",
       Lines({"Usage: SetProperty key value\n"}), true},
      {"-d without a number", "GetProperties -d\n", Lines({kCommander + "Bad args\n"}), true},
      {"-w with a word", "GetProperties -w x\n", Lines({kCommander + "Bad args\n"}), true},
      {"-w negative as a signed number", "GetProperties -w 4294967295\n",
       Lines({kCommander + "Bad args\n"}), true},
  });
}

TEST(Properties, TheWholeList) {
  std::string out = RunScript("SetProperty x 1\nGetProperties\n");
  // The handle's own pair prints as ^ followed by hex digits for both key and value, so each run
  // gives different text; masking it as ^X lets the output compare.
  out = std::regex_replace(out, std::regex("\\^[0-9a-fA-F]+"), "^X");
  // The handle's own pair first, then the pairs in the order they were made: x, then the
  // result and message of the command that made it.
  EXPECT_EQ(out, Lines({"", kCommander + "^X = ^X\n$x = \"1\"\n$Result = NIL\n$Msg = NIL\n\n"}));
}

TEST(Properties, NestedCommanders) {
  // A property set in a nested commander lands at the end of the shared list, so the root
  // sees it; an existing binding changes where it was made; a nearer pair made by Commander
  // keeps hiding the outer one from the nested commander.
  Script s(
      "SetProperty z outer\nCommander z inner\nSetProperty w 5\nSetProperty z changed\n"
      "GetProperties z w\n");
  s.Run();
  // The nested commander writes no prompts.
  EXPECT_EQ(s.Output(), Lines({"", kCommander + "z = \"inner\"\nw = \"5\"\n"}));
  // PropOf reads the root's list, where the nested SetProperty changed the existing z in place
  // instead of adding a pair.
  EXPECT_EQ(S(As<ROPE>(PropOf(s.root, "z"))), "changed");
  EXPECT_EQ(S(As<ROPE>(PropOf(s.root, "w"))), "5");
}

// Process properties are kept apart from the commander list, so a name set with SetProcessProperty
// is still NIL to GetProperties.
TEST(Properties, ProcessProperties) {
  RunCases({
      {"a value", "SetProcessProperty pp v\nGetProcessProperties pp\n",
       Lines({"", kProcess + "pp = \"v\"\n"}), false},
      {"a list", "SetListProcessProperty pl a b\nGetProcessProperties pl\n",
       Lines({"", kProcess + "pl = RopeList[\"a\", \"b\"]\n"}), false},
      {"not in the commander list", "SetProcessProperty pq v\nGetProperties pq\n",
       Lines({"", kCommander + "pq = NIL\n"}), false},
  });
}

// Dots, slashes, stars and digits print bare; a blank forces quotes unless -s is given. An unset
// name without a default prints "". An atom prints by its bare name. A list value counts as not
// printable, so the default d is printed. "$v" is looked up as written and is not found.
TEST(Prop, QuotingAndDefaults) {
  RunCases({
      {"plain characters", "SetProperty v abc.d/e*1\nProp v\n", Lines({"", "abc.d/e*1\n"}), false},
      {"a blank makes it quoted", "SetProperty v \"a b\"\nProp v\n", Lines({"", "\"a b\"\n"}),
       false},
      {"-s never quotes", "SetProperty v \"a b\"\nProp -s v\n", Lines({"", "a b\n"}), false},
      {"-q always quotes", "SetProperty v abc\nProp -q v\n", Lines({"", "\"abc\"\n"}), false},
      {"undefined without a default", "Prop nosuch\n", Lines({"\"\"\n"}), false},
      {"a default", "Prop nosuch dflt\n", Lines({"dflt\n"}), false},
      {"an atom by its name", "Answerback hello\nProp Result\n", Lines({"\n", "hello\n"}), false},
      {"a value of another type uses the default", "SetListProperty L a\nProp L d\n",
       Lines({"", "d\n"}), false},
      {"the name is taken as it stands", "SetProperty v 1\nProp $v\n", Lines({"", "\"\"\n"}),
       false},
  });
}

// This is the usage text Prop writes when its arguments are refused. With -f, the default does not
// save an undefined name. "-Qf" is taken as a switch word with f set and ends in the not-printable
// failure for the list L.
TEST(Prop, Failures) {
  const std::string doc =
      "print a property value, providing a default\nargs: [ switch ] propname [ defaultvalue ]"
      "\nswitches: -q => always quote;  -s => never quote;  -f => fail if property is "
      "undefined\n";
  RunCases({
      {"-f, undefined, even with a default", "Prop -f nosuch dflt\n",
       Lines({"The required property nosuch is not defined.\n"}), true},
      {"-f, not printable", "SetListProperty L a\nProp -Qf L\n",
       Lines({"", "The required property L is not printable.\n"}), true},
      {"another switch", "Prop -x v\n", Lines({doc}), true},
      {"no name", "Prop -q\n", Lines({doc}), true},
      {"an extra argument", "Prop a b c\n", Lines({doc}), true},
  });
}

TEST(Prop, CommandFileArguments) {
  // Each line asks Prop for one of the command-file arguments.
  Script s("Prop 0\nProp 1\nProp 2\n");
  // The object gets the record size plus room for two more ROPEs, and length is set to 3.
  auto v = static_cast<ArgumentVector>(
      KR_NewObject(sizeof(ArgumentVectorRec) + 2 * sizeof(ROPE),
                   KR_GetTypeIndexS(CommanderOps::kArgumentVectorType.get())));
  v->length = 3;
  v->elements[0] = R("f");
  v->elements[1] = R("p");
  v->elements[2] = R("q");
  // Bound in the root's list before the run, the vector is read by position: Prop 0 prints element
  // 1 ("p"), Prop 1 prints element 2 ("q"), and Prop 2, past the end, prints "".
  CommanderOps::PutProp(W0().ops, s.root, W(A("CommandFileArgumentVector")), W(v));
  s.Run();
  EXPECT_EQ(s.Output(), Lines({"p\n", "q\n", "\"\"\n"}));
}

}  // namespace
}  // namespace shelltest
