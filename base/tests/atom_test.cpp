// Atoms and property lists through the Atom and AtomPrivate interfaces: interning, names
// that never share a caller's buffer, property lists, table order, the monitor left on an
// unwind and never held while client code runs, atoms interned by many processes at once,
// and ATOM literals.
#include <algorithm>
#include <map>
#include <set>

#include "base/interfaces/AtomPrivate.h"
#include "base/tests/base_test_util.h"
#include "base/tests/rope_test_util.h"
#include "runtime/interfaces/SafeStorage.h"

using namespace basetest;
using ropetest::Build;
using ropetest::Flat;
using ropetest::Str;

namespace {

struct Records {
  InterfaceRecord* atom;
  InterfaceRecord* priv;
  InterfaceRecord* list;
};
const Records& A() {
  ropetest::R();
  static Records r{Bind(Atom::kInterface), Bind(AtomPrivate::kInterface), Bind(List::kInterface)};
  return r;
}

ATOM Make(std::string_view s) { return Atom::MakeAtom(A().atom, Flat(s), 0, Rope::kMaxInt); }
std::string NameOf(ATOM a) { return Str(Atom::GetPName(A().atom, a)); }
SignalId NilAtom() { return Atom::NilAtom(A().atom); }

// A string record as generated code lays it out: {length, maxLength, characters}.
struct StringRecord {
  uint8_t bytes[4 + 64] = {};
  StringRecord(std::string_view s, size_t maxLength = 64) {
    bytes[0] = uint8_t(s.size() >> 8);
    bytes[1] = uint8_t(s.size());
    bytes[2] = uint8_t(maxLength >> 8);
    bytes[3] = uint8_t(maxLength);
    std::memcpy(bytes + 4, s.data(), s.size());
  }
  const TextRec* get() const { return reinterpret_cast<const TextRec*>(bytes); }
};

TEST(Atom, EmptyNamesGiveTheEmptyAtom) {
  ATOM empty = Atom::EmptyAtom(A().atom);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Rope::Size(ropetest::R().rope, Atom::GetPName(A().atom, empty)), 0);
  EXPECT_EQ(Atom::MakeAtom(A().atom, nullptr, 0, Rope::kMaxInt), empty);
  EXPECT_EQ(Atom::MakeAtom(A().atom, Flat(""), 0, 5), empty);
  EXPECT_EQ(Atom::MakeAtom(A().atom, Flat("abc"), 1, 0), empty);
  EXPECT_EQ(AtomPrivate::UnsafeMakeAtom(A().priv, nullptr), empty);
  EXPECT_EQ(AtomPrivate::UnsafeMakeAtomFromString(A().priv, StringRecord("").get()), empty);
  EXPECT_EQ(Atom::MakeAtomFromRefText(A().atom, ropetest::Text("", 8)), empty);
}

TEST(Atom, OneAtomPerName) {
  const Records& r = A();
  ATOM a = Make("Failure");
  EXPECT_EQ(Make("Failure"), a);
  EXPECT_NE(Make("failure"), a);  // letter case matters
  EXPECT_EQ(Atom::MakeAtom(r.atom, Build("xxFailureyy", 3), 2, 7), a);
  EXPECT_EQ(Atom::MakeAtomFromRefText(r.atom, ropetest::Text("Failure", 30)), a);
  EXPECT_EQ(AtomPrivate::UnsafeMakeAtom(r.priv, StringRecord("Failure").get()), a);
  EXPECT_EQ(AtomPrivate::UnsafeMakeAtomFromString(r.priv, StringRecord("Failure", 7).get()), a);
  EXPECT_EQ(Atom::MakeAtomFromChar(r.atom, 'q'), Make("q"));
  const char* chars = "gen";
  ropetest::Client<Word> gen([&](Word put) {
    for (const char* c = chars; *c; c++) tavro::CallDesc(As<const ProcDescriptor*>(put), Word(*c));
    return Word(0);
  });
  EXPECT_EQ(Atom::MakeAtomFromChars(r.atom, gen.proc()), Make("gen"));
  // A start beyond the end raises the rope's fault; the monitor stays free.
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
                Atom::MakeAtom(r.atom, Flat("abc"), 4, 1);
              }).raised);
  EXPECT_EQ(Make("Failure"), a);
}

TEST(Atom, NamesAreNeverTheCallersBuffer) {
  const Records& r = A();
  // A whole flat text becomes the name of a new atom as it is.
  TextRope flat = Flat("kept-as-is");
  EXPECT_EQ(Atom::GetPName(r.atom, Atom::MakeAtom(r.atom, flat, 0, Rope::kMaxInt)), flat);
  // A TEXT is copied, whichever way it comes in; changing it later changes no atom.
  for (int way = 0; way < 3; way++) {
    std::string name = "buffer-" + std::to_string(way);
    TEXT t = ropetest::Text(name, 40);
    ATOM a = way == 0   ? Atom::MakeAtomFromRefText(r.atom, t)
             : way == 1 ? Atom::MakeAtom(r.atom, t, 0, Rope::kMaxInt)
                        : AtomPrivate::UnsafeMakeAtom(r.priv, t);
    EXPECT_NE(W(Atom::GetPName(r.atom, a)), W(t)) << way;
    t->Chars()[0] = 'X';
    EXPECT_EQ(NameOf(a), name) << way;
    EXPECT_EQ(Make(name), a) << way;
    EXPECT_EQ(KR_GetReferentType(Atom::GetPName(r.atom, a)),
              KR_GetTypeIndexS(Rope::kRopeRecType.get()));
  }
}

TEST(Atom, NilAtoms) {
  const Records& r = A();
  EXPECT_TRUE(Catching(NilAtom(), [&] { Atom::GetPName(r.atom, nullptr); }).raised);
  EXPECT_TRUE(Catching(NilAtom(), [&] { Atom::PutProp(r.atom, nullptr, 1, 2); }).raised);
  EXPECT_EQ(Atom::GetProp(r.atom, nullptr, 1), 0u);
  EXPECT_EQ(Atom::GetPropertyList(r.atom, nullptr), nullptr);
  Atom::RemProp(r.atom, nullptr, 1);
  EXPECT_EQ(Make("after-nil"), Make("after-nil"));  // the monitor is free
}

std::vector<std::pair<Word, Word>> PairsOf(LIST l) {
  std::vector<std::pair<Word, Word>> out;
  for (; l != nullptr; l = l->rest) {
    auto* p = As<DottedPair>(l->first);
    out.push_back({p->key, p->val});
  }
  return out;
}

TEST(Atom, PropertyLists) {
  const Records& r = A();
  ATOM a = Make("with-properties");
  Word k1 = W(Flat("key")), k2 = W(Flat("key"));  // equal characters, different keys
  Atom::PutProp(r.atom, a, k1, 10);
  Atom::PutProp(r.atom, a, k2, 20);
  Atom::PutProp(r.atom, a, k1, 11);  // in place, at its first position
  EXPECT_EQ(PairsOf(Atom::GetPropertyList(r.atom, a)),
            (std::vector<std::pair<Word, Word>>{{k1, 11}, {k2, 20}}));
  EXPECT_EQ(Atom::GetProp(r.atom, a, k2), 20u);
  EXPECT_EQ(Atom::GetProp(r.atom, a, W(Flat("key"))), 0u);
  Atom::RemProp(r.atom, a, k1);
  EXPECT_EQ(PairsOf(Atom::GetPropertyList(r.atom, a)),
            (std::vector<std::pair<Word, Word>>{{k2, 20}}));
  Atom::RemProp(r.atom, a, k2);
  EXPECT_EQ(Atom::GetPropertyList(r.atom, a), nullptr);

  // Free-standing lists, the same cells List.PutAssoc makes.
  LIST l = Atom::PutPropOnList(r.atom, nullptr, 1, 100);
  l = Atom::PutPropOnList(r.atom, l, 2, 200);
  l = Atom::PutPropOnList(r.atom, l, 3, 300);
  EXPECT_EQ(List::PutAssoc(r.list, 4, 400, l), l);
  EXPECT_EQ(Atom::GetPropFromList(r.atom, l, 4), 400u);
  LIST second = l->rest;
  EXPECT_EQ(Atom::RemPropFromList(r.atom, l, 1), second);  // the first pair: the second cell
  EXPECT_EQ(Atom::RemPropFromList(r.atom, second, 9), second);
  EXPECT_EQ(Atom::RemPropFromList(r.atom, second, 3), second);
  EXPECT_EQ(PairsOf(second), (std::vector<std::pair<Word, Word>>{{2, 200}, {4, 400}}));

  // Elements that are not DottedPairs are skipped, never read as pairs.
  LIST mixed = List::Nconc1(r.list, nullptr, 0);           // an ordinary cell holding NIL
  List::Nconc1(r.list, mixed, W(Flat("not a pair")));
  LIST assoc = List::PutAssoc(r.list, 5, 500, nullptr);
  assoc->rest = mixed;
  EXPECT_EQ(Atom::GetPropFromList(r.atom, assoc, 0), 0u);
  EXPECT_EQ(Atom::GetPropFromList(r.atom, assoc, 5), 500u);
  EXPECT_EQ(List::Assoc(r.list, 0, assoc), 0u);
  EXPECT_EQ(Atom::PutPropOnList(r.atom, assoc, 6, 600), assoc);  // appended after the rest
  EXPECT_EQ(List::Assoc(r.list, 6, assoc), 600u);
  // A list of ordinary cells is no property list.
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] { Atom::PutPropOnList(r.atom, mixed, 1, 1); }).raised);
  EXPECT_EQ(Atom::RemPropFromList(r.atom, mixed, 1), nullptr);
  // That raise went through the monitor and left it.
  EXPECT_EQ(Make("still-free"), Make("still-free"));
}

// Table order: chains 0 to 4092, each oldest first.
Word ChainOf(const std::string& name) {
  return RopeHash::FromRefText(ropetest::R().hash, ropetest::Text(name), RopeHash::kSeed) % 4093;
}

TEST(Atom, MapAtomsAndFindAtomInTableOrder) {
  const Records& r = A();
  std::vector<std::string> made;
  for (int i = 0; i < 3000; i++) made.push_back("map-" + std::to_string(i * 7919 % 3001));
  for (auto& s : made) Make(s);
  std::vector<ATOM> seen;
  ropetest::Client<ATOM> visit([&](ATOM a) {
    seen.push_back(a);
    return Word(0);
  });
  Atom::MapAtoms(r.atom, visit.proc());
  std::set<ATOM> unique(seen.begin(), seen.end());
  EXPECT_EQ(unique.size(), seen.size());
  EXPECT_TRUE(unique.count(Atom::EmptyAtom(r.atom)));
  for (auto& s : made) EXPECT_TRUE(unique.count(Make(s))) << s;
  // Chains in increasing order; within a chain, creation order.
  std::map<std::string, size_t> created;
  for (size_t i = 0; i < made.size(); i++) created.emplace(made[i], i);
  for (size_t i = 1; i < seen.size(); i++) {
    std::string p = NameOf(seen[i - 1]), q = NameOf(seen[i]);
    ASSERT_LE(ChainOf(p), ChainOf(q)) << p << " " << q;
    if (ChainOf(p) == ChainOf(q) && created.count(p) && created.count(q)) {
      EXPECT_LT(created[p], created[q]) << p << " " << q;
    }
  }
  ropetest::Client<ATOM> isMap17([&](ATOM a) { return Word(NameOf(a) == "map-17"); });
  EXPECT_EQ(Atom::FindAtom(r.atom, isMap17.proc()), Make("map-17"));
  ropetest::Client<ATOM> never([](ATOM) { return Word(0); });
  EXPECT_EQ(Atom::FindAtom(r.atom, never.proc()), nullptr);
}

TEST(Atom, ClientCodeNeverRunsUnderTheMonitor) {
  const Records& r = A();
  // The walk's client makes atoms and changes properties.
  for (int i = 0; i < 60; i++) Make("before-walk-" + std::to_string(i));
  int calls = 0;
  ropetest::Client<ATOM> maker([&](ATOM a) {
    if (calls++ < 50) {
      Make("made-during-walk-" + std::to_string(calls));
      Atom::PutProp(r.atom, a, 1, 2);
    }
    return Word(0);
  });
  Atom::MapAtoms(r.atom, maker.proc());
  EXPECT_GT(calls, 50);
  // A rope whose characters come from a client procedure that makes atoms itself.
  ropetest::Client<Word, int32_t> fetch([&](Word, int32_t i) {
    Make("inner-" + std::to_string(i));
    return Word("object-rope-name-with-length-30"[i]);
  });
  ROPE object = Rope::MakeRope(ropetest::R().rope, nullptr, 30, fetch.proc(), nullptr, nullptr);
  EXPECT_EQ(Atom::MakeAtom(r.atom, object, 0, Rope::kMaxInt),
            Make("object-rope-name-with-length-3"));
}

TEST(Atom, ManyProcessesInternTheSameNames) {
  const Records& r = A();
  constexpr int kProcs = 8, kNames = 2000;
  // Each process makes every name, in its own order and its own way, and keeps the atoms.
  // They all begin together.
  static Word results[kProcs][kNames];
  std::atomic<int> ready{0};
  InProcesses(kProcs, [&](int p) {
    ready++;
    while (ready.load() < kProcs) KR_Yield();
    std::mt19937 gen(uint32_t(p) * 7 + 1);
    std::vector<int> order(kNames);
    for (int i = 0; i < kNames; i++) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), gen);
    for (int i : order) {
      std::string name = "shared-" + std::to_string(i);
      ATOM a;
      switch (gen() % 4) {
        case 0: a = Make(name); break;
        case 1: a = Atom::MakeAtom(r.atom, Build("<" + name + ">", 1 + gen() % 5), 1,
                                   int32_t(name.size())); break;
        case 2: a = Atom::MakeAtomFromRefText(r.atom, ropetest::Text(name, 64)); break;
        default: a = AtomPrivate::UnsafeMakeAtomFromString(r.priv, StringRecord(name).get());
      }
      results[p][i] = W(a);
    }
  });
  for (int i = 0; i < kNames; i++) {
    for (int p = 1; p < kProcs; p++) ASSERT_EQ(results[p][i], results[0][i]) << i;
    EXPECT_EQ(NameOf(As<ATOM>(results[0][i])), "shared-" + std::to_string(i));
  }
  // One atom per name in the table.
  int count = 0;
  ropetest::Client<ATOM> countShared([&](ATOM a) {
    count += NameOf(a).rfind("shared-", 0) == 0;
    return Word(0);
  });
  Atom::MapAtoms(r.atom, countShared.proc());
  EXPECT_EQ(count, kNames);
}

TEST(Atom, AtomLiterals) {
  const Records& r = A();
  const Word type = KR_GetTypeIndexS(Atom::kAtomType.get());
  static const StringRecord literal("LiteralAtom");
  Word a1 = KR_GetRefLiteral(type, literal.get());
  EXPECT_EQ(KR_GetRefLiteral(type, literal.get()), a1);
  EXPECT_EQ(As<ATOM>(a1), Make("LiteralAtom"));
  EXPECT_EQ(KR_GetRefLiteral(type, nullptr), W(Atom::EmptyAtom(r.atom)));
}

}  // namespace
