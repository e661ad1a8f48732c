// Randomised differential test: chains of every rope constructor against std::string.
// After each step the new rope is checked against its model: size, characters, the
// structure check and depth, Fetch, Flatten, Equal and Compare (also with ropes of other
// shapes), Find, FindBackward, Match and the hash.
#include <algorithm>

#include "base/tests/rope_test_util.h"

using namespace ropetest;
using unittest::Catching;

namespace {

constexpr int kPool = 24;
ROPE gRopes[kPool];  // static data: the collector sees every rope in the pool
std::string gModels[kPool];

// An object rope over a collected copy of the characters, read through fetch only, map, or
// move, as `how` says.
struct ObjectData {
  int32_t n;
  char chars[1];
};
Word ObjFetch(Word data, Word index, Word self) {
  (void)self;
  return uint8_t(reinterpret_cast<ObjectData*>(data)->chars[int32_t(index)]);
}
Word ObjMap(Word data, Word start, Word len, Word action, Word self) {
  (void)self;
  auto d = reinterpret_cast<ObjectData*>(data);
  for (int32_t i = int32_t(start); i < int32_t(start) + int32_t(len); i++)
    if (tavro::CallDesc(reinterpret_cast<const ProcDescriptor*>(action), uint8_t(d->chars[i])))
      return 1;
  return 0;
}
Word ObjMove(Word block, Word data, Word start, Word self) {
  (void)self;
  auto b = reinterpret_cast<const Rope::ByteBlock*>(block);
  auto d = reinterpret_cast<ObjectData*>(data);
  int32_t n = int32_t(std::min<intptr_t>(b->count, d->n - int32_t(start)));
  std::memcpy(static_cast<char*>(b->base) + b->startIndex, d->chars + int32_t(start), size_t(n));
  return Word(n);
}
ProcDescriptor objFetch{reinterpret_cast<Word>(&ObjFetch), 0};
ProcDescriptor objMap{reinterpret_cast<Word>(&ObjMap), 0};
ProcDescriptor objMove{reinterpret_cast<Word>(&ObjMove), 0};

ROPE ObjectRope(const std::string& s, int how) {
  auto d = static_cast<ObjectData*>(KR_NewObject(sizeof(ObjectData) + s.size(), 0));
  d->n = int32_t(s.size());
  std::memcpy(d->chars, s.data(), s.size());
  return Rope::MakeRope(R().rope, d, d->n, &objFetch, how == 1 ? &objMap : nullptr,
                        how == 2 ? &objMove : nullptr);
}

// ---- models ---------------------------------------------------------------------------------

int Cmp(const std::string& a, const std::string& b) {
  int c = a.compare(b);  // std::string compares chars as unsigned
  return c < 0 ? 0 : c == 0 ? 1 : 2;
}

int32_t ModelFind(const std::string& s1, const std::string& s2, int32_t pos1) {
  int32_t size1 = int32_t(s1.size()), size2 = int32_t(s2.size());
  int32_t room = pos1 < size1 ? size1 - pos1 : 0;
  if (room < size2) return -1;
  if (size2 == 0) return pos1 == size1 ? -1 : pos1;
  size_t at = s1.find(s2, size_t(pos1));
  return at == std::string::npos ? -1 : int32_t(at);
}

int32_t ModelFindBackward(const std::string& s1, const std::string& s2, int32_t pos1) {
  int32_t size1 = int32_t(s1.size()), size2 = int32_t(s2.size());
  pos1 = std::min(pos1, size1);
  if (size2 == 0) return pos1;
  if (size1 < size2) return -1;
  for (int32_t p = std::min(pos1, size1 - size2); p >= 0; p--)
    if (s1.compare(size_t(p), size_t(size2), s2) == 0) return p;
  return -1;
}

// '*' matches any run: the usual dynamic program over (pattern, object) prefixes.
bool ModelMatch(const std::string& pat, const std::string& obj) {
  std::vector<char> row(obj.size() + 1, 0), next(obj.size() + 1);
  row[0] = 1;
  for (char p : pat) {
    next[0] = p == '*' && row[0];
    for (size_t j = 1; j <= obj.size(); j++)
      next[j] = p == '*' ? (row[j] || next[j - 1]) : (row[j - 1] && obj[j - 1] == p);
    row.swap(next);
  }
  return row[obj.size()];
}

// ---- the chain --------------------------------------------------------------------------------

struct Chain {
  unittest::Rng rng;
  InterfaceRecord* rope = R().rope;

  int32_t Below(int32_t n) { return n <= 0 ? 0 : int32_t(rng.Below(uint32_t(n))); }
  std::string RandomText(int32_t n) {
    static const char kAlphabet[] = "abcAB*xyz.-\x01\xfe";
    std::string s(size_t(n), ' ');
    for (char& c : s) c = kAlphabet[rng.Below(sizeof kAlphabet - 1)];
    return s;
  }
  int Pick() { return Below(kPool); }

  // A range of a rope of n characters: mostly inside, sometimes running past the end or
  // with a negative length.
  void Range(int32_t n, int32_t* start, int32_t* len) {
    *start = Below(n + 1);
    switch (rng.Below(6)) {
      case 0: *len = -Below(5); break;
      case 1: *len = n + 10; break;
      case 2: *len = Below(30); break;
      default: *len = Below(n - *start + 1);
    }
  }
  static std::string Cut(const std::string& s, int32_t start, int32_t len) {
    return len <= 0 ? std::string() : s.substr(size_t(start), size_t(len));
  }

  // One step: a new rope from one constructor, stored in slot `to`.
  void Step(int to) {
    int a = Pick(), b = Pick();
    ROPE ra = gRopes[a];
    const std::string ma = gModels[a];
    int32_t n = int32_t(ma.size()), start, len;
    ROPE r = nullptr;
    std::string m;
    switch (rng.Below(15)) {
      case 0:
      case 1:
        r = Rope::Concat(rope, ra, gRopes[b]);
        m = ma + gModels[b];
        break;
      case 2: {
        int c = Pick(), d = Pick();
        r = Rope::Cat(rope, ra, gRopes[b], nullptr, gRopes[c], gRopes[d]);
        m = ma + gModels[b] + gModels[c] + gModels[d];
        break;
      }
      case 3:
      case 4:
        Range(n, &start, &len);
        r = Rope::Substr(rope, ra, start, len);
        m = Cut(ma, start, std::min(len, n - start));
        break;
      case 5:
      case 6: {
        Range(n, &start, &len);
        r = Rope::Replace(rope, ra, start, len, gRopes[b]);
        m = ma;
        m.replace(size_t(start), size_t(std::clamp(len, 0, n - start)), gModels[b]);
        break;
      }
      case 7:
        Range(n, &start, &len);
        r = Rope::Balance(rope, ra, start, len, 24);
        m = Cut(ma, start, std::min(len, n - start));
        break;
      case 8: {
        m = RandomText(Below(3000));
        size_t i = 0;
        Client<> gen([&]() -> Word { return uint8_t(m[i++]); });
        r = Rope::FromProc(rope, int32_t(m.size()), gen.proc(), Below(600));
        EXPECT_EQ(i, m.size());
        break;
      }
      case 9: {
        m = RandomText(Below(2000));
        Client<const ProcDescriptor*> p([&](const ProcDescriptor* put) -> Word {
          for (char c : m) tavro::CallDesc(put, uint8_t(c));
          return 0;
        });
        r = Rope::FromChars(rope, p.proc());
        break;
      }
      case 10: {
        int k = Below(6);
        Client<const ProcDescriptor*> p([&](const ProcDescriptor* put) -> Word {
          for (int i = 0; i < k; i++) {
            int j = Pick();
            tavro::CallDesc(put, gRopes[j]);
            m += gModels[j];
          }
          return 0;
        });
        r = Rope::FromRopes(rope, p.proc());
        break;
      }
      case 11:
        m = RandomText(Below(2000));
        r = ObjectRope(m, Below(3));
        break;
      case 12: {
        char c = char('a' + Below(26));
        m = std::string(size_t(Below(500)), c);
        r = Rope::MakeConstantRope(rope, uint8_t(c), int32_t(m.size()));
        break;
      }
      case 13:
        Range(n, &start, &len);
        len = std::min(len, 32767);
        m = Cut(ma, start, std::min(len, n - start));
        if (m.size() > 32767) return;
        r = Rope::Flatten(rope, ra, start, len);
        break;
      default: {
        // Through a TEXT: ToRefText, then FromRefText or the TEXT itself as a rope.
        if (n > 32767) return;
        TEXT t = Rope::ToRefText(rope, ra);
        if (rng.Below(2)) {
          r = t;
          m = ma;
        } else {
          Range(n, &start, &len);
          r = Rope::FromRefText(rope, t, start, len);
          m = ma.substr(size_t(start), len < 0 ? std::string::npos : size_t(len));
        }
      }
    }
    // Keep the models from growing without bound.
    if (m.size() > 200000) return;
    gRopes[to] = r;
    gModels[to] = m;
  }

  void Check(int i) {
    ROPE r = gRopes[i];
    const std::string& m = gModels[i];
    int32_t n = int32_t(m.size());
    ASSERT_EQ(Size(r), n);
    ASSERT_EQ(Str(r), m);
    Rope::Structure s{};
    Rope::VerifyStructure(rope, &s, r);
    ASSERT_LE(s.maxDepth, 32);
    for (int k = 0; k < 4 && n > 0; k++) {
      int32_t at = Below(n);
      ASSERT_EQ(Rope::Fetch(rope, r, at), uint8_t(m[size_t(at)])) << at;
    }
    if (r == nullptr || r->IsNode()) {  // a TEXT given as a rope is read up to its capacity
      ASSERT_TRUE(Catching(unittest::BoundsFault(), [&] { Rope::Fetch(rope, r, n); }).raised);
    }
    int32_t start = Below(n + 1), len = std::min(Below(n - start + 1), 32767);
    ASSERT_EQ(Str(Rope::Flatten(rope, r, start, len)), m.substr(size_t(start), size_t(len)));

    // The same characters in another shape are equal; compare with another rope.
    ROPE other = Build(m, size_t(1 + Below(100)));
    ASSERT_TRUE(Rope::Equal(rope, r, other, true));
    ASSERT_EQ(Rope::Compare(rope, other, r, false), Rope::equal);
    int j = Pick();
    ASSERT_EQ(Rope::Equal(rope, r, gRopes[j], true), m == gModels[j]);
    ASSERT_EQ(int(Rope::Compare(rope, r, gRopes[j], true)), Cmp(m, gModels[j]));
    ASSERT_EQ(int(Rope::Compare(rope, r, gRopes[j], false)), Cmp(Lower(m), Lower(gModels[j])));
    ASSERT_EQ(Rope::Equal(rope, r, gRopes[j], false), Lower(m) == Lower(gModels[j]));

    // Search for a piece of the rope, or for a random short text.
    std::string pat = rng.Below(3) ? Cut(m, start, std::min(len, Below(8) + 1))
                                   : RandomText(Below(4));
    int32_t pos = Below(n + 2);
    ROPE pr = Build(pat, size_t(1 + Below(3)));
    ASSERT_EQ(Rope::Find(rope, r, pr, pos, true), ModelFind(m, pat, pos)) << pat << " " << pos;
    ASSERT_EQ(Rope::Find(rope, r, pr, pos, false), ModelFind(Lower(m), Lower(pat), pos));
    ASSERT_EQ(Rope::FindBackward(rope, r, pr, pos, true), ModelFindBackward(m, pat, pos));
    ASSERT_EQ(Rope::FindBackward(rope, r, pr, pos, false),
              ModelFindBackward(Lower(m), Lower(pat), pos));

    // A pattern of pieces of the rope, stars and stray characters.
    if (n <= 20000) {
      std::string mp;
      for (int k = Below(5); k >= 0; k--) {
        switch (rng.Below(3)) {
          case 0: mp += '*'; break;
          case 1: mp += RandomText(1); break;
          default: {
            int32_t at = Below(n + 1);
            mp += Cut(m, at, std::min(n - at, Below(4) + 1));
          }
        }
      }
      ROPE mr = Build(mp, 2);
      ASSERT_EQ(Rope::Match(rope, mr, r, true), ModelMatch(mp, m)) << mp;
      ASSERT_EQ(Rope::Match(rope, mr, r, false), ModelMatch(Lower(mp), Lower(m))) << mp;
    }

    // The hash of the whole rope and of a range.
    ASSERT_EQ(RopeHash::FromRope(R().hash, r, true, 0, 2147483647, 31415), ModelHash(m, 31415));
    ASSERT_EQ(RopeHash::FromRope(R().hash, r, false, start, len, 7), ModelHash(Lower(m.substr(size_t(start), size_t(len))), 7));
  }
};

}  // namespace

TEST(RopeDifferential, ChainsOfEveryConstructorMatchStdString) {
  Chain chain;
  SCOPED_TRACE(testing::Message() << "seed " << chain.rng.seed);
  for (int i = 0; i < kPool; i++) {
    gModels[i] = chain.RandomText(chain.Below(100));
    gRopes[i] = i % 3 == 0 ? nullptr : Build(gModels[i], 7);
    if (i % 3 == 0) gModels[i].clear();
  }
  for (int step = 0; step < 1500; step++) {
    int to = chain.Pick();
    chain.Step(to);
    chain.Check(to);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Long chains of appends and edits at random places stay within depth 32 and keep their
// characters.
TEST(RopeDifferential, EditingAtRandomPlacesKeepsDepthBounded) {
  Chain chain;
  SCOPED_TRACE(testing::Message() << "seed " << chain.rng.seed);
  auto rope = R().rope;
  ROPE r = nullptr;
  std::string m;
  int32_t typing = 0;  // just after the last insert: where typing goes on
  for (int step = 0; step < 20000; step++) {
    std::string piece = chain.RandomText(1 + chain.Below(step % 7 == 0 ? 60 : 3));
    // Phases of typing (edits right after the last insert) alternate with edits anywhere.
    bool typingPhase = step / 40 % 2 == 0;
    int32_t at = typingPhase ? std::min<int32_t>(typing, int32_t(m.size()))
                             : chain.Below(int32_t(m.size()) + 1);
    switch (typingPhase ? 2 : chain.rng.Below(4)) {
      case 0:
        r = Rope::Concat(rope, r, Flat(piece));
        m += piece;
        break;
      case 1:
        r = Rope::Concat(rope, Flat(piece), r);
        m = piece + m;
        break;
      default: {
        int32_t len = chain.Below(4);
        r = Rope::Replace(rope, r, at, len, Flat(piece));
        m.replace(size_t(at), size_t(std::min<int32_t>(len, int32_t(m.size()) - at)), piece);
        typing = at + int32_t(piece.size());
      }
    }
    if (step % 50 == 0 || step == 19999) {
      Rope::Structure s{};
      Rope::VerifyStructure(rope, &s, r);
      ASSERT_LE(s.maxDepth, 32);
      ASSERT_EQ(Str(r), m);
    }
  }
}
