// Random.NextInt through its interface record, on a stream of its own and on the default
// stream, beside std::minstd_rand.
#include <benchmark/benchmark.h>

#include <random>

#include "base/interfaces/Random.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace {

// Rnd installs the core package and imports the Random interface record on its first call only;
// every later call returns the same cached record, so setup cost falls outside all but the first
// benchmark's timing.
InterfaceRecord* Rnd() {
  static InterfaceRecord* r = [] {
    KR_install_TavroCore(0);
    return tavro::Import(Random::kInterface);
  }();
  return r;
}

void BM_RandomNextInt(benchmark::State& state) {
  InterfaceRecord* r = Rnd();
  Random::StreamRep* s = Random::Create(r, 0, 12345);
  // Every iteration draws from the one stream made just above, so its state carries over from draw
  // to draw.
  for (auto _ : state) benchmark::DoNotOptimize(Random::NextInt(r, s));
}
BENCHMARK(BM_RandomNextInt);

void BM_RandomNextIntDefaultStream(benchmark::State& state) {
  InterfaceRecord* r = Rnd();
  for (auto _ : state) benchmark::DoNotOptimize(Random::NextInt(r, nullptr));
}
BENCHMARK(BM_RandomNextIntDefaultStream);

void BM_RandomChooseInt(benchmark::State& state) {
  InterfaceRecord* r = Rnd();
  Random::StreamRep* s = Random::Create(r, 0, 12345);
  for (auto _ : state) benchmark::DoNotOptimize(Random::ChooseInt(r, s, 1, 6));
}
BENCHMARK(BM_RandomChooseInt);

void BM_MinstdRand(benchmark::State& state) {
  // Seeded with the same 12345 given to Random::Create, so both generators start from a fixed
  // state on every run.
  std::minstd_rand g(12345);
  for (auto _ : state) benchmark::DoNotOptimize(g());
}
BENCHMARK(BM_MinstdRand);

}  // namespace

BENCHMARK_MAIN();
