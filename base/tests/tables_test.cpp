// RefTab and CardTab through their interface records: the worked examples (growth
// sequence, chain order), the contracts of each procedure, and random interleavings of
// every operation, enumerations that change the table included, against an exact model.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/interfaces/CardTabBackdoor.h"
#include "base/interfaces/RefTabBackdoor.h"
#include "base/tables/table_reps.h"
#include "base/tests/base_test_util.h"
#include "base/tests/table_model.h"
#include "runtime/interfaces/SafeStorage.h"

using namespace basetest;
using RefTab::FetchResult;
using RefTab::UpdateAnswer;

namespace {

// ---- the tables as the tests drive them --------------------------------------------------

// CardTab keys base + k * stride: with base or stride at 2^32 and above, keys that agree
// in their low 32 bits are still different keys.
KeySpace CardKeys(uint64_t base, uint64_t stride) {
  return {[=](int k) { return Word(base + uint64_t(k) * stride); },
          [=](Word w) { return int((w - base) / stride); },
          [=](int k) { return base + uint64_t(k) * stride; }};
}

// RefTab keys without procedures: one object per key, matched by identity and hashed by
// its address. The objects are kept where the collector looks.
KeySpace IdentityKeys(int n) {
  auto* objects = static_cast<Word*>(GC_MALLOC_UNCOLLECTABLE(size_t(n) * sizeof(Word)));
  auto index = std::make_shared<std::unordered_map<Word, int>>();
  for (int k = 0; k < n; k++) {
    objects[k] = W(KR_NewObject(sizeof(Word), 0));
    (*index)[objects[k]] = k;
  }
  return {[=](int k) { return objects[k]; }, [=](Word w) { return index->at(w); },
          [=](int k) { return uint64_t(uint32_t(objects[k])); }};
}

// RefTab keys with procedures: a new object holding k for every use, matched by contents
// with the client's equality procedure and hashed by the client's hash procedure.
uint32_t ContentHash(int64_t k) { return uint32_t(uint64_t(k) * 0x9E3779B1u >> 7); }
Word NewContentKey(int64_t k) {
  auto* o = static_cast<int64_t*>(KR_NewObject(sizeof(int64_t), 0));
  *o = k;
  return W(o);
}
KeySpace ContentKeys() {
  return {[](int k) { return NewContentKey(k); }, [](Word w) { return int(*As<int64_t*>(w)); },
          [](int k) { return uint64_t(ContentHash(k)); }};
}
Word ContentEqual(Word a, Word b, Word self) {
  (void)self;
  return *As<int64_t*>(a) == *As<int64_t*>(b) ? 1 : 0;
}
Word ContentHashProc(Word a, Word self) {
  (void)self;
  return ContentHash(*As<int64_t*>(a));
}
ProcDescriptor gContentEqual = tavro::Proc(&ContentEqual);
ProcDescriptor gContentHash = tavro::Proc(&ContentHashProc);

// One table interface: its bound records and slot constants. RefTab and CardTab number
// their common procedures alike.
struct RefT : RefTab::Procs {
  using Ref = RefTab::Ref;
  using Key = Word;
  static void OtherFetch(FetchResult* f, Ref t, Key k) {
    RefTabBackdoor::UnmonitoredFetch(back, f, t, k);
  }
  static inline InterfaceRecord *rec, *back;
  static void BindAll() {
    rec = Bind(RefTab::kInterface);
    back = Bind(RefTabBackdoor::kInterface);
  }
  static bool withProcs;
  static Ref Create(uint32_t mod) {
    return withProcs ? RefTab::Create(rec, mod, &gContentEqual, &gContentHash)
                     : RefTab::Create(rec, mod, nullptr, nullptr);
  }
};
bool RefT::withProcs = false;

struct CardT : CardTab::Procs {
  using Ref = CardTab::Ref;
  using Key = Word;
  static void OtherFetch(FetchResult* f, Ref t, Key k) {
    CardTabBackdoor::UnmonitoredFetch(back, f, t, k);
  }
  static inline InterfaceRecord *rec, *back;
  static void BindAll() {
    rec = Bind(CardTab::kInterface);
    back = Bind(CardTabBackdoor::kInterface);
  }
  static Ref Create(uint32_t mod) { return CardTab::Create(rec, mod); }
};

// ---- worked examples --------------------------------------------------------------------

TEST(Tables, GrowthSequence) {
  CardT::BindAll();
  struct Case {
    uint32_t mod;
    int pairs;         // pairs added one at a time
    Word count;        // buckets after the last one
    int32_t sizeLimit;
  };
  const Case cases[] = {
      {0, 2, 2, 2},       {1, 2, 2, 2},      {2, 2, 2, 2},        {2, 3, 5, 5},
      {2, 5, 5, 5},       {2, 6, 11, 11},    {2, 12, 23, 23},     {2, 24, 53, 53},
      {17, 17, 17, 17},   {17, 18, 53, 53},  {100, 101, 251, 251}, {2, 16370, 32749, 32749},
      {32749, 32749, 32749, 32749},          {32749, 32750, 32749, 2147483647},
      {40000, 40000, 40000, 40000},          {40000, 40001, 32749, 32749},
      {40000, 40002, 32749, 2147483647},
  };
  for (const Case& c : cases) {
    CardTab::Ref t = CardT::Create(c.mod);
    for (int k = 0; k < c.pairs; k++) CardTab::Insert(CardT::rec, t, Word(k), Word(k));
    EXPECT_EQ(BucketCount(t), c.count) << c.mod << " with " << c.pairs;
    EXPECT_EQ(t->rep->sizeLimit, c.sizeLimit) << c.mod << " with " << c.pairs;
    EXPECT_EQ(CardTab::GetSize(CardT::rec, t), c.pairs);
  }
  // From 2 buckets a table passes through every prime of the list.
  CardTab::Ref t = CardT::Create(2);
  std::vector<Word> seen{BucketCount(t)};
  for (int k = 0; k < 40000; k++) {
    CardTab::Store(CardT::rec, t, Word(k), 0);
    if (BucketCount(t) != seen.back()) seen.push_back(BucketCount(t));
  }
  EXPECT_EQ(seen, (std::vector<Word>{2, 5, 11, 23, 53, 113, 251, 509, 1019, 2039, 4079, 8179,
                                     16369, 32749}));
}

TEST(Tables, CreateLimits) {
  CardT::BindAll();
  RefT::BindAll();
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [] { CardT::Create(67108863); }).raised);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [] {
                RefTab::Create(RefT::rec, 0xFFFFFFFFu, nullptr, nullptr);
              }).raised);
  EXPECT_EQ(BucketCount(CardT::Create(3)), 3u);
  // The procedures pass the nested-procedure check, the hash procedure first.
  InterfaceRecord* safe = Bind(SafeStorage::kInterface);
  SignalId nested = SafeStorage::NestedProcedureValue(safe);
  static ProcDescriptor nestedEqual{W(&ContentEqual), 1}, nestedHash{W(&ContentHashProc), 1};
  auto c = Catching(nested, [] { RefTab::Create(RefT::rec, 5, &nestedEqual, &nestedHash); }, 1);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], W(&nestedHash));
}

TEST(Tables, ChainOrder) {
  CardT::BindAll();
  // Five buckets: 5 shares bucket 0 with 0 and is newer.
  CardTab::Ref t = CardT::Create(5);
  for (Word k : {0, 1, 2, 5}) CardTab::Store(CardT::rec, t, k, k * 10);
  KeySpace ks = CardKeys(0, 1);
  const std::vector<std::pair<int, Word>> expected = {{2, 20}, {1, 10}, {5, 50}, {0, 0}};
  EXPECT_EQ(PairsOf<CardT>(t, ks), expected);
  // A copy has the same chains in the same order and is independent of its source.
  CardTab::Ref c = CardTab::Copy(CardT::rec, t);
  EXPECT_EQ(PairsOf<CardT>(c, ks), expected);
  CardTab::Delete(CardT::rec, c, 1);
  CardTab::Store(CardT::rec, t, 7, 70);
  EXPECT_EQ(PairsOf<CardT>(t, ks).size(), 5u);
  EXPECT_EQ(PairsOf<CardT>(c, ks), (std::vector<std::pair<int, Word>>{{2, 20}, {5, 50}, {0, 0}}));
  // Growth visits the old buckets upward and pushes each node onto its new chain.
  CardTab::Ref g = CardT::Create(2);
  for (Word k : {0, 2, 4}) CardTab::Store(CardT::rec, g, k, 0);  // one chain: 4, 2, 0
  EXPECT_EQ(BucketCount(g), 5u);
  EXPECT_EQ(PairsOf<CardT>(g, ks), (std::vector<std::pair<int, Word>>{{4, 0}, {2, 0}, {0, 0}}));
}

TEST(Tables, ContractsOfEachProcedure) {
  CardT::BindAll();
  CardTab::Ref t = CardT::Create(7);
  auto* rec = CardT::rec;
  FetchResult f{9, 9};
  CardTab::Fetch(rec, &f, t, 1);
  EXPECT_EQ(f.found, 0u);
  EXPECT_EQ(f.val, 0u);
  EXPECT_FALSE(CardTab::Replace(rec, t, 1, 5));  // absent: adds nothing
  EXPECT_EQ(CardTab::GetSize(rec, t), 0);
  EXPECT_TRUE(CardTab::Store(rec, t, 1, 5));
  EXPECT_FALSE(CardTab::Store(rec, t, 1, 6));  // present: replaces
  CardTab::Fetch(rec, &f, t, 1);
  EXPECT_EQ(f.val, 6u);
  EXPECT_FALSE(CardTab::Insert(rec, t, 1, 7));  // present: keeps the old value
  CardTab::Fetch(rec, &f, t, 1);
  EXPECT_EQ(f.val, 6u);
  EXPECT_TRUE(CardTab::Replace(rec, t, 1, 0));  // a NIL value is a value
  CardTab::Fetch(rec, &f, t, 1);
  EXPECT_EQ(f.found, 1u);
  EXPECT_EQ(f.val, 0u);
  EXPECT_FALSE(CardTab::Delete(rec, t, 2));
  EXPECT_TRUE(CardTab::Delete(rec, t, 1));
  EXPECT_EQ(CardTab::GetSize(rec, t), 0);
  // Erase keeps the buckets and the limit.
  CardTab::Ref big = CardT::Create(2);
  for (Word k = 0; k < 30; k++) CardTab::Store(rec, big, k, k);
  CardTab::Erase(rec, big);
  EXPECT_EQ(CardTab::GetSize(rec, big), 0);
  EXPECT_EQ(BucketCount(big), 53u);
  EXPECT_TRUE(PairsOf<CardT>(big, CardKeys(0, 1)).empty());
}

TEST(Tables, PairsEndsEarlyAndHoldsGrowthBack) {
  CardT::BindAll();
  CardTab::Ref t = CardT::Create(2);
  int calls = 0;
  auto count = MakeProc<2>([&](Word, Word) { return ++calls == 1; });
  EXPECT_FALSE(CardTab::Pairs(CardT::rec, t, count.proc()));
  EXPECT_EQ(calls, 0);
  CardTab::Store(CardT::rec, t, 1, 1);
  CardTab::Store(CardT::rec, t, 2, 2);
  EXPECT_TRUE(CardTab::Pairs(CardT::rec, t, count.proc()));
  EXPECT_EQ(calls, 1);
  // 30 pairs stored from inside the walk: no growth until it ends, then 2 -> 53 at once.
  bool added = false;
  auto fill = MakeProc<2>([&](Word, Word) {
    if (!added)
      for (Word k = 100; k < 130; k++) CardTab::Store(CardT::rec, t, k, k);
    added = true;
    EXPECT_EQ(BucketCount(t), 2u);
    return false;
  });
  EXPECT_FALSE(CardTab::Pairs(CardT::rec, t, fill.proc()));
  EXPECT_EQ(BucketCount(t), 53u);
  EXPECT_EQ(t->rep->inhibitCount, 0);
  EXPECT_EQ(CardTab::GetSize(CardT::rec, t), 32);
}

TEST(Tables, UpdateAnswers) {
  CardT::BindAll();
  CardTab::Ref t = CardT::Create(2);
  auto* rec = CardT::rec;
  CardTab::Update(rec, t, 1, nullptr);  // no action: nothing
  EXPECT_EQ(CardTab::GetSize(rec, t), 0);
  struct Seen {
    Word found, val;
  } seen{};
  UpdateAnswer answer{};
  auto action = MakeProc<3>([&](Word out, Word found, Word val) {
    seen = {found, val};
    *As<UpdateAnswer*>(out) = answer;
    return 0;
  });
  answer = {RefTab::kDelete, 0};
  CardTab::Update(rec, t, 1, action.proc());  // delete of an absent key: nothing
  EXPECT_EQ(seen.found, 0u);
  EXPECT_EQ(CardTab::GetSize(rec, t), 0);
  answer = {RefTab::kStore, 11};
  for (Word k = 1; k <= 3; k++) CardTab::Update(rec, t, k, action.proc());  // adds, grows
  EXPECT_EQ(CardTab::GetSize(rec, t), 3);
  EXPECT_EQ(BucketCount(t), 5u);
  answer = {RefTab::kStore, 22};
  CardTab::Update(rec, t, 2, action.proc());
  EXPECT_EQ(seen.found, 1u);
  EXPECT_EQ(seen.val, 11u);
  answer = {RefTab::kNone, 99};
  CardTab::Update(rec, t, 2, action.proc());
  FetchResult f{};
  CardTab::Fetch(rec, &f, t, 2);
  EXPECT_EQ(f.val, 22u);
  answer = {RefTab::kDelete, 0};
  CardTab::Update(rec, t, 2, action.proc());
  CardTab::Fetch(rec, &f, t, 2);
  EXPECT_EQ(f.found, 0u);
  EXPECT_EQ(CardTab::GetSize(rec, t), 2);
}

TEST(Tables, RefTabMatchesByIdentityOrByItsProcedures) {
  RefT::BindAll();
  RefTab::Ref plain = RefTab::Create(RefT::rec, 5, nullptr, nullptr);
  Word a = NewContentKey(1), b = NewContentKey(1);
  RefTab::Store(RefT::rec, plain, a, 10);
  FetchResult f{};
  RefTab::Fetch(RefT::rec, &f, plain, b);
  EXPECT_EQ(f.found, 0u);  // equal contents, another REF
  // The address is the hash: the pair lies in bucket (address mod 5).
  EXPECT_EQ(plain->rep->data->heads[uint32_t(a) % 5]->key, a);
  RefTab::Ref byContents = RefTab::Create(RefT::rec, 5, &gContentEqual, &gContentHash);
  RefTab::Store(RefT::rec, byContents, a, 10);
  RefTab::Fetch(RefT::rec, &f, byContents, b);
  EXPECT_EQ(f.found, 1u);
  EXPECT_FALSE(RefTab::Store(RefT::rec, byContents, b, 20));
  EXPECT_EQ(byContents->rep->data->heads[ContentHash(1) % 5]->key, a);  // the first key stays
}

TEST(Tables, UnmonitoredPairsWalksInTheSameOrder) {
  RefT::BindAll();
  KeySpace ks = IdentityKeys(300);
  RefTab::Ref t = RefTab::Create(RefT::rec, 2, nullptr, nullptr);
  for (int k = 0; k < 300; k++) RefTab::Store(RefT::rec, t, ks.make(k), Word(k));
  std::vector<std::pair<int, Word>> unmonitored;
  auto collect = MakeProc<2>([&](Word k, Word v) {
    unmonitored.push_back({ks.decode(k), v});
    return unmonitored.size() == 300;
  });
  EXPECT_TRUE(RefTabBackdoor::UnmonitoredPairs(RefT::back, t, collect.proc()));
  EXPECT_EQ(unmonitored, PairsOf<RefT>(t, ks));
  EXPECT_EQ(t->rep->inhibitCount, 0);
}

TEST(Tables, ACopyMadeDuringAnEnumerationGrowsAtOnce) {
  CardT::BindAll();
  CardTab::Ref t = CardT::Create(2);
  CardTab::Store(CardT::rec, t, 1, 1);
  CardTab::Ref copy = nullptr;
  auto copyInside = MakeProc<2>([&](Word, Word) {
    for (Word k = 10; k < 20; k++) CardTab::Store(CardT::rec, t, k, k);  // held back
    copy = CardTab::Copy(CardT::rec, t);
    return false;
  });
  CardTab::Pairs(CardT::rec, t, copyInside.proc());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rep->inhibitCount, 0);
  EXPECT_EQ(BucketCount(copy), 2u);  // as the source stood
  CardTab::Store(CardT::rec, copy, 100, 100);
  EXPECT_EQ(BucketCount(copy), 5u);  // its first insertion grows it
  EXPECT_EQ(CardTab::GetSize(CardT::rec, copy), 12);
}

// Client procedures that raise: the lock is left, an enumeration's count is given back and
// the growth it held back is done.
Word gTestError = 0;
SignalId TestError() { return W(&gTestError); }
Word RaisingHash(Word key, Word self) {
  (void)self;
  if (*As<int64_t*>(key) == 666) KR_RaiseError(TestError(), nullptr);
  return ContentHash(*As<int64_t*>(key));
}

TEST(Tables, RaisingClientProceduresLeaveTheTableUsable) {
  RefT::BindAll();
  CardT::BindAll();
  static ProcDescriptor hash = tavro::Proc(&RaisingHash);
  RefTab::Ref t = RefTab::Create(RefT::rec, 5, &gContentEqual, &hash);
  RefTab::Store(RefT::rec, t, NewContentKey(1), 1);
  EXPECT_TRUE(Catching(TestError(), [&] { RefTab::Store(RefT::rec, t, NewContentKey(666), 2); })
                  .raised);
  EXPECT_TRUE(RefTab::Store(RefT::rec, t, NewContentKey(2), 2));
  EXPECT_EQ(RefTab::GetSize(RefT::rec, t), 2);

  auto raising = MakeProc<3>([](Word, Word, Word) -> Word { KR_RaiseError(TestError(), nullptr); });
  EXPECT_TRUE(
      Catching(TestError(), [&] { RefTab::Update(RefT::rec, t, NewContentKey(1), raising.proc()); })
          .raised);
  EXPECT_EQ(RefTab::GetSize(RefT::rec, t), 2);

  CardTab::Ref c = CardT::Create(2);
  CardTab::Store(CardT::rec, c, 1, 1);
  auto fillThenRaise = MakeProc<2>([&](Word, Word) -> Word {
    for (Word k = 10; k < 40; k++) CardTab::Store(CardT::rec, c, k, k);
    KR_RaiseError(TestError(), nullptr);
  });
  EXPECT_TRUE(Catching(TestError(), [&] { CardTab::Pairs(CardT::rec, c, fillThenRaise.proc()); })
                  .raised);
  EXPECT_EQ(c->rep->inhibitCount, 0);
  EXPECT_EQ(BucketCount(c), 53u);
  EXPECT_EQ(CardTab::GetSize(CardT::rec, c), 31);
}

// ---- random interleavings against the model ------------------------------------------------

TEST(TablesRandom, CardTabAgainstModel) {
  CardT::BindAll();
  RunDifferential<CardT>([](int, uint32_t) { return CardKeys(0, 1); });
}
TEST(TablesRandom, CardTabWordKeysAgainstModel) {
  // Keys 2^32 apart agree in their low half; they are different keys all the same.
  CardT::BindAll();
  RunDifferential<CardT>([](int, uint32_t) { return CardKeys(7, uint64_t(1) << 32); });
}
TEST(TablesRandom, RefTabByIdentityAgainstModel) {
  RefT::BindAll();
  RefT::withProcs = false;
  RunDifferential<RefT>([](int range, uint32_t) { return IdentityKeys(range); });
}
TEST(TablesRandom, RefTabByProceduresAgainstModel) {
  RefT::BindAll();
  RefT::withProcs = true;
  RunDifferential<RefT>([](int, uint32_t) { return ContentKeys(); });
}

// ---- processes -------------------------------------------------------------------------------

TEST(TablesConcurrent, ProcessesShareOneTable) {
  CardT::BindAll();
  CardTab::Ref t = CardT::Create(2);
  constexpr int kProcs = 4, kKeys = 3000;
  std::atomic<int> walks{0};
  InProcesses(kProcs + 1, [&](int p) {
    if (p == kProcs) {
      // Enumerates while the others change the table; growth waits for it.
      for (int i = 0; i < 20; i++) {
        int n = 0;
        auto count = MakeProc<2>([&](Word, Word) {
          n++;
          return false;
        });
        CardTab::Pairs(CardT::rec, t, count.proc());
        walks++;
      }
      return;
    }
    for (int k = 0; k < kKeys; k++) {
      const Word key = Word(k * kProcs + p);
      CardTab::Store(CardT::rec, t, key, key + 1);
      if (k % 3 == 0) CardTab::Delete(CardT::rec, t, key);
      FetchResult f{};
      CardTab::Fetch(CardT::rec, &f, t, key);
      EXPECT_EQ(f.found, k % 3 == 0 ? 0u : 1u);
    }
  });
  EXPECT_EQ(walks.load(), 20);
  EXPECT_EQ(CardTab::GetSize(CardT::rec, t), kProcs * (kKeys - kKeys / 3));
  EXPECT_EQ(t->rep->inhibitCount, 0);
  EXPECT_EQ(BucketCount(t), 8179u);  // 8000 pairs, every held-back growth done
  for (Word key = 0; key < Word(kProcs * kKeys); key++) {
    FetchResult f{};
    CardTab::Fetch(CardT::rec, &f, t, key);
    ASSERT_EQ(f.found, (key / kProcs) % 3 == 0 ? 0u : 1u) << key;
  }
}

}  // namespace
