// SymTab, and RefTab with the rope equality and hash procedures: keys compared with and
// without letter case, lookups of TEXTs, and random interleavings against the exact model
// with keys of every rope shape.
#include <cctype>
#include <unordered_map>

#include "base/interfaces/SymTab.h"
#include "base/tests/rope_test_util.h"
#include "base/tests/table_model.h"
#include "runtime/interfaces/SafeStorage.h"

using namespace basetest;
using ropetest::Build;
using ropetest::Flat;
using ropetest::Str;
using RefTab::FetchResult;

namespace {

struct SymT : SymTab::Procs {
  using Ref = SymTab::Ref;
  using Key = ROPE;
  static inline InterfaceRecord *rec, *back;
  static inline bool caseSensitive = true;
  static void BindAll() { rec = back = Bind(SymTab::kInterface); }
  static Ref Create(uint32_t mod) { return SymTab::Create(rec, mod, caseSensitive); }
  // A TEXT with the key's characters.
  static void OtherFetch(FetchResult* f, Ref t, Key k) {
    SymTab::FetchText(rec, f, t, ropetest::Text(Str(k)));
  }
};

std::string Name(int k) {
  std::string s = "sym-" + std::to_string(k);
  if (k % 3 == 0) s += "-with-a-longer-tail-for-nodes";
  return s;
}

// Rope keys: a new rope for every use, flat or built of pieces, and with letters of random
// case when the table ignores case.
KeySpace RopeKeys(bool caseSensitive, uint32_t seed) {
  auto gen = std::make_shared<std::mt19937>(seed);
  auto hashes = std::make_shared<std::unordered_map<int, uint64_t>>();
  return {[=](int k) {
            std::string s = Name(k);
            if (!caseSensitive)
              for (char& c : s)
                if ((*gen)() & 1) c = char(std::toupper(uint8_t(c)));
            return W((*gen)() & 1 ? ROPE(Flat(s)) : Build(s, 1 + (*gen)() % 9));
          },
          [=](Word w) {
            std::string s = Str(As<ROPE>(w));
            return std::stoi(s.substr(4));
          },
          [=](int k) {
            auto [it, added] = hashes->try_emplace(k, 0);
            if (added)
              it->second = RopeHash::FromRope(ropetest::R().hash, Flat(Name(k)), caseSensitive,
                                              0, Rope::kMaxInt, RopeHash::kSeed);
            return it->second;
          }};
}

TEST(SymTabRandom, CaseSensitiveAgainstModel) {
  SymT::BindAll();
  SymT::caseSensitive = true;
  RunDifferential<SymT>([](int, uint32_t seed) { return RopeKeys(true, seed); }, 4);
}
TEST(SymTabRandom, CaselessAgainstModel) {
  SymT::BindAll();
  SymT::caseSensitive = false;
  RunDifferential<SymT>([](int, uint32_t seed) { return RopeKeys(false, seed); }, 4);
}

TEST(SymTab, CaselessKeysAndTexts) {
  SymT::BindAll();
  InterfaceRecord* r = SymT::rec;
  SymTab::Ref caseless = SymTab::Create(r, 5, false);
  ROPE lower = Flat("alpha");
  EXPECT_TRUE(SymTab::Store(r, caseless, lower, 1));
  FetchResult f{};
  SymTab::Fetch(r, &f, caseless, Flat("ALPHA"));
  EXPECT_EQ(f.found, 1u);
  SymTab::FetchText(r, &f, caseless, ropetest::Text("AlPhA", 20));
  EXPECT_EQ(f.found, 1u);
  EXPECT_EQ(f.val, 1u);
  EXPECT_FALSE(SymTab::Store(r, caseless, Flat("Alpha"), 2));  // the same key
  ROPE kept = nullptr;
  auto keyOf = MakeProc<2>([&](Word k, Word) {
    kept = As<ROPE>(k);
    return false;
  });
  SymTab::Pairs(r, caseless, keyOf.proc());
  EXPECT_EQ(kept, lower);  // the key stored first stays
  EXPECT_EQ(SymTab::GetSize(r, caseless), 1);

  SymTab::Ref exact = SymTab::Create(r, 5, true);
  SymTab::Store(r, exact, lower, 1);
  SymTab::Fetch(r, &f, exact, Flat("ALPHA"));
  EXPECT_EQ(f.found, 0u);
  SymTab::FetchText(r, &f, exact, ropetest::Text("alpha", 9));
  EXPECT_EQ(f.found, 1u);
  // A key of another shape with the same characters, and NIL as the empty key.
  SymTab::Fetch(r, &f, exact, Build("alpha", 2));
  EXPECT_EQ(f.found, 1u);
  EXPECT_TRUE(SymTab::Store(r, exact, nullptr, 7));
  SymTab::Fetch(r, &f, exact, Flat(""));
  EXPECT_EQ(f.val, 7u);
}

TEST(RefTabRopes, RopeProceduresAsTheTablesProcedures) {
  InterfaceRecord* rt = Bind(RefTab::kInterface);
  const ProcDescriptor* equal = RefTab::EqualRopeCaseless.value(rt);
  const ProcDescriptor* hash = RefTab::HashRopeCaseless.value(rt);
  RefTab::Ref t = RefTab::Create(rt, 17, equal, hash);
  EXPECT_TRUE(RefTab::Store(rt, t, W(Flat("Name")), 1));
  EXPECT_FALSE(RefTab::Store(rt, t, W(Build("nAME", 1)), 2));  // one pair for both
  EXPECT_EQ(RefTab::GetSize(rt, t), 1);
  // The case-significant pair tells them apart.
  RefTab::Ref exact =
      RefTab::Create(rt, 17, RefTab::EqualRope.value(rt), RefTab::HashRope.value(rt));
  EXPECT_TRUE(RefTab::Store(rt, exact, W(Flat("Name")), 1));
  EXPECT_TRUE(RefTab::Store(rt, exact, W(Flat("nAME")), 2));
  // The hashes are the rope hash from 31415.
  for (const char* s : {"", "a", "Mixed Case Text", "0123456789012345678901234567890"}) {
    ROPE rope = Build(s, 5);
    for (bool cs : {true, false}) {
      uint32_t h = cs ? RefTab::HashRope(rt, W(rope)) : RefTab::HashRopeCaseless(rt, W(rope));
      EXPECT_EQ(h, RopeHash::FromRope(ropetest::R().hash, rope, cs, 0, Rope::kMaxInt, 31415))
          << s;
    }
    EXPECT_TRUE(RefTab::EqualRope(rt, W(rope), W(Flat(s))));
  }
  EXPECT_TRUE(RefTab::EqualRopeCaseless(rt, W(Flat("ABC")), W(Flat("abc"))));
  EXPECT_FALSE(RefTab::EqualRope(rt, W(Flat("ABC")), W(Flat("abc"))));
  EXPECT_TRUE(RefTab::EqualRope(rt, 0, W(Flat(""))));  // NIL passes the narrowing
  // A key that is not a rope raises before the table changes.
  InterfaceRecord* safe = Bind(SafeStorage::kInterface);
  SignalId mismatch = SafeStorage::NarrowMismatch(safe);
  Word notARope = W(KR_NewObject(8, 0));
  EXPECT_TRUE(Catching(mismatch, [&] { RefTab::Store(rt, t, notARope, 3); }).raised);
  EXPECT_TRUE(Catching(mismatch, [&] { RefTab::HashRope(rt, notARope); }).raised);
  EXPECT_EQ(RefTab::GetSize(rt, t), 1);
  EXPECT_TRUE(RefTab::Store(rt, t, W(Flat("other")), 4));  // the lock was left
}

}  // namespace
