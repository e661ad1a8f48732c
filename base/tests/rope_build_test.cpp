// Rope constructors and balancing through the Rope interface: the worked examples, the
// depth and size limits, and malformed trees (forged here with the representation).
#include "base/rope/rope_impl.h"
#include "base/tests/rope_test_util.h"

using namespace ropetest;
using unittest::Catching;

namespace {

std::string Letters(size_t n, char from = 'a') {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = char(from + i % 26);
  return s;
}

Rope::Structure Verify(ROPE r) {
  Rope::Structure s{};
  Rope::VerifyStructure(R().rope, &s, r);
  return s;
}

bool IsFlatText(ROPE r) { return r != nullptr && !r->IsNode(); }

ROPE Empty() { return Rope::NewText(R().rope, 0); }

}  // namespace

TEST(RopeBuild, ConcatExamples) {
  auto rope = R().rope;
  ROPE x = Flat("hello world, this is long enough");
  EXPECT_EQ(Rope::Concat(rope, nullptr, nullptr), nullptr);
  EXPECT_EQ(Rope::Concat(rope, x, nullptr), x);
  EXPECT_EQ(Rope::Concat(rope, Empty(), x), x);
  EXPECT_EQ(Rope::Concat(rope, x, Empty()), x);

  ROPE a = Flat(Letters(12)), b = Flat(Letters(12, 'A')), c = Flat(Letters(13, 'A'));
  ROPE ab = Rope::Concat(rope, a, b);
  EXPECT_TRUE(IsFlatText(ab));
  EXPECT_EQ(Str(ab), Letters(12) + Letters(12, 'A'));
  ROPE ac = Rope::Concat(rope, a, c);
  EXPECT_FALSE(IsFlatText(ac));
  Rope::Structure s = Verify(ac);
  EXPECT_EQ(s.leaves, 2);
  EXPECT_EQ(s.nodes, 1);
  EXPECT_EQ(s.maxDepth, 2);
  EXPECT_EQ(Str(ac), Letters(12) + Letters(13, 'A'));
}

TEST(RopeBuild, CatJoinsFiveInOrder) {
  auto rope = R().rope;
  ROPE r = Rope::Cat(rope, Flat("one "), nullptr, Flat(Letters(30)), Flat(" three"), Flat("!"));
  EXPECT_EQ(Str(r), "one " + Letters(30) + " three!");
  EXPECT_EQ(Rope::Cat(rope, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Appending one character at a time: the right part of the top node grows as a flat text
// up to 12 characters; then a new node begins, one level deeper.
TEST(RopeBuild, AppendingCharactersFoldsIntoShortTexts) {
  auto rope = R().rope;
  ROPE r = Flat(Letters(30));
  std::string model = Letters(30);
  for (int n = 1; n <= 300; n++) {
    char c = char('A' + n % 26);
    r = Rope::Concat(rope, r, Rope::FromChar(rope, uint8_t(c)));
    model += c;
    Rope::Piece last{};
    Rope::ContainingPiece(rope, &last, r, Size(r) - 1);
    int32_t tail = (n - 1) % 12 + 1;
    ASSERT_EQ(Size(last.piece), tail) << n;
    ASSERT_EQ(last.index, tail - 1);
    Rope::Structure s = Verify(r);
    if (2 + (n - 1) / 12 <= 32) {
      ASSERT_EQ(s.maxDepth, 2 + (n - 1) / 12) << n;
    }
    ASSERT_LE(s.maxDepth, 32);
  }
  EXPECT_EQ(Str(r), model);
}

TEST(RopeBuild, SubstrExamples) {
  auto rope = R().rope;
  std::string text = Letters(100);
  ROPE left = Flat(text.substr(0, 60)), right = Flat(text.substr(60));
  ROPE r = Rope::Concat(rope, left, right);
  EXPECT_EQ(Rope::Substr(rope, r, Size(r), 5), Empty());
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] { Rope::Substr(rope, r, 101, 0); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Substr(rope, r, -1, 5); }).raised);
  EXPECT_EQ(Rope::Substr(rope, r, 0, Size(r)), r);
  EXPECT_EQ(Rope::Substr(rope, r, 0, 1000), r);
  EXPECT_EQ(Rope::Substr(rope, r, 5, -3), Empty());
  ROPE s = Rope::Substr(rope, r, 50, 20);  // short, across both children
  EXPECT_TRUE(IsFlatText(s));
  EXPECT_EQ(Str(s), text.substr(50, 20));
  ROPE s2 = Rope::Substr(rope, r, 1, 24);  // short, inside one flat text
  EXPECT_TRUE(IsFlatText(s2));
  EXPECT_NE(s2, left);
  EXPECT_EQ(Rope::Substr(rope, r, 0, 60), left);
  EXPECT_EQ(Rope::Substr(rope, r, 60, 40), right);
  ROPE mid = Rope::Substr(rope, r, 10, 80);
  EXPECT_EQ(Str(mid), text.substr(10, 80));
  EXPECT_EQ(Verify(mid).maxDepth, 3);  // a substring node over the concatenation
  // A substring of a substring refers to the original source.
  ROPE inner = Rope::Substr(rope, mid, 55, 25);
  EXPECT_EQ(Str(inner), text.substr(65, 25));
  EXPECT_EQ(Verify(inner).maxDepth, 2);
}

TEST(RopeBuild, ReplaceExamples) {
  auto rope = R().rope;
  std::string text = Letters(100);
  ROPE r = Flat(text), w = Flat("WITH");
  EXPECT_EQ(Rope::Replace(rope, r, 0, Size(r), w), w);
  EXPECT_EQ(Rope::Replace(rope, r, 0, 1000, nullptr), nullptr);
  EXPECT_EQ(Rope::Replace(rope, r, 7, 0, nullptr), r);
  EXPECT_EQ(Rope::Replace(rope, r, 7, -4, nullptr), r);
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] { Rope::Replace(rope, r, 101, 0, w); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Replace(rope, r, -2, 0, w); }).raised);
  ROPE small = Rope::Replace(rope, Flat("abcdefghij"), 2, 3, Flat("XY"));
  EXPECT_TRUE(IsFlatText(small));
  EXPECT_EQ(Str(small), "abXYfghij");

  // Two edits at one place, the second right after the first insert: one node whose
  // insert is the joined text.
  ROPE r1 = Rope::Replace(rope, r, 10, 5, Flat("abc"));
  ROPE r2 = Rope::Replace(rope, r1, 13, 4, Flat("de"));
  std::string m = text;
  m.replace(10, 5, "abc");
  m.replace(13, 4, "de");
  EXPECT_EQ(Str(r2), m);
  Rope::Structure s = Verify(r2);
  EXPECT_EQ(s.nodes, 1);
  EXPECT_EQ(s.leaves, 2);
  Rope::Piece p{};
  Rope::ContainingPiece(rope, &p, r2, 10);
  EXPECT_EQ(Size(p.piece), 5);  // "abcde"
  EXPECT_EQ(p.charsThere, 5);
  // A new edit that covers the whole insert merges too.
  ROPE r3 = Rope::Replace(rope, r2, 8, 9, Flat("Q"));
  m.replace(8, 9, "Q");
  EXPECT_EQ(Str(r3), m);
  EXPECT_EQ(Verify(r3).nodes, 1);
  // Once the joined insert would exceed 24 characters, a new node goes on top.
  ROPE r4 = Rope::Replace(rope, r3, 9, 0, Flat(Letters(24)));
  m.replace(9, 0, Letters(24));
  EXPECT_EQ(Str(r4), m);
  EXPECT_EQ(Verify(r4).nodes, 2);
}

TEST(RopeBuild, NewTextBounds) {
  auto rope = R().rope;
  EXPECT_EQ(Rope::NewText(rope, 0), Empty());
  TextRope t = Rope::NewText(rope, 32767);
  EXPECT_EQ(t->Length(), 32767);
  EXPECT_EQ(t->MaxLength(), 32767);
  EXPECT_EQ(t->Chars()[32766], 0);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::NewText(rope, 32768); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::NewText(rope, -1); }).raised);
}

// No size wraps: a concatenation or replacement beyond 2^31 - 1 characters is refused.
TEST(RopeBuild, SizesBeyondAnIntAreRefused) {
  auto rope = R().rope;
  ROPE big = Rope::MakeConstantRope(rope, 'x', 1500000000);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Concat(rope, big, big); }).raised);
  EXPECT_TRUE(
      Catching(unittest::BoundsFault(), [&] { Rope::Replace(rope, big, 10, 5, big); }).raised);
  ROPE almost = Rope::Concat(rope, big, Rope::MakeConstantRope(rope, 'y', 647483647));
  EXPECT_EQ(Size(almost), 2147483647);
  EXPECT_EQ(Rope::Fetch(rope, almost, 2147483646), 'y');
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    Rope::Concat(rope, almost, Rope::FromChar(rope, 'z'));
  }).raised);
}

// 33 texts of 30 characters appended one by one: the 33rd step would be 33 deep and
// rebalances. The first seven texts (depth 7, 210 >= 205 characters) stay one part, the
// other 26 are parts of their own, and the top splits 990 into 480 and 510 (a tie keeps
// the smaller left half).
TEST(RopeBuild, BalanceWorkedExample) {
  auto rope = R().rope;
  ROPE r = nullptr;
  std::string model;
  ROPE seven = nullptr;
  for (int i = 0; i < 33; i++) {
    std::string t = Letters(30, char('A' + i % 20));
    r = Rope::Concat(rope, r, Flat(t));
    model += t;
    if (i == 6) seven = r;
    ASSERT_LE(Verify(r).maxDepth, 32);
  }
  EXPECT_EQ(Str(r), model);
  Rope::Structure s = Verify(r);
  EXPECT_LT(s.maxDepth, 16);
  EXPECT_EQ(s.leaves, 33);
  // A whole child comes back as itself: the same node twice.
  ROPE left = Rope::Substr(rope, r, 0, 480);
  EXPECT_EQ(Rope::Substr(rope, r, 0, 480), left);
  EXPECT_EQ(Rope::Substr(rope, r, 480, 510), Rope::Substr(rope, r, 480, 510));
  EXPECT_NE(Rope::Substr(rope, r, 0, 450), Rope::Substr(rope, r, 0, 450));
  EXPECT_EQ(Rope::Substr(rope, r, 0, 210), seven);  // kept whole
}

TEST(RopeBuild, BalanceOfARange) {
  auto rope = R().rope;
  std::string text = Letters(5000);
  ROPE r = Build(text, 37);
  ROPE b = Rope::Balance(rope, r, 2, 5, 0);
  EXPECT_EQ(Str(b), text.substr(2, 5));
  ROPE all = Rope::Balance(rope, r, 0, 2147483647, 24);
  EXPECT_EQ(Str(all), text);
  EXPECT_LE(Verify(all).maxDepth, 32);
  // Replacement and substring nodes are dissolved into their parts.
  ROPE edited = Rope::Replace(rope, Rope::Substr(rope, r, 100, 4000), 50, 100, Flat(Letters(40)));
  std::string m = text.substr(100, 4000);
  m.replace(50, 100, Letters(40));
  ROPE eb = Rope::Balance(rope, edited, 0, 2147483647, 24);
  EXPECT_EQ(Str(eb), m);
  Verify(eb);
}

TEST(RopeBuild, VerifyStructureExamples) {
  auto rope = R().rope;
  Rope::Structure s = Verify(nullptr);
  EXPECT_EQ(s.leaves + s.nodes + s.maxDepth, 0);
  s = Verify(Flat("abc"));
  EXPECT_EQ(s.leaves, 1);
  EXPECT_EQ(s.nodes, 0);
  EXPECT_EQ(s.maxDepth, 1);
  s = Verify(Rope::Concat(rope, Flat(Letters(20)), Flat(Letters(20))));
  EXPECT_EQ(s.leaves, 2);
  EXPECT_EQ(s.nodes, 1);
  EXPECT_EQ(s.maxDepth, 2);
  ProcDescriptor never{0, 0};
  ROPE negative = Rope::MakeRope(rope, nullptr, -5, &never, nullptr, nullptr);
  EXPECT_TRUE(Catching(InvariantBroken(), [&] { Verify(negative); }).raised);
}

// Trees forged with the representation: the structure check finds what is broken, and a
// read raises Rope.Malformed instead of going outside a text.
TEST(RopeBuild, MalformedTreesAreReportedNotRead) {
  using namespace tavro::rope;
  auto rope = R().rope;
  auto forge = [](ROPE left, ROPE right, int32_t leftSize, int32_t size) {
    auto n = static_cast<ConcatRec*>(KR_NewObject(sizeof(ConcatRec), 0));
    SetNodeHead(n, uint32_t(std::max(DepthOf(left), DepthOf(right)) + 1), kConcat);
    n->size = size;
    n->left = left;
    n->right = right;
    n->leftSize = leftSize;
    return static_cast<ROPE>(n);
  };
  ROPE a = Flat(Letters(30)), b = Flat(Letters(30));
  ROPE wrongSplit = forge(a, b, 20, 60);
  EXPECT_TRUE(Catching(InvariantBroken(), [&] { Verify(wrongSplit); }).raised);
  ROPE tooLong = forge(a, b, 30, 90);  // the right text holds 30, not 60
  EXPECT_TRUE(Catching(InvariantBroken(), [&] { Verify(tooLong); }).raised);
  EXPECT_TRUE(Catching(Malformed(), [&] { Rope::Fetch(rope, tooLong, 80); }).raised);
  EXPECT_TRUE(Catching(Malformed(), [&] { Rope::Flatten(rope, tooLong, 40, 50); }).raised);
  EXPECT_TRUE(Catching(Malformed(), [&] {
    Rope::Equal(rope, tooLong, Build(Letters(30) + Letters(60)), true);
  }).raised);
  ROPE nilChild = forge(a, nullptr, 30, 60);
  EXPECT_TRUE(Catching(Malformed(), [&] { Rope::Fetch(rope, nilChild, 45); }).raised);
  EXPECT_TRUE(Catching(Malformed(), [&] { Str(nilChild); }).raised);
}

// Ropes large enough that subtrees of depth 31 count as balanced: balancing still ends
// after every constructor, within depth 32, and repeated appends do not rebalance the
// whole rope each time.
TEST(RopeBuild, BalancingEndsForHugeRopes) {
  auto rope = R().rope;
  ROPE r = nullptr, s = nullptr;
  for (int i = 0; i < 2000; i++) {
    r = Rope::Concat(rope, r, Rope::MakeConstantRope(rope, uint8_t('a' + i % 26), 1000000));
    s = Rope::Concat(rope, Rope::MakeConstantRope(rope, uint8_t('a' + i % 26), 500000), s);
    ASSERT_LE(Verify(r).maxDepth, 32) << i;
    ASSERT_LE(Verify(s).maxDepth, 32) << i;
  }
  EXPECT_EQ(Size(r), 2000000000);
  EXPECT_EQ(Rope::Fetch(rope, r, 1999999999), 'a' + 1999 % 26);
  EXPECT_EQ(Rope::Fetch(rope, s, 0), 'a' + 1999 % 26);
  ROPE both = Rope::Concat(rope, Rope::Substr(rope, r, 1000, 1000000000), s);
  EXPECT_LE(Verify(both).maxDepth, 32);
  EXPECT_EQ(Rope::Fetch(rope, both, 999999999), Rope::Fetch(rope, r, 1000999999));
  EXPECT_EQ(Rope::Fetch(rope, both, 1000000000), 'a' + 1999 % 26);
  for (int k = 0; k < 100; k++) {
    both = Rope::Replace(rope, both, k * 7919 + 13, 3, Rope::MakeConstantRope(rope, 'Z', 40));
    ASSERT_LE(Verify(both).maxDepth, 32) << k;
  }
}
