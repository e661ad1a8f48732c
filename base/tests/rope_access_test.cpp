// Rope reading and conversion through the Rope interface: Map, Translate, the builders
// from characters, generators, texts and client objects, the character moves and
// ContainingPiece.
#include <algorithm>
#include <vector>

#include "base/tests/rope_test_util.h"

using namespace ropetest;
using unittest::Catching;

namespace {

// Cycles through the 26 lower-case letters, so Letters(28) ends in "ab" and every index i holds
// 'a' + i % 26.
std::string Letters(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + i % 26);
  return s;
}

// A rope whose pieces are flat texts, a substring, a replacement and an object.
struct Mixed {
  // The rope under test, mixing flat texts, a replacement, a substring and a constant rope.
  ROPE r;
  // The plain string model that every read of r is checked against, character for character.
  std::string m;
};
// The model tracks every edit made to the rope: 300 letters, then 30 of them at 50 replaced by the
// 28-character insert (298 left), then 250 taken from 10 plus 70 'k', giving 320 characters. Since
// base[10] is 'k', the model also begins with 'k'.
Mixed MixedRope() {
  auto rope = R().rope;
  std::string base = Letters(300);
  ROPE r = Build(base, 40);
  // base.replace on the next line applies the same edit to the model, keeping both at 298
  // characters.
  r = Rope::Replace(rope, r, 50, 30, Flat("INSERTED-TEXT-OF-SOME-LENGTH"));
  base.replace(50, 30, "INSERTED-TEXT-OF-SOME-LENGTH");
  r = Rope::Concat(rope, Rope::Substr(rope, r, 10, 250), Rope::MakeConstantRope(rope, 'k', 70));
  return {r, base.substr(10, 250) + std::string(70, 'k')};
}

}  // namespace

TEST(RopeAccess, FetchAndBounds) {
  auto rope = R().rope;
  Mixed x = MixedRope();
  // Every position from 0 to 319 is read through Fetch, so each kind of piece in the mixed rope
  // gets exercised.
  for (int32_t i = 0; i < int32_t(x.m.size()); i++)
    ASSERT_EQ(Rope::Fetch(rope, x.r, i), uint8_t(x.m[size_t(i)])) << i;
  // A NIL rope is empty, so even index 0 is out of bounds.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Fetch(rope, nullptr, 0); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Fetch(rope, x.r, -1); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    Rope::Fetch(rope, x.r, int32_t(x.m.size()));
  }).raised);
  // A TEXT given as a rope is read up to its capacity.
  TEXT t = Text("abc", 8);
  // Writes at index 5, past the length of 3 but inside the capacity of 8, so the next Fetch reads
  // a character that the length alone would exclude.
  t->Chars()[5] = 'Q';
  EXPECT_EQ(Rope::Fetch(rope, t, 5), 'Q');
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Fetch(rope, t, 8); }).raised);
}

TEST(RopeAccess, MapWalksInOrderAndStops) {
  auto rope = R().rope;
  Mixed x = MixedRope();
  std::string seen;
  Client<uint8_t> collect([&](uint8_t c) -> Word {
    seen += char(c);
    return 0;
  });
  // Map returns FALSE when the action never returns nonzero; 5 + 300 = 305 stays inside the 320
  // characters.
  EXPECT_FALSE(Rope::Map(rope, x.r, 5, 300, collect.proc()));
  EXPECT_EQ(seen, x.m.substr(5, 300));
  seen.clear();
  // A zero or negative length calls the action not at all and returns FALSE.
  EXPECT_FALSE(Rope::Map(rope, x.r, 7, 0, collect.proc()));
  EXPECT_FALSE(Rope::Map(rope, x.r, 7, -3, collect.proc()));
  EXPECT_EQ(seen, "");
  int calls = 0;
  Client<uint8_t> stopAtK([&](uint8_t c) -> Word { return calls++, c == 'k'; });
  // The length of 1000 runs past the end, but the model begins with 'k', so find gives 0 and the
  // action is called once before Map returns TRUE.
  EXPECT_TRUE(Rope::Map(rope, x.r, 0, 1000, stopAtK.proc()));
  EXPECT_EQ(calls, int(x.m.find('k')) + 1);
  calls = 0;
  Client<uint8_t> first([&](uint8_t) -> Word { return calls++, 1; });
  // An action that returns nonzero at once stops Map after a single call.
  EXPECT_TRUE(Rope::Map(rope, x.r, 3, 10, first.proc()));
  EXPECT_EQ(calls, 1);
  // A start one past the size raises an arithmetic fault, while a negative start raises a bounds
  // fault.
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
    Rope::Map(rope, x.r, int32_t(x.m.size()) + 1, 1, collect.proc());
  }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Map(rope, x.r, -1, 1, collect.proc()); }).raised);
}

TEST(RopeAccess, TranslateCopiesThroughTheTranslator) {
  auto rope = R().rope;
  Mixed x = MixedRope();
  // Subtracts 32 from 'a'..'z' only, so other bytes pass through unchanged.
  Client<uint8_t> upper([](uint8_t c) -> Word { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  std::string want = x.m.substr(4, 200);
  for (char& c : want) c = char(std::toupper(uint8_t(c)));
  EXPECT_EQ(Str(Rope::Translate(rope, x.r, 4, 200, upper.proc())), want);
  // The length of 10 is clipped to the 4 characters after index 1, so "Hello" gives "ELLO".
  EXPECT_EQ(Str(Rope::Translate(rope, Flat("Hello"), 1, 10, upper.proc())), "ELLO");
  // A NIL translator copies the characters unchanged.
  EXPECT_EQ(Str(Rope::Translate(rope, x.r, 0, 1000, nullptr)), x.m);
  // Compared as pointers: an empty result is the same object that NewText(0) returns.
  EXPECT_EQ(Rope::Translate(rope, x.r, 3, 0, nullptr), Rope::NewText(rope, 0));
}

TEST(RopeAccess, FlattenAndToRefText) {
  auto rope = R().rope;
  Mixed x = MixedRope();
  // The huge length is clipped to the rope's 320 characters.
  TextRope f = Rope::Flatten(rope, x.r, 0, 2147483647);
  EXPECT_EQ(f->Length(), x.m.size());
  EXPECT_EQ(Str(f), x.m);
  EXPECT_EQ(Rope::Flatten(rope, f, 0, 1000), f);  // a whole flat text is itself
  // Flattening NIL gives NIL, not an empty text.
  EXPECT_EQ(Rope::Flatten(rope, nullptr, 0, 5), nullptr);
  EXPECT_EQ(Rope::Flatten(rope, x.r, 3, -1), Rope::NewText(rope, 0));
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    // A flat text cannot hold 40000 characters, so flattening this rope raises instead of
    // truncating.
    Rope::Flatten(rope, Rope::MakeConstantRope(rope, 'a', 40000), 0, 40000);
  }).raised);

  // The result is filled exactly: both length and capacity equal 320, and its referent type is
  // RefText's text record.
  TEXT t = Rope::ToRefText(rope, x.r);
  EXPECT_EQ(t->Length(), x.m.size());
  EXPECT_EQ(t->MaxLength(), x.m.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->Chars()), t->Length()), x.m);
  EXPECT_EQ(KR_GetReferentType(t), KR_GetTypeIndexS(RefText::kTextRecType.get()));
  TEXT empty = Rope::ToRefText(rope, nullptr);
  EXPECT_EQ(empty->Length(), 0);
  EXPECT_EQ(empty->MaxLength(), 0);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
    // 32768 characters is one more than a flat text may hold.
    Rope::ToRefText(rope, Rope::MakeConstantRope(rope, 'a', 32768));
  }).raised);
}

TEST(RopeAccess, FromRefTextCopiesARange) {
  auto rope = R().rope;
  // Twelve characters in a text of capacity 20, so ranges are limited by the length, not the
  // capacity.
  TEXT t = Text("hello, world", 20);
  EXPECT_EQ(Rope::FromRefText(rope, nullptr, 0, 5), nullptr);
  // Start 7 with length 100 is clipped to the five characters left.
  EXPECT_EQ(Str(Rope::FromRefText(rope, t, 7, 100)), "world");
  EXPECT_EQ(Str(Rope::FromRefText(rope, t, 2, -1)), "llo, world");  // a negative length takes the rest
  // A start equal to the length of 12 gives the empty text; 13 raises even though the capacity is
  // 20.
  EXPECT_EQ(Rope::FromRefText(rope, t, 12, 3), Rope::NewText(rope, 0));
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::FromRefText(rope, t, 13, 1); }).raised);
  // A negative start would read before the characters: refused.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::FromRefText(rope, t, -3, 2); }).raised);
  // The rope holds its own copy: changing the text afterwards leaves it reading "hello".
  ROPE copy = Rope::FromRefText(rope, t, 0, 5);
  t->Chars()[0] = 'J';
  EXPECT_EQ(Str(copy), "hello");
}

TEST(RopeAccess, FromProcCallsInOrderInBoundedPieces) {
  auto rope = R().rope;
  int calls = 0;
  // Each call yields the next digit, so the count of calls also shows the order in which
  // characters were produced.
  Client<> gen([&]() -> Word { return uint8_t('0' + calls++ % 10); });
  ROPE r = Rope::FromProc(rope, 100, gen.proc(), 10);
  // The generator runs once per character, 100 times, while the rope is built.
  EXPECT_EQ(calls, 100);
  std::string want;
  for (int i = 0; i < 100; i++) want += char('0' + i % 10);
  EXPECT_EQ(Str(r), want);
  // Walks the rope piece by piece, stepping by charsThere from each piece's reported position.
  for (int32_t i = 0; i < 100;) {  // pieces of at most 24 characters (maxPiece raised to 24)
    Rope::Piece p{};
    Rope::ContainingPiece(rope, &p, r, i);
    ASSERT_LE(Size(p.piece), 24);
    i += int32_t(p.charsThere);
  }
  calls = 0;
  // A length of 0 gives the empty text without calling the generator.
  EXPECT_EQ(Rope::FromProc(rope, 0, gen.proc(), 0), Rope::NewText(rope, 0));
  EXPECT_EQ(calls, 0);
  ROPE big = Rope::FromProc(rope, 100000, gen.proc(), 2147483647);
  EXPECT_EQ(calls, 100000);
  EXPECT_EQ(Size(big), 100000);
  Rope::Piece p{};
  Rope::ContainingPiece(rope, &p, big, 0);
  // Even with an unbounded maxPiece, no piece exceeds 32767 characters.
  EXPECT_LE(Size(p.piece), 32767);
}

TEST(RopeAccess, FromCharsBuildsTextsOfTheScratchCapacity) {
  auto rope = R().rope;
  std::string want;
  // 1025 characters, i.e. 2 * 512 + 1.
  for (int i = 0; i < 1025; i++) want += char('a' + i % 23);
  Client<const ProcDescriptor*> p([&](const ProcDescriptor* put) -> Word {
    for (char c : want) tavro::CallDesc(put, uint8_t(c));
    return 0;
  });
  ROPE r = Rope::FromChars(rope, p.proc());
  EXPECT_EQ(Str(r), want);
  std::vector<int64_t> pieces;
  for (int32_t i = 0; i < Size(r);) {
    Rope::Piece piece{};
    Rope::ContainingPiece(rope, &piece, r, i);
    pieces.push_back(piece.charsThere);
    i += int32_t(piece.charsThere);
  }
  // The characters land in texts of 512, so 1025 splits as 512, 512 and 1.
  EXPECT_EQ(pieces, (std::vector<int64_t>{512, 512, 1}));
  Client<const ProcDescriptor*> none([](const ProcDescriptor*) -> Word { return 0; });
  // A producer that puts nothing gives NIL rather than an empty text.
  EXPECT_EQ(Rope::FromChars(rope, none.proc()), nullptr);
}

TEST(RopeAccess, FromRopesJoinsPiecesInOrder) {
  auto rope = R().rope;
  std::string want;
  Client<const ProcDescriptor*> p([&](const ProcDescriptor* put) -> Word {
    for (int i = 0; i < 1500; i++) {
      uint8_t c = uint8_t('A' + i % 26);
      // Each call hands over a one-character rope, 1500 in all.
      tavro::CallDesc(put, Rope::FromChar(R().rope, c));
      want += char(c);
    }
    return 0;
  });
  ROPE r = Rope::FromRopes(rope, p.proc());
  EXPECT_EQ(Str(r), want);
  Rope::Structure s{};
  Rope::VerifyStructure(rope, &s, r);
  // Joining 1500 single characters must still keep the tree within depth 32.
  EXPECT_LE(s.maxDepth, 32);
}

TEST(RopeAccess, FromCharIsCached) {
  auto rope = R().rope;
  for (int c = 0; c < 256; c++) {
    TextRope t = Rope::FromChar(rope, uint8_t(c));
    // Pointer equality: each of the 256 bytes maps to one shared text.
    ASSERT_EQ(Rope::FromChar(rope, uint8_t(c)), t);
    ASSERT_EQ(t->Length(), 1);
    ASSERT_EQ(t->Chars()[0], c);
  }
}

TEST(RopeAccess, ConstantRopes) {
  auto rope = R().rope;
  ROPE r = Rope::MakeConstantRope(rope, 'x', 70000);
  EXPECT_EQ(Size(r), 70000);
  std::vector<char> block(70008, 0);
  // Fields are base, startIndex and count: 70000 characters go to positions 3 through 70002, so
  // block[2] and block[70003] check that nothing is written outside.
  Rope::ByteBlock b{block.data(), 3, 70000};
  EXPECT_EQ(Rope::UnsafeMoveChars(rope, &b, r, 0), 70000);
  EXPECT_EQ(std::count(block.begin(), block.end(), 'x'), 70000);
  EXPECT_EQ(block[2], 0);
  EXPECT_EQ(block[70003], 0);
  EXPECT_EQ(Rope::MakeConstantRope(rope, 'x', 0), Rope::NewText(rope, 0));
  // From 69990 only 10 characters remain, so the length of 100 is clipped.
  EXPECT_EQ(Str(Rope::Substr(rope, r, 69990, 100)), std::string(10, 'x'));
  int calls = 0;
  Client<uint8_t> count([&](uint8_t c) -> Word { return calls++, c != 'x'; });
  // The action never stops on 'x', so all 1000 characters are visited and Map returns FALSE.
  EXPECT_FALSE(Rope::Map(rope, r, 100, 1000, count.proc()));
  EXPECT_EQ(calls, 1000);
}

// Client objects read through fetch, map or move; one that delivers fewer characters
// than asked is malformed.
TEST(RopeAccess, ObjectRopes) {
  auto rope = R().rope;
  // Static so that the capture-free lambdas below can read it; 36 characters.
  static std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
  Client<void*, int32_t> fetch([](void*, int32_t i) -> Word { return uint8_t(data[size_t(i)]); });
  Client<void*, int32_t, int32_t, const ProcDescriptor*> map(
      [](void*, int32_t start, int32_t len, const ProcDescriptor* action) -> Word {
        for (int32_t i = start; i < start + len; i++)
          if (tavro::CallDesc(action, uint8_t(data[size_t(i)]))) return 1;
        return 0;
      });
  Client<void*, int32_t, int32_t, const ProcDescriptor*> shortMap(
      [](void*, int32_t start, int32_t len, const ProcDescriptor* action) -> Word {
        // Delivers one character fewer than asked.
        for (int32_t i = start; i < start + len - 1; i++) tavro::CallDesc(action, uint8_t(data[size_t(i)]));
        return 0;
      });
  Client<const Rope::ByteBlock*, void*, int32_t> move(
      [](const Rope::ByteBlock* b, void*, int32_t start) -> Word {
        // Copies min(count, 36 - start) characters to base + startIndex and returns how many.
        int32_t n = int32_t(std::min<intptr_t>(b->count, int32_t(data.size()) - start));
        std::memcpy(static_cast<char*>(b->base) + b->startIndex, data.data() + start, size_t(n));
        return Word(n);
      });
  Client<const Rope::ByteBlock*, void*, int32_t> shortMove(
      [](const Rope::ByteBlock*, void*, int32_t) -> Word { return 3; });
  int32_t n = int32_t(data.size());
  // Three setups: fetch alone, fetch with map, fetch with move; all must read the same.
  for (auto [m, mv] : {std::pair{(const ProcDescriptor*)nullptr, (const ProcDescriptor*)nullptr},
                       std::pair{map.proc(), (const ProcDescriptor*)nullptr},
                       std::pair{(const ProcDescriptor*)nullptr, move.proc()}}) {
    ROPE r = Rope::MakeRope(rope, nullptr, n, fetch.proc(), m, mv);
    EXPECT_EQ(Str(r), data);
    EXPECT_EQ(Str(Rope::Flatten(rope, r, 5, 10)), data.substr(5, 10));
    EXPECT_EQ(Rope::Fetch(rope, r, 20), uint8_t(data[20]));
    Rope::Piece p{};
    // An object rope is a single piece, so position 7 is its index 7 with 36 - 7 = 29 characters
    // there.
    Rope::ContainingPiece(rope, &p, r, 7);
    EXPECT_EQ(p.piece, r);
    EXPECT_EQ(p.index, 7);
    EXPECT_EQ(p.charsThere, n - 7);
    EXPECT_TRUE(Rope::Equal(rope, r, Flat(data), true));
  }
  ROPE bad = Rope::MakeRope(rope, nullptr, n, fetch.proc(), shortMap.proc(), nullptr);
  EXPECT_TRUE(Catching(Malformed(), [&] { Str(bad); }).raised);
  ROPE bad2 = Rope::MakeRope(rope, nullptr, n, fetch.proc(), nullptr, shortMove.proc());
  EXPECT_TRUE(Catching(Malformed(), [&] { Rope::Flatten(rope, bad2, 0, 10); }).raised);
  // Fetch goes through the fetch procedure only, so the short move procedure does not affect it.
  EXPECT_EQ(Rope::Fetch(rope, bad2, 4), '4');  // fetch is still right
}

TEST(RopeAccess, AppendCharsAndMoves) {
  auto rope = R().rope;
  Mixed x = MixedRope();
  TEXT buf = Text("start:", 20);
  // The buffer has capacity 20 and already holds 6 characters, so only 14 of the 100 asked fit.
  EXPECT_EQ(Rope::AppendChars(rope, buf, x.r, 3, 100), 14);  // only 14 fit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf->Chars()), buf->Length()),
            "start:" + x.m.substr(3, 14));
  EXPECT_EQ(Rope::AppendChars(rope, buf, x.r, 0, 5), 0);  // full
  // A NIL buffer appends nothing and returns 0.
  EXPECT_EQ(Rope::AppendChars(rope, nullptr, x.r, 0, 5), 0);
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
    Rope::AppendChars(rope, buf, x.r, int32_t(x.m.size()) + 1, 1);
  }).raised);

  char block[64] = {};
  Rope::ByteBlock b{block, 5, 10};
  // Starting 4 before the end, only 4 characters remain, so the move writes block[5..8] despite a
  // count of 10.
  EXPECT_EQ(Rope::UnsafeMoveChars(rope, &b, x.r, int32_t(x.m.size()) - 4), 4);
  EXPECT_EQ(std::string(block + 5, 4), x.m.substr(x.m.size() - 4));
  // Starting exactly at the end moves nothing; one past it raises.
  EXPECT_EQ(Rope::UnsafeMoveChars(rope, &b, x.r, int32_t(x.m.size())), 0);
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
    Rope::UnsafeMoveChars(rope, &b, x.r, int32_t(x.m.size()) + 1);
  }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::UnsafeMoveChars(rope, &b, x.r, -1); }).raised);
}

// ContainingPiece against the characters: every position lies in the piece reported, and
// the piece's characters from there on are the rope's.
TEST(RopeAccess, ContainingPieceCoversEveryPosition) {
  auto rope = R().rope;
  Mixed x = MixedRope();
  int32_t n = int32_t(x.m.size());
  for (int32_t i = 0; i < n; i++) {
    Rope::Piece p{};
    Rope::ContainingPiece(rope, &p, x.r, i);
    ASSERT_NE(p.piece, nullptr);
    ASSERT_GE(p.charsThere, 1);
    // A reported piece never runs past the end of the rope.
    ASSERT_LE(i + p.charsThere, n);
    for (int32_t k = 0; k < p.charsThere; k++)
      ASSERT_EQ(Rope::Fetch(rope, p.piece, int32_t(p.index) + k), uint8_t(x.m[size_t(i + k)]));
  }
  Rope::Piece none{};
  // Position n is past the end, so no piece is reported and index plus charsThere sums to 0.
  Rope::ContainingPiece(rope, &none, x.r, n);
  EXPECT_EQ(none.piece, nullptr);
  EXPECT_EQ(none.index + none.charsThere, 0);
  Rope::ContainingPiece(rope, &none, x.r, -1);
  EXPECT_EQ(none.piece, nullptr);
}

TEST(RopeAccess, LowerAndUpper) {
  auto rope = R().rope;
  for (int c = 0; c < 256; c++) {
    // Only ASCII letters change, by 32; bytes 128 to 255 map to themselves.
    uint8_t lo = c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : uint8_t(c);
    uint8_t up = c >= 'a' && c <= 'z' ? uint8_t(c - 32) : uint8_t(c);
    ASSERT_EQ(Rope::Lower(rope, uint8_t(c)), lo);
    ASSERT_EQ(Rope::Upper(rope, uint8_t(c)), up);
  }
}
