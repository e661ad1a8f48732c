// RefTab and CardTab beside std::unordered_map (alone and behind a std::mutex) at 10^2 to
// 10^6 keys: Fetch of present keys in random order, and building a table key by key. The
// table calls go through the interface records and take the table's monitor.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/interfaces/CardTab.h"
#include "base/interfaces/RefTab.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace {

struct Bound {
  InterfaceRecord* refTab;
  InterfaceRecord* cardTab;
};
const Bound& Setup() {
  static Bound b = [] {
    KR_install_TavroCore(0);
    Bound r{tavro::Import(RefTab::kInterface), tavro::Import(CardTab::kInterface)};
    KR_CommitInstallation();
    return r;
  }();
  return b;
}

// n keys: REFs to distinct objects (kept where the collector looks), and a fixed random
// order of lookups over them.
struct Keys {
  Word* refs;
  std::vector<uint64_t> cards;
  std::vector<uint32_t> order;
  explicit Keys(size_t n) : refs(static_cast<Word*>(GC_MALLOC_UNCOLLECTABLE(n * sizeof(Word)))) {
    std::mt19937_64 gen(42);
    for (size_t i = 0; i < n; i++) {
      refs[i] = tavro::W(GC_MALLOC(16));
      cards.push_back(gen() & 0xFFFFFFFFu);
    }
    order.resize(1 << 16);
    for (auto& o : order) o = uint32_t(gen() % n);
  }
};

constexpr uint32_t kMask = (1 << 16) - 1;

void BM_RefTabFetch(benchmark::State& state) {
  const Bound& b = Setup();
  Keys k(size_t(state.range(0)));
  RefTab::Ref t = RefTab::Create(b.refTab, 17, nullptr, nullptr);
  for (int64_t i = 0; i < state.range(0); i++) RefTab::Store(b.refTab, t, k.refs[i], Word(i));
  uint32_t i = 0;
  for (auto _ : state) {
    RefTab::FetchResult r;
    RefTab::Fetch(b.refTab, &r, t, k.refs[k.order[i++ & kMask]]);
    benchmark::DoNotOptimize(r);
  }
}

void BM_UnorderedMapFindRef(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  std::unordered_map<Word, Word> m;
  for (int64_t i = 0; i < state.range(0); i++) m[k.refs[i]] = Word(i);
  uint32_t i = 0;
  for (auto _ : state) {
    auto it = m.find(k.refs[k.order[i++ & kMask]]);
    benchmark::DoNotOptimize(it);
  }
}

void BM_LockedUnorderedMapFindRef(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  std::unordered_map<Word, Word> m;
  std::mutex lock;
  for (int64_t i = 0; i < state.range(0); i++) m[k.refs[i]] = Word(i);
  uint32_t i = 0;
  for (auto _ : state) {
    Word v = 0;
    {
      std::lock_guard<std::mutex> g(lock);
      auto it = m.find(k.refs[k.order[i++ & kMask]]);
      if (it != m.end()) v = it->second;
    }
    benchmark::DoNotOptimize(v);
  }
}

void BM_CardTabFetch(benchmark::State& state) {
  const Bound& b = Setup();
  Keys k(size_t(state.range(0)));
  CardTab::Ref t = CardTab::Create(b.cardTab, 17);
  for (int64_t i = 0; i < state.range(0); i++) CardTab::Store(b.cardTab, t, k.cards[i], Word(i));
  uint32_t i = 0;
  for (auto _ : state) {
    CardTab::FetchResult r;
    CardTab::Fetch(b.cardTab, &r, t, k.cards[k.order[i++ & kMask]]);
    benchmark::DoNotOptimize(r);
  }
}

void BM_UnorderedMapFindCard(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  std::unordered_map<uint64_t, Word> m;
  for (int64_t i = 0; i < state.range(0); i++) m[k.cards[i]] = Word(i);
  uint32_t i = 0;
  for (auto _ : state) {
    auto it = m.find(k.cards[k.order[i++ & kMask]]);
    benchmark::DoNotOptimize(it);
  }
}

// Lookups that depend on the previous result: the latency of one lookup, which the lock
// imposes on the table anyway, where the loops above let independent finds overlap.
void BM_RefTabFetchChained(benchmark::State& state) {
  const Bound& b = Setup();
  Keys k(size_t(state.range(0)));
  RefTab::Ref t = RefTab::Create(b.refTab, 17, nullptr, nullptr);
  for (int64_t i = 0; i < state.range(0); i++) RefTab::Store(b.refTab, t, k.refs[i], Word(i));
  Word i = 0, n = 0;
  for (auto _ : state) {
    RefTab::FetchResult r;
    RefTab::Fetch(b.refTab, &r, t, k.refs[k.order[i & kMask]]);
    i = ++n * 40503 + r.val;
  }
  benchmark::DoNotOptimize(i);
}

void BM_UnorderedMapFindChained(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  std::unordered_map<Word, Word> m;
  for (int64_t i = 0; i < state.range(0); i++) m[k.refs[i]] = Word(i);
  Word i = 0, n = 0;
  for (auto _ : state) {
    auto it = m.find(k.refs[k.order[i & kMask]]);
    i = ++n * 40503 + it->second;
  }
  benchmark::DoNotOptimize(i);
}

// Building a table of n keys from empty, one Store at a time (growth included).
void BM_RefTabStoreAll(benchmark::State& state) {
  const Bound& b = Setup();
  Keys k(size_t(state.range(0)));
  for (auto _ : state) {
    RefTab::Ref t = RefTab::Create(b.refTab, 17, nullptr, nullptr);
    for (int64_t i = 0; i < state.range(0); i++) RefTab::Store(b.refTab, t, k.refs[i], Word(i));
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMapInsertAll(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<Word, Word> m;
    for (int64_t i = 0; i < state.range(0); i++) m[k.refs[i]] = Word(i);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES ->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(1000000)
BENCHMARK(BM_RefTabFetch) SIZES;
BENCHMARK(BM_UnorderedMapFindRef) SIZES;
BENCHMARK(BM_LockedUnorderedMapFindRef) SIZES;
BENCHMARK(BM_RefTabFetchChained) SIZES;
BENCHMARK(BM_UnorderedMapFindChained) SIZES;
BENCHMARK(BM_CardTabFetch) SIZES;
BENCHMARK(BM_UnorderedMapFindCard) SIZES;
BENCHMARK(BM_RefTabStoreAll)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapInsertAll)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
