// Atom.MakeAtom beside interning in a std::unordered_set<std::string> behind a std::mutex:
// names that are already atoms (the common case: a lookup) and new names (an insertion),
// at 10^3 to 10^5 names.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/interfaces/Atom.h"
#include "bench/collector_bench.h"
#include "runtime/unit.h"

// Installs the core package; called once, from Setup.
extern "C" Word KR_install_TavroCore(Word);

namespace {

// The Atom and Rope interface records that every benchmark here uses.
struct Bound {
  InterfaceRecord* atom;
  InterfaceRecord* rope;
};
const Bound& Setup() {
  // Built once by a function-local static: install, import both interfaces, commit. Names also
  // calls Setup, so the set benchmarks install the core as well.
  static Bound b = [] {
    KR_install_TavroCore(0);
    Bound r{tavro::Import(Atom::kInterface), tavro::Import(Rope::kInterface)};
    KR_CommitInstallation();
    return r;
  }();
  return b;
}

// The suffix is i times a fixed constant reduced modulo 1000003, so it stays below 1000003 and
// does not follow i's order.
std::string NameOf(size_t i, const char* prefix) { return prefix + std::to_string(i * 2654435761u % 1000003); }

// n names as flat texts (kept where the collector looks) and as std::strings.
struct Names {
  // Allocated uncollectable so that the collector scans the array and keeps each text alive while
  // it is used.
  TextRope* texts;
  std::vector<std::string> strings;
  Names(size_t n, const char* prefix)
      : texts(static_cast<TextRope*>(GC_MALLOC_UNCOLLECTABLE(n * sizeof(TextRope)))) {
    for (size_t i = 0; i < n; i++) {
      strings.push_back(NameOf(i, prefix));
      // NewText makes a text of the given length, into which the name's bytes are then copied.
      texts[i] = Rope::NewText(Setup().rope, int32_t(strings[i].size()));
      std::memcpy(texts[i]->Chars(), strings[i].data(), strings[i].size());
    }
  }
};

void BM_MakeAtomExisting(benchmark::State& state) {
  const Bound& b = Setup();
  const size_t n = size_t(state.range(0));
  Names names(n, "existing-atom-");
  // Every name becomes an atom before timing, so each timed call finds an existing atom; start 0
  // and length kMaxInt take the whole text.
  for (size_t i = 0; i < n; i++) Atom::MakeAtom(b.atom, names.texts[i], 0, Rope::kMaxInt);
  size_t i = 0;
  for (auto _ : state) {
    ATOM a = Atom::MakeAtom(b.atom, names.texts[i], 0, Rope::kMaxInt);
    benchmark::DoNotOptimize(a);
    if (++i == n) i = 0;
  }
}

void BM_UnorderedSetInternExisting(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  Names names(n, "existing-atom-");
  std::unordered_set<std::string> set;
  std::mutex lock;
  for (auto& s : names.strings) set.insert(s);
  size_t i = 0;
  for (auto _ : state) {
    const std::string* a;
    {
      std::lock_guard<std::mutex> g(lock);
      // Inserting a key that is already there gives back the stored element, as MakeAtom gives
      // back the stored atom; the lock stands for the guarding a shared table needs.
      a = &*set.insert(names.strings[i]).first;
    }
    benchmark::DoNotOptimize(a);
    if (++i == n) i = 0;
  }
}

// Interning n new names; each run uses names no earlier run made.
void BM_MakeAtomNew(benchmark::State& state) {
  const Bound& b = Setup();
  const size_t n = size_t(state.range(0));
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Building the names is not timed; the run number in the prefix keeps one call's iterations
    // from repeating names.
    Names names(n, ("new-" + std::to_string(run++) + "-").c_str());
    state.ResumeTiming();
    for (size_t i = 0; i < n; i++)
      benchmark::DoNotOptimize(Atom::MakeAtom(b.atom, names.texts[i], 0, Rope::kMaxInt));
  }
  // Each iteration interns n names, so items are iterations times n.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedSetInternNew(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::unordered_set<std::string> set;
  std::mutex lock;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Names names(n, ("new-" + std::to_string(run++) + "-").c_str());
    state.ResumeTiming();
    for (size_t i = 0; i < n; i++) {
      std::lock_guard<std::mutex> g(lock);
      benchmark::DoNotOptimize(&*set.insert(names.strings[i]).first);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MakeAtomExisting)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_UnorderedSetInternExisting)->Arg(1000)->Arg(10000)->Arg(100000);
// Iterations are fixed at five because each one builds and interns n fresh names.
BENCHMARK(BM_MakeAtomNew)->Arg(1000)->Arg(10000)->Iterations(5);
BENCHMARK(BM_UnorderedSetInternNew)->Arg(1000)->Arg(10000)->Iterations(5);

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
