// Rope comparison and search: the worked examples as tables, Match against the
// backtracking rule on random cases, and Match in linear time.
#include <functional>

#include "base/tests/rope_test_util.h"

using namespace ropetest;
using unittest::Catching;

namespace {

// Ropes of the same characters in three shapes: flat, in pieces of 2, and a substring.
std::vector<ROPE> Shapes(const std::string& s) {
  std::vector<ROPE> v;
  // The flat shape is added only when the text fits in one flat text of at most 32767 characters;
  // an empty string gives NIL, so every empty case also checks NIL against the other shapes.
  if (s.size() <= 32767) v.push_back(s.empty() ? nullptr : static_cast<ROPE>(Flat(s)));
  v.push_back(Build(s, 2));
  std::string padded = "##" + s + "###########################";
  // The characters sit at offset 2 inside a longer padded rope built in pieces of 5, so this shape
  // reads a range of a bigger rope rather than a whole one.
  v.push_back(Rope::Substr(R().rope, Build(padded, 5), 2, int32_t(s.size())));
  return v;
}

// The backtracking rule of Match, written out: the trailing literal first, then the
// pattern from the left, each '*' trying every number of characters.
bool Backtrack(const std::string& p, const std::string& o, bool caseMatters) {
  auto eq = [&](char a, char b) {
    // Caseless comparison folds only ASCII A to Z through Lower, so bytes outside that range must
    // be equal as they are.
    return caseMatters ? a == b : Lower(std::string(1, a)) == Lower(std::string(1, b));
  };
  size_t pn = p.size(), on = o.size();
  // The literal tail of the pattern is matched from the right first. For p "a*bc" and o "xbc", c
  // and b match, leaving pn 2 and on 1 for the left-to-right pass.
  while (pn > 0 && p[pn - 1] != '*') {
    if (on == 0) return false;
    if (!eq(p[pn - 1], o[on - 1])) return false;
    pn--, on--;
  }
  std::function<bool(size_t, size_t)> m = [&](size_t i, size_t j) -> bool {
    for (; i < pn; i++) {
      if (p[i] == '*') {
        // A star that is the last remaining pattern character takes whatever is left of the
        // object.
        if (i + 1 == pn) return true;
        // k runs up to on inclusive, so a star may also take nothing or everything that remains.
        for (size_t k = j; k <= on; k++)
          if (m(i + 1, k)) return true;
        return false;
      }
      if (j >= on || !eq(p[i], o[j])) return false;
      j++;
    }
    // With the pattern used up, the match holds only if the whole object was used too.
    return j == on;
  };
  return m(0, 0);
}

}  // namespace

TEST(RopeCompare, EqualAndCompareExamples) {
  auto rope = R().rope;
  struct Case {
    std::string a, b;
    bool caseMatters;
    Rope::Comparison order;
  } cases[] = {
      {"", "", true, Rope::equal},         {"abc", "ABC", false, Rope::equal},
      {"abc", "ABC", true, Rope::greater}, {"abc", "abd", true, Rope::less},
      {"ab", "abc", true, Rope::less},     {"B", "a", false, Rope::greater},
      {"_", "a", false, Rope::less},       {"_", "A", true, Rope::greater},
      {"\xff", "a", true, Rope::greater},  {"same text of some length", "same text of some length", true, Rope::equal},
  };
  // Each case runs over all nine pairs of shapes. The cases show that caseless order folds to
  // lower case: '_' (0x5F) is less than 'a' when case is ignored, but greater than 'A' when it
  // matters. The byte 0xFF ranks above 'a', so bytes compare unsigned.
  for (const Case& c : cases)
    for (ROPE a : Shapes(c.a))
      for (ROPE b : Shapes(c.b)) {
        EXPECT_EQ(Rope::Compare(rope, a, b, c.caseMatters), c.order) << c.a << " " << c.b;
        EXPECT_EQ(Rope::Equal(rope, a, b, c.caseMatters), c.order == Rope::equal) << c.a;
      }
  // NIL and a new text of length 0 are both the empty rope.
  EXPECT_TRUE(Rope::Equal(rope, nullptr, Rope::NewText(rope, 0), true));
}

TEST(RopeCompare, SubstringComparisons) {
  auto rope = R().rope;
  ROPE s1 = Build("xxABCDEFyy", 3), s2 = Build("abcdefgh", 2);
  EXPECT_EQ(Rope::CompareSubstrs(rope, s1, 2, 6, s2, 0, 6, false), Rope::equal);
  // s1 from 2 for 6 is "ABCDEF"; with case significant, 'A' sorts before 'a'.
  EXPECT_EQ(Rope::CompareSubstrs(rope, s1, 2, 6, s2, 0, 6, true), Rope::less);
  // "ABCDEFyy" has "abcdef" as a caseless prefix and is longer, so it is greater.
  EXPECT_EQ(Rope::CompareSubstrs(rope, s1, 2, 100, s2, 0, 6, false), Rope::greater);  // cut to 8
  EXPECT_EQ(Rope::CompareSubstrs(rope, s1, 2, 5, s2, 0, 6, false), Rope::less);
  // Lengths of 0 or less are empty ranges, even at a start beyond the end.
  EXPECT_EQ(Rope::CompareSubstrs(rope, s1, 50, 0, s2, 70, -2, true), Rope::equal);
  // A start past the end (11 in a rope of 10) raises ArithmeticFault; a negative start raises
  // BoundsFault instead.
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
    Rope::CompareSubstrs(rope, s1, 11, 1, s2, 0, 1, true);
  }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    Rope::CompareSubstrs(rope, s1, -1, 1, s2, 0, 1, true);
  }).raised);
  EXPECT_TRUE(Rope::EqualSubstrs(rope, s1, 2, 6, s2, 0, 6, false));
  EXPECT_FALSE(Rope::EqualSubstrs(rope, s1, 2, 6, s2, 0, 6, true));
  EXPECT_FALSE(Rope::EqualSubstrs(rope, s1, 2, 6, s2, 0, 5, false));
  EXPECT_TRUE(Rope::EqualSubstrs(rope, s1, 2, 0, s2, 40, 0, true));
}

TEST(RopeCompare, RunAndIsPrefix) {
  auto rope = R().rope;
  for (ROPE a : Shapes("abcd"))
    for (ROPE b : Shapes("xbcx")) EXPECT_EQ(Rope::Run(rope, a, 1, b, 1, true, 10), 2);
  ROPE a = Build("Hello World", 2), b = Flat("hello world!");
  // The run stops at the end of a (11 characters) even though the maximum is 100.
  EXPECT_EQ(Rope::Run(rope, a, 0, b, 0, false, 100), 11);
  EXPECT_EQ(Rope::Run(rope, a, 0, b, 0, true, 100), 0);
  EXPECT_EQ(Rope::Run(rope, a, 0, b, 0, false, 4), 4);
  // A start equal to the size of a leaves nothing to compare, so the run is 0.
  EXPECT_EQ(Rope::Run(rope, a, 11, b, 0, false, 4), 0);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Run(rope, a, -1, b, 0, true, 4); }).raised);
  // NIL, the empty rope, is a prefix of any rope.
  EXPECT_TRUE(Rope::IsPrefix(rope, nullptr, Flat("x"), true));
  EXPECT_TRUE(Rope::IsPrefix(rope, a, b, false));
  EXPECT_FALSE(Rope::IsPrefix(rope, b, a, false));
  EXPECT_FALSE(Rope::IsPrefix(rope, a, b, true));
}

TEST(RopeCompare, SearchExamples) {
  auto rope = R().rope;
  struct Case {
    std::string s1, s2;
    int32_t pos;
    bool caseMatters;
    int32_t index, find, back;  // Index, Find, FindBackward
  } cases[] = {
      {"abcabc", "bc", 1, true, 1, 1, 1},     {"abcabc", "bc", 10, true, 6, -1, 4},
      {"abcabc", "bc", 2, true, 4, 4, 1},     {"abc", "x", 0, true, 3, -1, -1},
      {"abc", "", 5, true, 5, 5, 3},          {"abc", "", 3, true, 3, -1, 3},
      {"abc", "", 1, true, 1, 1, 1},          {"aXbxB", "xb", 0, false, 1, 1, -1},
      {"aXbxB", "xb", 2, false, 3, 3, 1},     {"aXbxB", "xb", 0, true, 5, -1, -1},
      {"aaaa", "aa", 0, true, 0, 0, 0},       {"aaaa", "aa", 9, true, 4, -1, 2},
      {"ab", "abc", 0, true, 2, -1, -1},
  };
  // In the "abcabc"/"bc" case at pos 10, Index answers 6 (the size) where Find answers -1.
  // FindBackward first clamps the position, then finds the last "bc" at 4. For "aaaa"/"aa" at pos
  // 9, the backward search starts at 4 - 2 = 2.
  for (const Case& c : cases)
    for (ROPE s1 : Shapes(c.s1))
      for (ROPE s2 : Shapes(c.s2)) {
        EXPECT_EQ(Rope::Index(rope, s1, c.pos, s2, c.caseMatters), c.index) << c.s1 << "/" << c.s2;
        EXPECT_EQ(Rope::Find(rope, s1, s2, c.pos, c.caseMatters), c.find) << c.s1 << "/" << c.s2;
        EXPECT_EQ(Rope::FindBackward(rope, s1, s2, c.pos, c.caseMatters), c.back)
            << c.s1 << "/" << c.s2 << " " << c.pos;
      }
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Find(rope, Flat("abc"), Flat("b"), -1, true); }).raised);
}

TEST(RopeCompare, MatchExamples) {
  auto rope = R().rope;
  struct Case {
    std::string pattern, object;
    bool caseMatters, match;
  } cases[] = {
      {"*.ps*", "file.ps", true, true}, {"a*c", "abbc", true, true}, {"", "", true, true},
      {"", "a", true, false},           {"A*", "abc", false, true},  {"A*", "abc", true, false},
      {"*", "", true, true},            {"**", "xyz", true, true},   {"a*b*c", "abXbYc", true, true},
      {"a*b*c", "acb", true, false},    {"abc", "abc", true, true},  {"abc", "abcd", true, false},
      {"*ab", "aab", true, true},       {"ab*ab", "ab", true, false}, {"ab*ab", "abab", true, true},
  };
  // "ab*ab" against "ab" fails: the literal tail and the literal head need four characters and
  // cannot overlap.
  for (const Case& c : cases)
    for (ROPE p : Shapes(c.pattern))
      for (ROPE o : Shapes(c.object))
        EXPECT_EQ(Rope::Match(rope, p, o, c.caseMatters), c.match) << c.pattern << " " << c.object;
}

TEST(RopeCompare, MatchAgreesWithBacktracking) {
  auto rope = R().rope;
  unittest::Rng rng;
  // The seed goes into the trace so that a failing case can be replayed.
  SCOPED_TRACE(testing::Message() << "seed " << rng.seed);
  auto text = [&](size_t n, const char* alphabet) {
    std::string s;
    size_t k = std::strlen(alphabet);
    for (size_t i = 0; i < n; i++) s += alphabet[rng.Below(uint32_t(k))];
    return s;
  };
  for (int iter = 0; iter < 3000; iter++) {
    // Patterns of at most 7 and objects of at most 11 characters keep the exponential Backtrack
    // fast. The alphabets mix case so that both settings of caseMatters are exercised.
    std::string p = text(rng.Below(8), "ab*A"), o = text(rng.Below(12), "abAB");
    bool caseMatters = rng.Below(2);
    ASSERT_EQ(Rope::Match(rope, Build(p, 3), Build(o, 2), caseMatters), Backtrack(p, o, caseMatters))
        << p << " / " << o << " " << caseMatters;
  }
}

// Patterns that make backtracking take exponential time are answered at once.
TEST(RopeCompare, MatchTakesLinearTime) {
  auto rope = R().rope;
  std::string p;
  // Forty "*a" groups: a backtracker would try a huge number of ways to split 200000 'a's among
  // the stars.
  for (int i = 0; i < 40; i++) p += "*a";
  std::string o(200000, 'a');
  EXPECT_FALSE(Rope::Match(rope, Flat(p + "*b"), Build(o, 1000), true));
  EXPECT_TRUE(Rope::Match(rope, Flat(p + "*"), Build(o, 1000), true));
  // The literal tail 'b' fails against the last 'a' at once.
  EXPECT_FALSE(Rope::Match(rope, Flat(p + "b"), Build(o, 1000), true));
  EXPECT_TRUE(Rope::Match(rope, Flat(p), Build(o, 1000), true));
}

TEST(RopeCompare, SkipExamples) {
  auto rope = R().rope;
  struct Case {
    std::string s;
    int32_t pos;
    std::string skip;
    int32_t to, over;
  } cases[] = {
      {"a b", 0, " ", 1, 0},   {"ab", 0, "", 2, 0},   {"  x", 0, " ", 0, 2},
      {"   ", 1, " ", 1, 3},   {"abc", 3, "c", 3, 3}, {"abc", 7, "c", 3, 3},
      {"xyzzy", 1, "zy", 1, 5}, {"Aa", 0, "a", 1, 0},
  };
  // The table reads as follows. SkipTo gives the first position from pos whose character is in
  // skip, or the size. SkipOver gives the first position whose character is not in skip. For
  // "xyzzy" from 1 with "zy", 'y' is already in the set, so SkipTo stays at 1 and SkipOver runs to
  // 5. A pos past the end is clamped to the size. An empty set sends SkipTo to the end and leaves
  // SkipOver where it starts. Case matters: 'A' is not in "a".
  for (const Case& c : cases)
    for (ROPE s : Shapes(c.s))
      for (ROPE skip : Shapes(c.skip)) {
        EXPECT_EQ(Rope::SkipTo(rope, s, c.pos, skip), c.to) << c.s << "/" << c.skip;
        EXPECT_EQ(Rope::SkipOver(rope, s, c.pos, skip), c.over) << c.s << "/" << c.skip;
      }
}

TEST(RopeCompare, Sizes) {
  auto rope = R().rope;
  EXPECT_TRUE(Rope::IsEmpty(rope, nullptr));
  EXPECT_TRUE(Rope::IsEmpty(rope, Rope::NewText(rope, 0)));
  EXPECT_FALSE(Rope::IsEmpty(rope, Flat("a")));
  ROPE r = Build(std::string(1000, 'q'), 10);
  EXPECT_EQ(Rope::Size(rope, r), 1000);
  EXPECT_EQ(Rope::Length(rope, r), 1000);
  // A TEXT of capacity 40 holding 3 characters has length 3, not its capacity.
  EXPECT_EQ(Rope::Length(rope, Text("abc", 40)), 3);
}
