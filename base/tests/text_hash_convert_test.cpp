// TEXT buffers, the scratch pools, the rope hash and the unsafe string conversions,
// through their interfaces.
#include <atomic>

#include "base/tests/rope_test_util.h"
#include "platform/kernel/tests/kernel_test_util.h"

using namespace ropetest;
using unittest::Catching;

namespace {

// The signal that a scratch pool raises when a released text was changed; the test at
// WritingAfterReleaseIsCaught waits for it through Catching.
SignalId ScratchMisuse() { return RefText::ScratchMisuse(R().refText); }
// Reads the pool object kept in the given slot of R().extras, so a test can take texts straight
// from one pool with ObtainInternal instead of letting ObtainScratch choose by size.
RefTextExtras::PoolObj Pool(tavro::VarSlot<RefTextExtras::PoolObj> slot) {
  return *slot(R().extras);
}
// Copies exactly Length() bytes from Chars(), so the result does not depend on a terminating zero
// and keeps any byte value.
std::string Chars(const TextRec* t) {
  return std::string(reinterpret_cast<const char*>(t->Chars()), t->Length());
}

// A string record in plain storage: {length, maxLength, characters}.
struct Record {
  // Four header bytes and room for 64 characters, zero-filled; every Record built below must keep
  // its string within these 64 bytes, because the constructor does not check it.
  alignas(8) uint8_t bytes[4 + 64] = {};
  // The capacity is stored as given and is not checked against the string's size; the liar record
  // below relies on the fields being set freely.
  Record(std::string_view s, int capacity) {
    auto t = rec();
    t->SetMaxLength(uint32_t(capacity));
    t->SetLength(uint32_t(s.size()));
    std::memcpy(t->Chars(), s.data(), s.size());
  }
  TextRec* rec() { return reinterpret_cast<TextRec*>(bytes); }
};

}  // namespace

TEST(RefText, NewRoundsCapacityToWords) {
  auto rt = R().refText;
  struct {
    int32_t n, capacity;
  } cases[] = {{0, 0}, {1, 4}, {5, 8}, {100, 100}, {32764, 32764}, {32765, 32767}, {32767, 32767}, {-1, 32767}};
  for (auto c : cases) {
    TEXT t = RefText::New(rt, c.n);
    EXPECT_EQ(t->MaxLength(), c.capacity) << c.n;
    EXPECT_EQ(t->Length(), 0);
    EXPECT_EQ(KR_GetReferentType(t), KR_GetTypeIndexS(RefText::kTextRecType.get()));
  }
}

TEST(RefText, GrowthOfAppendChar) {
  auto rt = R().refText;
  struct {
    std::string start;
    int32_t capacity, grown;
  } cases[] = {{"", 0, 16}, {std::string(100, 'a'), 100, 200}, {std::string(20000, 'a'), 20000, 32767}};
  for (auto& c : cases) {
    TEXT t = Text(c.start, c.capacity);
    TEXT u = RefText::AppendChar(rt, t, 'Z');
    EXPECT_NE(u, t);
    EXPECT_EQ(u->MaxLength(), c.grown);
    EXPECT_EQ(Chars(u), c.start + "Z");
    EXPECT_EQ(Chars(t), c.start);  // the old text is left as it was
  }
  TEXT room = Text("ab", 8);
  // With room left the character is written in place and the same text comes back.
  EXPECT_EQ(RefText::AppendChar(rt, room, 'c'), room);
  EXPECT_EQ(Chars(room), "abc");
  TEXT full = Text(std::string(32767, 'x'), 32767);
  // A text already at 32767 cannot grow, so AppendChar raises a bounds fault.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefText::AppendChar(rt, full, 'y'); }).raised);
  // A NIL text is an empty text with no room.
  TEXT fromNil = RefText::AppendChar(rt, nullptr, 'q');
  EXPECT_EQ(Chars(fromNil), "q");
  EXPECT_EQ(fromNil->MaxLength(), 16);
}

TEST(RefText, ReserveAndAppendRope) {
  auto rt = R().refText;
  TEXT t = Text("abc", 4);
  // "abc" in a capacity of 4 has one free place, so reserving 0 or 1 keeps t; reserving 2 needs 5
  // and gives a copy whose capacity the test expects to be 20.
  EXPECT_EQ(RefText::ReserveChars(rt, t, 0), t);
  EXPECT_EQ(RefText::ReserveChars(rt, t, 1), t);
  TEXT u = RefText::ReserveChars(rt, t, 2);
  EXPECT_EQ(u->MaxLength(), 4 + 16);
  EXPECT_EQ(Chars(u), "abc");
  // 3 + 32765 = 32768 exceeds the 32767 limit.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefText::ReserveChars(rt, t, 32765); }).raised);

  ROPE r = Build("0123456789abcdefghij", 3);
  // Start 5, length 10 takes characters 5 to 14 of the rope: "56789abcde".
  TEXT a = RefText::AppendRope(rt, Text("x", 4), r, 5, 10);
  EXPECT_EQ(Chars(a), "x56789abcde");
  // Length 100 from start 18 is clipped at the rope's end, leaving "ij".
  TEXT b = RefText::Append(rt, Text("y", 4), r, 18, 100);
  EXPECT_EQ(Chars(b), "yij");
  TEXT c = Text("z", 4);
  // Start 20 is the rope's length, so nothing is appended and c comes back unchanged; a negative
  // length does the same.
  EXPECT_EQ(RefText::Append(rt, c, r, 20, 5), c);
  EXPECT_EQ(RefText::Append(rt, c, r, 3, -1), c);
  // A start past the end or below zero is a bounds fault, not a clip.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefText::Append(rt, c, r, 21, 1); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefText::Append(rt, c, r, -1, 1); }).raised);
  ROPE big = Rope::MakeConstantRope(R().rope, 'x', 40000);
  // 40000 characters cannot fit in any text, whose limit is 32767.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefText::Append(rt, c, big, 0, 40000); }).raised);
}

TEST(RefText, ScratchTextsComeFromThePools) {
  auto rt = R().refText;
  TEXT a = RefText::ObtainScratch(rt, 16);
  // ObtainScratch picks by requested size: up to 100 gives a 100 text, up to 512 gives 512, up to
  // 8192 gives 8192, and larger requests get a fresh text of exactly that size.
  EXPECT_EQ(a->MaxLength(), 100);
  TEXT b = RefText::ObtainScratch(rt, 101);
  EXPECT_EQ(b->MaxLength(), 512);
  TEXT c = RefText::ObtainScratch(rt, 513);
  EXPECT_EQ(c->MaxLength(), 8192);
  TEXT d = RefText::ObtainScratch(rt, 9000);
  EXPECT_EQ(d->MaxLength(), 9000);
  TEXT e = RefText::ObtainScratch(rt, -5);  // taken unsigned: beyond every pool
  EXPECT_EQ(e->MaxLength(), 32767);
  for (TEXT t : {a, b, c, d, e}) RefText::ReleaseScratch(rt, t);
  // Releasing NIL must be accepted without effect.
  RefText::ReleaseScratch(rt, nullptr);
}

TEST(RefText, PoolOfFourHandsOutFourThenFresh) {
  auto rt = R().refText;
  RefTextExtras::PoolObj pool = Pool(RefTextExtras::Pool512);
  TEXT got[5];
  for (TEXT& t : got) t = RefText::ObtainScratch(rt, 512);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < i; j++) ASSERT_NE(got[i], got[j]);
  for (TEXT t : got) RefText::ReleaseScratch(rt, t);
  // Four are kept; obtaining again gives back four of the five, then a fresh one.
  int known = 0;
  TEXT again[5];
  for (TEXT& t : again) {
    // ObtainInternal reads the 512 pool directly; after five releases only four were kept, so four
    // of these match got and the fifth is new.
    t = RefTextExtras::ObtainInternal(R().extras, pool);
    for (TEXT g : got) known += t == g;
  }
  EXPECT_EQ(known, 4);
  for (TEXT t : again) RefText::ReleaseScratch(rt, t);
}

TEST(RefText, WritingAfterReleaseIsCaught) {
  auto rt = R().refText;
  TEXT t = RefText::ObtainScratch(rt, 40);
  RefText::ReleaseScratch(rt, t);
  // The text has room, so AppendChar writes into the pooled text itself and makes its length
  // nonzero.
  t = RefText::AppendChar(rt, t, 'x');  // misuse: the text belongs to the pool now
  auto c = Catching(ScratchMisuse(), [&] { RefText::ObtainScratch(rt, 40); }, 1);
  ASSERT_TRUE(c.raised);
  // The signal carries one argument, expected to be 0 here.
  EXPECT_EQ(c.args[0], 0u);
  // The pool gave up that entry; the next obtain proceeds normally.
  TEXT next = RefText::ObtainScratch(rt, 40);
  EXPECT_EQ(next->Length(), 0);
  RefText::ReleaseScratch(rt, next);
}

// Releasing a text twice does not put it in the pool twice: two holders would share it.
TEST(RefText, DoubleReleaseKeepsOneEntry) {
  auto rt = R().refText;
  TEXT t = RefText::ObtainScratch(rt, 600);
  TEXT other = RefText::ObtainScratch(rt, 600);
  RefText::ReleaseScratch(rt, t);
  RefText::ReleaseScratch(rt, t);
  TEXT a = RefText::ObtainScratch(rt, 600), b = RefText::ObtainScratch(rt, 600);
  EXPECT_NE(a, b);
  RefText::ReleaseScratch(rt, a);
  RefText::ReleaseScratch(rt, b);
  RefText::ReleaseScratch(rt, other);
}

TEST(RefText, PoolOf16TakesTextsOfCapacity16) {
  auto rt = R().refText;
  RefTextExtras::PoolObj pool16 = Pool(RefTextExtras::Pool16);
  TEXT mine[10];
  for (TEXT& t : mine) t = RefTextExtras::ObtainInternal(R().extras, pool16);
  TEXT t = RefText::New(rt, 13);
  ASSERT_EQ(t->MaxLength(), 16);
  t = RefText::AppendChar(rt, t, 'a');
  RefText::ReleaseScratch(rt, t);
  // Releasing empties the text, so a later holder starts at length 0.
  EXPECT_EQ(t->Length(), 0);
  // The ten texts taken first make t the one that ObtainInternal hands back next.
  EXPECT_EQ(RefTextExtras::ObtainInternal(R().extras, pool16), t);
  for (TEXT m : mine) RefText::ReleaseScratch(rt, m);
}

TEST(RefText, CreatePool) {
  auto ex = R().extras;
  // Capacity 30 rounds up to 32 and the pool keeps at most two texts.
  RefTextExtras::PoolObj p = RefTextExtras::CreatePool(ex, 30, 2);
  TEXT a = RefTextExtras::ObtainInternal(ex, p), b = RefTextExtras::ObtainInternal(ex, p);
  TEXT c = RefTextExtras::ObtainInternal(ex, p);  // empty pool: a fresh text
  for (TEXT t : {a, b, c}) EXPECT_EQ(t->MaxLength(), 32);
  RefTextExtras::ReleaseInternal(ex, p, a);
  RefTextExtras::ReleaseInternal(ex, p, b);
  RefTextExtras::ReleaseInternal(ex, p, c);  // full: dropped
  RefTextExtras::ReleaseInternal(ex, p, nullptr);
  TEXT x = RefTextExtras::ObtainInternal(ex, p), y = RefTextExtras::ObtainInternal(ex, p);
  // The pool gives back the last released text first: b, then a.
  EXPECT_TRUE((x == b && y == a));
  // A capacity above 32767 and a negative count are both rejected with a bounds fault.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefTextExtras::CreatePool(ex, 32768, 1); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RefTextExtras::CreatePool(ex, 10, -1); }).raised);
}

// Many processes borrowing and returning scratch texts at once: no text is ever held by
// two of them.
TEST(RefText, PoolsUnderConcurrentUse) {
  auto rt = R().refText;
  std::atomic<int> bad{0};
  // The bodies live in this array because Spawn takes their addresses; each lambda holds its own
  // id by value and shares rt and bad by reference.
  std::function<Word()> bodies[4];
  ProcessId procs[4];
  for (int id = 0; id < 4; id++) {
    bodies[id] = [&, id]() -> Word {
      for (int i = 0; i < 2000; i++) {
        TEXT t = RefText::ObtainScratch(rt, 200);
        if (t->Length() != 0) bad++;
        // Each process writes its own letter; a text shared with another process would show a
        // foreign letter or a nonzero length at obtain.
        for (int k = 0; k < 4; k++) t = RefText::AppendChar(rt, t, uint8_t('a' + id));
        for (int k = 0; k < 4; k++)
          if (t->Chars()[k] != 'a' + id) bad++;
        RefText::ReleaseScratch(rt, t);
      }
      return 0;
    };
    procs[id] = kernel_test::Spawn(&bodies[id]);
  }
  // All processes are joined before bad is read.
  for (auto& p : procs) kernel_test::Join(p);
  EXPECT_EQ(bad, 0);
}

// ---- the rope hash ------------------------------------------------------------------------

TEST(RopeHash, WorkedExamples) {
  auto h = R().hash;
  struct {
    std::string s;
    uint32_t seed, hash;
  } cases[] = {{"a", 0, 49664}, {"ab", 0, 49860}, {"ab", 31415, 47155}, {"abc", 31415, 13928},
               {"", 31415, 31415}, {"", 70000, 70000}};
  for (auto& c : cases) {
    EXPECT_EQ(RopeHash::FromRefText(h, Text(c.s), c.seed), c.hash) << c.s;
    EXPECT_EQ(ModelHash(c.s, c.seed), c.hash) << c.s;
    // Seeds above 0xFFFF fault on any nonempty input, so the rope form is only checked below that.
    if (c.seed <= 0xFFFF) {
      // Start 0 and length 100 cover each of these short strings whole.
      EXPECT_EQ(RopeHash::FromRope(h, Build(c.s, 1), true, 0, 100, c.seed), c.hash);
    }
  }
  EXPECT_EQ(RopeHash::FromRefText(h, nullptr, 5), 5u);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RopeHash::FromRefText(h, Text("ab"), 65536); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { RopeHash::FromRefText(h, Text("a"), 65536); }).raised);
  // A start of 4 past a three-character rope is an arithmetic fault here, not the bounds fault
  // RefText::Append gives.
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
    RopeHash::FromRope(h, Flat("abc"), true, 4, 1, 31415);
  }).raised);
}

TEST(RopeHash, RopesHashLikeTextsOfTheirCharacters) {
  auto h = R().hash;
  unittest::Rng rng;
  // The generator's seed is printed on failure so a failing run can be repeated.
  SCOPED_TRACE(testing::Message() << "seed " << rng.seed);
  for (int iter = 0; iter < 300; iter++) {
    std::string s(rng.Below(3000), ' ');
    for (char& c : s) c = char(rng.Byte());
    ROPE r = Build(s, 1 + rng.Below(700));
    uint32_t seed = rng.Below(65536);
    // 2147483647 as length means the rest of the rope from start 0.
    uint32_t hr = RopeHash::FromRope(h, r, true, 0, 2147483647, seed);
    ASSERT_EQ(hr, ModelHash(s, seed));
    if (!s.empty()) {
      // A nonempty input never hashes to 0xFFFF.
      ASSERT_NE(hr, 0xFFFFu);
      ASSERT_EQ(hr, RopeHash::FromRefText(h, Text(s), seed));
    }
    // With the case flag false, the hash equals the model hash of the lowered string.
    ASSERT_EQ(RopeHash::FromRope(h, r, false, 0, 2147483647, seed), ModelHash(Lower(s), seed));
  }
  // 1001 characters in a node rope; 'ABC' without case is 'abc' with it.
  std::string s(1001, 'q');
  // Letter i is 'a' + (7i mod 26): i = 1 gives 'h', i = 4 gives 'c' (28 mod 26 = 2).
  for (size_t i = 0; i < s.size(); i++) s[i] = char('a' + i * 7 % 26);
  EXPECT_EQ(RopeHash::FromRope(h, Build(s, 10), true, 0, 2147483647, 31415),
            RopeHash::FromRefText(h, Text(s), 31415));
  EXPECT_EQ(RopeHash::FromRope(h, Flat("ABC"), false, 0, 3, 31415),
            RopeHash::FromRope(h, Flat("abc"), true, 0, 3, 31415));
}

// ---- unsafe conversions -----------------------------------------------------------------

TEST(ConvertUnsafe, ToRopeAndToRefText) {
  auto cu = R().convert;
  Record hello("hello", 5);
  ROPE r = ConvertUnsafe::ToRope(cu, hello.rec());
  EXPECT_EQ(Str(r), "hello");
  EXPECT_EQ(KR_GetReferentType(r), KR_GetTypeIndexS(Rope::kRopeRecType.get()));
  Record empty("", 3);
  // An empty record and NIL both convert to the same rope as Rope::NewText(R().rope, 0).
  EXPECT_EQ(ConvertUnsafe::ToRope(cu, empty.rec()), Rope::NewText(R().rope, 0));
  EXPECT_EQ(ConvertUnsafe::ToRope(cu, nullptr), Rope::NewText(R().rope, 0));
  TEXT t = ConvertUnsafe::ToRefText(cu, hello.rec());
  EXPECT_EQ(Chars(t), "hello");
  // Five characters get a capacity of 8, the next multiple of four.
  EXPECT_EQ(t->MaxLength(), 8);
  TEXT n = ConvertUnsafe::ToRefText(cu, nullptr);
  EXPECT_EQ(n->Length(), 0);
  EXPECT_EQ(n->MaxLength(), 0);
  Record liar("abc", 3);
  liar.rec()->SetLength(10);  // claims more characters than it holds
  // A length of 10 over a capacity of 3 is refused with a bounds fault.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { ConvertUnsafe::ToRope(cu, liar.rec()); }).raised);
}

TEST(ConvertUnsafe, Appends) {
  auto cu = R().convert;
  Record to("ab", 6);
  ConvertUnsafe::AppendRefText(cu, to.rec(), Text("cd"));
  EXPECT_EQ(Chars(to.rec()), "abcd");
  // Not enough room: the characters that fit are stored, the length stays.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    ConvertUnsafe::AppendRefText(cu, to.rec(), Text("xyz"));
  }).raised);
  // Only "xy" fit in the two free places; they are written, but the length stays 4 and the fault
  // is raised.
  EXPECT_EQ(to.rec()->Length(), 4);
  EXPECT_EQ(to.rec()->Chars()[4], 'x');
  EXPECT_EQ(to.rec()->Chars()[5], 'y');

  Record r2("", 10);
  ConvertUnsafe::AppendRope(cu, r2.rec(), Build("rope!", 2));
  EXPECT_EQ(Chars(r2.rec()), "rope!");
  Record src("0123456789", 10);
  // Start 3, length 4 of "0123456789" is "3456".
  ConvertUnsafe::SubString sub{src.rec(), 3, 4};
  ConvertUnsafe::AppendSubString(cu, r2.rec(), &sub);
  EXPECT_EQ(Chars(r2.rec()), "rope!3456");
  ConvertUnsafe::SubString negative{src.rec(), 0, -1};
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
    ConvertUnsafe::AppendSubString(cu, r2.rec(), &negative);
  }).raised);
  // 8 + 4 = 12 reaches beyond the capacity of 10, so the append faults and leaves t empty.
  ConvertUnsafe::SubString past{src.rec(), 8, 4};  // reads beyond the source's capacity
  TEXT t = Text("", 20);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    ConvertUnsafe::AppendSubStringToRefText(cu, t, &past);
  }).raised);
  EXPECT_EQ(t->Length(), 0);
  ConvertUnsafe::AppendSubStringToRefText(cu, t, &sub);
  EXPECT_EQ(Chars(t), "3456");
  EXPECT_EQ(Str(ConvertUnsafe::SubStringToRope(cu, &sub)), "3456");
  ConvertUnsafe::SubString nil{nullptr, 0, 5};
  // A NIL base gives the empty rope whatever its length says.
  EXPECT_EQ(ConvertUnsafe::SubStringToRope(cu, &nil), Rope::NewText(R().rope, 0));
}

TEST(ConvertUnsafe, EqualSubStrings) {
  auto cu = R().convert;
  Record a("xAbc", 4), b("aBCy", 4);
  ConvertUnsafe::SubString s1{a.rec(), 1, 3}, s2{b.rec(), 0, 3}, s3{b.rec(), 0, 2};
  // The last argument true makes case matter: "Abc" and "aBC" match only when it is false.
  EXPECT_TRUE(ConvertUnsafe::EqualSubStrings(cu, &s1, &s2, false));
  EXPECT_FALSE(ConvertUnsafe::EqualSubStrings(cu, &s1, &s2, true));
  ConvertUnsafe::SubString wild{nullptr, 0, 2};  // would fault if it were read
  // The lengths 3 and 2 differ, so the answer is false without reading the NIL base.
  EXPECT_FALSE(ConvertUnsafe::EqualSubStrings(cu, &s1, &wild, true));
  EXPECT_FALSE(ConvertUnsafe::EqualSubStrings(cu, &s3, &s2, true));
}
