// Script tests of Alias, Aliases and Synonym.
#include "commander/tests/shell_world.h"

namespace shelltest {
namespace {

// Each case gives a script, the whole expected output as one text per prompt, and whether a
// command failed; a definition line writes nothing, hence the leading empty text.
TEST(Alias, Parameters) {
  // Substitution is textual and single-pass: in "X-x mix" with x = Q every x inside a word is
  // replaced, giving "Q-Q miQ", and "sw b a" yields "b a" because a substituted actual is not
  // substituted again.
  RunCases({
      {"one parameter", "Alias greet (who) Echo hello who\ngreet World\n",
       Lines({"", "hello World\n"}), false},
      {"names match anywhere, ignoring case", "Alias a1 (x) Echo X-x mix\na1 Q\n",
       Lines({"", "Q-Q miQ\n"}), false},
      {"swapped actuals each appear once", "Alias sw (a b) Echo a b\nsw b a\n",
       Lines({"", "b a\n"}), false},
      {"missing actuals are empty, extra ones appended",
       "Alias two (p q) Echo [p] [q]\ntwo 1\ntwo 1 2 3\n", Lines({"", "[1] []\n", "[1] [2] 3\n"}),
       false},
      {"an actual keeps its quotes", "Alias q1 (v) Echo -s v v\nq1 \"a b\"\n",
       Lines({"", "a ba b\n"}), false},
      {"a quoted parameter name", "Alias qn (a \"b\") Echo a b\nqn 1 2\n", Lines({"", "1 2\n"}),
       false},
      {"no parameters: the arguments follow the body", "Alias ee Echo x\nee y z\n",
       Lines({"", "x y z\n"}), false},
      {"an alias runs in a child commander", "Alias two Echo a; Echo b\ntwo\n",
       Lines({"", "a\nb\n"}), false},
  });
}

// A parameter named by digits may only come first; the later positions refuse such a name, and an
// empty name is refused too.
TEST(Alias, NumericAndEmptyParameterNames) {
  RunCases({
      {"a digit name alone is substituted directly", "Alias n1 (\"1\") Echo 1 and 1\nn1 Z\n",
       Lines({"", "Z and Z\n"}), false},
      {"a digit name first among several", "Alias n3 (\"7\" b) Echo 7 b\nn3 x y\n",
       Lines({"", "x y\n"}), false},
      {"a digit name after the first is refused", "Alias n2 (a \"2\") Echo a 2\n",
       Lines({"a numeric parameter name is allowed only as the first parameter of an alias: "
              "2\n"}),
       true},
      {"an empty name is refused", "Alias e1 (a \"\") Echo a\n",
       Lines({"empty parameter name in alias definition\n"}), true},
  });
  // A refused definition leaves its name unregistered.
  EXPECT_EQ(Lookup("n2"), nullptr);
  EXPECT_EQ(Lookup("e1"), nullptr);
}

// A bare "Alias" reports the same message as an alias whose body names only itself.
TEST(Alias, BadDefinitions) {
  RunCases({
      {"an unclosed list", "Alias x (a\n", Lines({"bad parameter list for alias definition\n"}),
       true},
      {"a number in the list", "Alias x (a 12) Echo\n",
       Lines({"bad parameter list for alias definition\n"}), true},
      {"NIL in the list", "Alias x (a NIL) Echo\n",
       Lines({"bad parameter list for alias definition\n"}), true},
      {"a recursive alias of nothing", "Alias Zork Zork x\n",
       Lines({"undefined recursive alias\n"}), true},
      {"nothing at all", "Alias\n", Lines({"undefined recursive alias\n"}), true},
  });
  // Zork stays unregistered after its refused definition.
  EXPECT_EQ(Lookup("Zork"), nullptr);
}

// Names are looked up ignoring case, so "Alias E e 3" replaces e; "e 4" runs the previous e (e 2)
// with "3 4", which runs Echo 1 with "2 3 4".
TEST(Alias, RecursiveAliasesCallWhatTheNameHadBefore) {
  RunCases({
      {"redefined in terms of itself, three times",
       "Alias e Echo 1\nAlias e e 2\nAlias E e 3\ne 4\n", Lines({"", "", "", "1 2 3 4\n"}), false},
      {"the wrapped command sees its own client data", "Alias Verbose Verbose ?\nVerbose\n",
       Lines({"", "Verbose off\n"}), false},
      {"parameters, then the previous command",
       "Alias Prop (n) Prop -s n\nSetProperty k \"a b\"\nProp k\n", Lines({"", "", "a b\n"}),
       false},
      {"over a basic command", "Alias Echo Echo [\nEcho x\n", Lines({"", "[ x\n"}), false},
  });
}

// Aliases prints each defining line with two blanks after "Alias", sorted by name, and leaves out
// bb because it is a synonym.
TEST(Alias, AliasesListsDefiningLinesSortedWithoutSynonyms) {
  RunCases({{"listing", "Alias zz Echo z\nAlias aa (p) Echo p\nSynonym bb aa\nbb q\nAliases\n",
             Lines({"", "", "", "q\n", "Alias  aa (p) Echo p\nAlias  zz Echo z\n"}), false}});
  // A synonym's doc is the old doc after "(formerly aa) ".
  EXPECT_EQ(S(Lookup("bb")->doc), "(formerly aa) Alias  aa (p) Echo p\n");
}

// With -~i the line reaches Echo uninterpreted, so ";" does not split it and $x comes through as
// written; the switch letter is matched ignoring case, as "-I" shows.
TEST(Alias, Synonym) {
  RunCases({
      {"uninterpreted", "Synonym -~i Shout Echo\nShout a;b $x\n", Lines({"", "a ; b $x\n"}), false},
      {"interpreted", "Synonym -I RO ResultOf\nRO Echo a; Echo b\n",
       Lines({"", "a\nResult = NIL\nb\n"}), false},
      {"a third name", "Synonym x y z\n",
       Lines({"Give a command a new name. [ -i | -~i ] newname oldname\n  -i  newname should "
              "be interpreted\n  -~i  newname should be uninterpreted\n"}),
       true},
      {"one name", "Synonym x\n",
       Lines({"Give a command a new name. [ -i | -~i ] newname oldname\n  -i  newname should "
              "be interpreted\n  -~i  newname should be uninterpreted\n"}),
       true},
      {"another switch", "Synonym -q x Echo\n",
       Lines({"Give a command a new name. [ -i | -~i ] newname oldname\n  -i  newname should "
              "be interpreted\n  -~i  newname should be uninterpreted\n"}),
       true},
      {"an unregistered old name", "Synonym x nosuch\n", Lines({"nosuch not found\n"}), true},
  });
  // A synonym shares the old command's proc and gets its own interpretation flag and prefixed doc.
  CommandProcData shout = Lookup("Shout"), echo = Lookup("Echo");
  EXPECT_EQ(shout->proc, echo->proc);
  EXPECT_FALSE(shout->interpreted);
  EXPECT_EQ(S(shout->doc), "(formerly Echo) " + S(echo->doc));
  EXPECT_TRUE(Lookup("RO")->interpreted);
  // Without a switch the new name keeps the old command's interpretation, which for Alias is
  // uninterpreted.
  RunCases({{"the old interpretation is kept", "Synonym Rem Alias\n", Lines({""}), false}});
  EXPECT_FALSE(Lookup("Rem")->interpreted);
}

}  // namespace
}  // namespace shelltest
