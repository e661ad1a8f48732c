// A slow, exact model of the chained tables: the chains as vectors (head first), the
// growth rule and the enumeration order, plus the table's contents as a std::map. The
// differential tests run the same operations on a table and on this model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/interfaces/RefTab.h"
#include "base/tables/table_reps.h"
#include "base/tests/base_test_util.h"

namespace basetest {

struct ChainModel {
  std::function<uint64_t(int)> hash;  // what the table computes for a model key
  std::vector<std::vector<int>> buckets;
  int32_t sizeLimit = 0;
  int inhibit = 0;
  std::map<int, uint64_t> contents;

  ChainModel(std::function<uint64_t(int)> h, uint32_t mod) : hash(std::move(h)) {
    uint32_t n = mod < 3 ? 2 : mod;
    buckets.assign(n, {});
    sizeLimit = int32_t(n);
  }
  size_t Count() const { return buckets.size(); }
  size_t BucketOf(int k) const { return size_t(hash(k) % buckets.size()); }

  void Grow() {
    static const uint32_t primes[] = {2,    5,    11,   23,   53,    113,   251,
                                      509,  1019, 2039, 4079, 8179, 16369, 32749};
    const uint32_t n = uint32_t(buckets.size());
    uint32_t m = 32749;
    for (uint32_t p : primes)
      if (p >= 2 * n) {
        m = p;
        break;
      }
    if (m == n) {
      sizeLimit = 2147483647;
      return;
    }
    sizeLimit = int32_t(m);
    std::vector<std::vector<int>> next(m);
    for (auto& chain : buckets)
      for (int k : chain) {
        auto& b = next[size_t(hash(k) % m)];
        b.insert(b.begin(), k);
      }
    buckets = std::move(next);
  }
  void Add(int k, uint64_t v) {
    auto& b = buckets[BucketOf(k)];
    b.insert(b.begin(), k);
    contents[k] = v;
    if (int32_t(contents.size()) > sizeLimit && inhibit == 0) Grow();
  }
  void Remove(int k) {
    auto& b = buckets[BucketOf(k)];
    for (auto it = b.begin(); it != b.end(); ++it)
      if (*it == k) {
        b.erase(it);
        break;
      }
    contents.erase(k);
  }
  // Store: TRUE when added.
  bool Store(int k, uint64_t v) {
    if (contents.count(k)) {
      contents[k] = v;
      return false;
    }
    Add(k, v);
    return true;
  }
  bool Insert(int k, uint64_t v) {
    if (contents.count(k)) return false;
    Add(k, v);
    return true;
  }
  bool Replace(int k, uint64_t v) {
    if (!contents.count(k)) return false;
    contents[k] = v;
    return true;
  }
  bool Delete(int k) {
    if (!contents.count(k)) return false;
    Remove(k);
    return true;
  }
  void Erase() {
    for (auto& b : buckets) b.clear();
    contents.clear();
  }
  void EndEnumeration() {
    if (--inhibit == 0)
      while (int32_t(contents.size()) > sizeLimit) Grow();
  }
  // Highest bucket first, each chain head first.
  std::vector<int> Order() const {
    std::vector<int> out;
    for (size_t i = buckets.size(); i-- > 0;)
      for (int k : buckets[i]) out.push_back(k);
    return out;
  }
};

// ---- the differential driver -----------------------------------------------------------

// How the model's int keys become table keys, and back.
struct KeySpace {
  std::function<Word(int)> make;      // a table key for model key k
  std::function<int(Word)> decode;    // the model key of a stored key
  std::function<uint64_t(int)> hash;  // the hash the table computes for model key k
};

template <typename Ref>
Word BucketCount(Ref t) {
  return t->rep->data->count;
}

// The pairs of a table in enumeration order, as model keys and values.
template <typename T>
std::vector<std::pair<int, Word>> PairsOf(typename T::Ref t, const KeySpace& ks) {
  std::vector<std::pair<int, Word>> out;
  auto action = MakeProc<2>([&](Word k, Word v) {
    out.push_back({ks.decode(k), v});
    return false;
  });
  EXPECT_FALSE(T::Pairs(T::rec, t, action.proc()));
  return out;
}

// A table and the model under the same random operations. T names one table interface: its
// Ref and Key types, its slot constants, its bound records (rec, back) and Create(mod).
template <typename T>
struct Differential {
  KeySpace ks;
  unittest::Rng& rng;
  int keyRange;
  typename T::Ref t;
  ChainModel m;
  std::string where;

  Differential(KeySpace k, unittest::Rng& r, int range, uint32_t mod)
      : ks(std::move(k)), rng(r), keyRange(range), t(T::Create(mod)), m(ks.hash, mod) {}

  int AnyKey() { return int(rng.Below(uint32_t(keyRange))); }
  typename T::Key Key(int k) { return As<typename T::Key>(ks.make(k)); }
  Word AnyVal() { return Word(rng.gen()) << 8 | 1; }

  // `other`: the interface's other lookup (the unmonitored one, or SymTab.FetchText).
  void CheckFetch(int k, bool other = false) {
    RefTab::FetchResult f{7, 7};
    if (other)
      T::OtherFetch(&f, t, Key(k));
    else
      T::Fetch(T::rec, &f, t, Key(k));
    auto it = m.contents.find(k);
    ASSERT_EQ(f.found, it != m.contents.end() ? 1u : 0u) << where << " key " << k;
    ASSERT_EQ(f.val, it != m.contents.end() ? it->second : 0u) << where << " key " << k;
  }
  void CheckShape() {
    ASSERT_EQ(T::GetSize(T::rec, t), int32_t(m.contents.size())) << where;
    ASSERT_EQ(BucketCount(t), m.Count()) << where;
    ASSERT_EQ(t->rep->sizeLimit, m.sizeLimit) << where;
  }
  void CheckOrder() {
    std::vector<std::pair<int, Word>> expected;
    for (int k : m.Order()) expected.push_back({k, m.contents.at(k)});
    ASSERT_TRUE(PairsOf<T>(t, ks) == expected) << where << ": pairs out of order";
  }

  // One change of the table and the model; `inWalk` keeps the walk's bookkeeping.
  void Change(std::set<int>* touched) {
    const int k = AnyKey();
    const Word v = AnyVal();
    switch (rng.Below(6)) {
      case 0:
        ASSERT_EQ(T::Store(T::rec, t, Key(k), v), m.Store(k, v)) << where;
        break;
      case 1:
        ASSERT_EQ(T::Insert(T::rec, t, Key(k), v), m.Insert(k, v)) << where;
        break;
      case 2:
        ASSERT_EQ(T::Replace(T::rec, t, Key(k), v), m.Replace(k, v)) << where;
        break;
      case 3:
      case 4:
        ASSERT_EQ(T::Delete(T::rec, t, Key(k)), m.Delete(k)) << where;
        break;
      default: {
        const Word op = rng.Below(4);  // none, store, delete, or an answer of no meaning
        auto action = MakeProc<3>([&](Word out, Word found, Word val) {
          auto it = m.contents.find(k);
          EXPECT_EQ(found, it != m.contents.end() ? 1u : 0u);
          EXPECT_EQ(val, it != m.contents.end() ? it->second : 0u);
          *As<RefTab::UpdateAnswer*>(out) = {op, v};
          return 0;
        });
        const bool present = m.contents.count(k) != 0;
        T::Update(T::rec, t, Key(k), action.proc());
        if (op == RefTab::kStore) {
          if (present)
            m.contents[k] = v;
          else
            m.Add(k, v);
        } else if (op == RefTab::kDelete && present) {
          m.Remove(k);
        }
      }
    }
    if (touched) touched->insert(k);
  }

  // An enumeration whose action changes the table: every pair left alone throughout is
  // visited once with its value; nothing else is visited twice or out of thin air.
  void WalkWithChanges() {
    const std::map<int, Word> before(m.contents.begin(), m.contents.end());
    std::set<int> touched;
    std::map<int, int> visits;
    m.inhibit++;
    const bool quitEarly = rng.Below(4) == 0;
    const Word quitAfter = rng.Below(uint32_t(before.size() + 1));
    Word calls = 0;
    auto action = MakeProc<2>([&](Word key, Word val) {
      const int k = ks.decode(key);
      visits[k]++;
      auto it = m.contents.find(k);
      if (it != m.contents.end())
        EXPECT_EQ(val, it->second) << where << " key " << k;
      else
        EXPECT_TRUE(touched.count(k)) << where << " key " << k << " was never in the table";
      if (quitEarly && calls++ == quitAfter) return true;
      const uint32_t n = rng.Below(3);
      for (uint32_t i = 0; i < n; i++) Change(&touched);
      if (rng.Below(10) == 0) CheckOrder();  // a nested enumeration
      return false;
    });
    const bool quit = T::Pairs(T::rec, t, action.proc());
    m.EndEnumeration();
    ASSERT_EQ(quit, quitEarly && calls > quitAfter) << where;
    for (auto& [k, n] : visits) {
      ASSERT_TRUE(before.count(k) || touched.count(k)) << where << " key " << k;
      if (!touched.count(k)) {
        ASSERT_EQ(n, 1) << where << " key " << k;
      }
    }
    if (!quit)
      for (auto& [k, v] : before)
        if (!touched.count(k)) {
          ASSERT_EQ(visits[k], 1) << where << " key " << k;
        }
    ASSERT_EQ(t->rep->inhibitCount, 0);
  }

  void Run(int steps) {
    for (int i = 0; i < steps; i++) {
      where = "step " + std::to_string(i);
      const uint32_t what = rng.Below(100);
      if (what < 72) {
        Change(nullptr);
      } else if (what < 85) {
        CheckFetch(AnyKey(), what % 2 == 0);
      } else if (what < 94) {
        CheckShape();
      } else if (what < 96) {
        CheckOrder();
      } else if (what < 98) {
        WalkWithChanges();
      } else if (what < 99) {
        // Continue on a copy: the same chains, independent of the source.
        typename T::Ref copy = T::Copy(T::rec, t);
        auto order = PairsOf<T>(t, ks);
        t = copy;
        ASSERT_EQ(PairsOf<T>(t, ks), order) << where;
      } else if (rng.Below(5) == 0) {
        T::Erase(T::rec, t);
        m.Erase();
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    CheckShape();
    CheckOrder();
  }
};

template <typename T>
// keys(range, seed) makes the key space of one round.
void RunDifferential(std::function<KeySpace(int, uint32_t)> keys, int rounds = 8) {
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  const uint32_t mods[] = {0, 2, 5, 17, 100, 1019};
  const int ranges[] = {6, 40, 300, 2500};
  for (int round = 0; round < rounds; round++) {
    const uint32_t mod = mods[rng.Below(6)];
    const int range = ranges[rng.Below(4)];
    SCOPED_TRACE("round " + std::to_string(round) + " mod " + std::to_string(mod) +
                 " keys " + std::to_string(range));
    Differential<T> d(keys(range, rng.seed + uint32_t(round)), rng, range, mod);
    d.Run(2000);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace basetest
