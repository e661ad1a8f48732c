// RefTab and CardTab beside std::unordered_map (alone and behind a std::mutex) at 10^2 to
// 10^6 keys: Fetch of present keys in random order, the same with each lookup depending on
// the one before (the latency of one lookup), and building a table key by key. The table
// calls go through the interface records and take the table's monitor.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/interfaces/CardTab.h"
#include "base/interfaces/RefTab.h"
#include "bench/collector_bench.h"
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

// n keys of each kind: REFs to distinct objects (kept where the collector looks) and random
// 32-bit cardinals; and a fixed random order of lookups over them.
struct Keys {
  Word* refs;
  Word* cards;
  std::vector<uint32_t> order;
  explicit Keys(size_t n)
      : refs(static_cast<Word*>(GC_MALLOC_UNCOLLECTABLE(n * sizeof(Word)))),
        cards(static_cast<Word*>(GC_MALLOC_UNCOLLECTABLE(n * sizeof(Word)))) {
    std::mt19937_64 gen(42);
    for (size_t i = 0; i < n; i++) {
      refs[i] = tavro::W(GC_MALLOC(16));
      cards[i] = gen() & 0xFFFFFFFFu;
    }
    order.resize(1 << 16);
    for (auto& o : order) o = uint32_t(gen() % n);
  }
};
constexpr uint32_t kMask = (1 << 16) - 1;

// One table interface with the keys it takes in these runs.
struct RefTabT : RefTab::Procs {
  static InterfaceRecord* Rec() { return Setup().refTab; }
  static RefTab::Ref Create() { return RefTab::Create(Rec(), 17, nullptr, nullptr); }
  static const Word* KeysOf(const Keys& k) { return k.refs; }
};
struct CardTabT : CardTab::Procs {
  static InterfaceRecord* Rec() { return Setup().cardTab; }
  static CardTab::Ref Create() { return CardTab::Create(Rec(), 17); }
  static const Word* KeysOf(const Keys& k) { return k.cards; }
};

template <typename T>
auto Filled(const Keys& k, int64_t n) {
  auto t = T::Create();
  for (int64_t i = 0; i < n; i++) T::Store(T::Rec(), t, T::KeysOf(k)[i], Word(i));
  return t;
}
template <typename T>
std::unordered_map<Word, Word> FilledMap(const Keys& k, int64_t n) {
  std::unordered_map<Word, Word> m;
  for (int64_t i = 0; i < n; i++) m[T::KeysOf(k)[i]] = Word(i);
  return m;
}

template <typename T>
void BM_TableFetch(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  auto t = Filled<T>(k, state.range(0));
  const Word* keys = T::KeysOf(k);
  uint32_t i = 0;
  for (auto _ : state) {
    RefTab::FetchResult r;
    T::Fetch(T::Rec(), &r, t, keys[k.order[i++ & kMask]]);
    benchmark::DoNotOptimize(r);
  }
}

template <typename T>
void BM_UnorderedMapFind(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  auto m = FilledMap<T>(k, state.range(0));
  const Word* keys = T::KeysOf(k);
  uint32_t i = 0;
  for (auto _ : state) {
    auto it = m.find(keys[k.order[i++ & kMask]]);
    benchmark::DoNotOptimize(it);
  }
}

template <typename T>
void BM_LockedUnorderedMapFind(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  auto m = FilledMap<T>(k, state.range(0));
  const Word* keys = T::KeysOf(k);
  std::mutex lock;
  uint32_t i = 0;
  for (auto _ : state) {
    Word v = 0;
    {
      std::lock_guard<std::mutex> g(lock);
      auto it = m.find(keys[k.order[i++ & kMask]]);
      if (it != m.end()) v = it->second;
    }
    benchmark::DoNotOptimize(v);
  }
}

// The next key depends on the value found.
template <typename T>
void BM_TableFetchChained(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  auto t = Filled<T>(k, state.range(0));
  const Word* keys = T::KeysOf(k);
  Word i = 0, n = 0;
  for (auto _ : state) {
    RefTab::FetchResult r;
    T::Fetch(T::Rec(), &r, t, keys[k.order[i & kMask]]);
    i = ++n * 40503 + r.val;
  }
  benchmark::DoNotOptimize(i);
}

template <typename T>
void BM_UnorderedMapFindChained(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  auto m = FilledMap<T>(k, state.range(0));
  const Word* keys = T::KeysOf(k);
  Word i = 0, n = 0;
  for (auto _ : state) {
    auto it = m.find(keys[k.order[i & kMask]]);
    i = ++n * 40503 + it->second;
  }
  benchmark::DoNotOptimize(i);
}

// Building a table of n keys from empty, one Store at a time (growth included).
template <typename T>
void BM_TableStoreAll(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Filled<T>(k, state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename T>
void BM_UnorderedMapInsertAll(benchmark::State& state) {
  Keys k(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FilledMap<T>(k, state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES ->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(1000000)
BENCHMARK_TEMPLATE(BM_TableFetch, RefTabT) SIZES;
BENCHMARK_TEMPLATE(BM_UnorderedMapFind, RefTabT) SIZES;
BENCHMARK_TEMPLATE(BM_LockedUnorderedMapFind, RefTabT) SIZES;
BENCHMARK_TEMPLATE(BM_TableFetchChained, RefTabT) SIZES;
BENCHMARK_TEMPLATE(BM_UnorderedMapFindChained, RefTabT) SIZES;
BENCHMARK_TEMPLATE(BM_TableFetch, CardTabT) SIZES;
BENCHMARK_TEMPLATE(BM_UnorderedMapFind, CardTabT) SIZES;
BENCHMARK_TEMPLATE(BM_TableStoreAll, RefTabT)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_UnorderedMapInsertAll, RefTabT)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
