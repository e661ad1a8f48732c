// A call through an interface record (load the slot's descriptor, call its code with the
// descriptor last) beside a plain indirect call of the same function. The procedure is
// written with its own types and exported through its slot constant, as every module does,
// so the measured call goes through the typed adapter.
#include <benchmark/benchmark.h>

#include "runtime/unit.h"

namespace BenchIface {
inline constexpr tavro::Interface kInterface{"BenchIface", 1};
inline constexpr tavro::ProcSlot<Word(Word a, Word b)> Add{0};
}  // namespace BenchIface

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"BenchCalls"};

struct Frame {
  InterfaceRecord* iface;
} F;

Word Add(Word a, Word b) {
  benchmark::DoNotOptimize(b);
  return a + b;
}

InterfaceRecord* Setup() {
  static InterfaceRecord* r = [] {
    KR_BeginInstallation(0);
    kModule.Declare(&F);
    F.iface = tavro::Export(BenchIface::kInterface);
    tavro::ExportProc<BenchIface::Add, Add>(F.iface);
    KR_Start(&F);  // commits and unwraps the start trap
    return F.iface;
  }();
  return r;
}

void BM_CallThroughInterfaceRecord(benchmark::State& state) {
  InterfaceRecord* r = Setup();
  benchmark::DoNotOptimize(r);
  Word acc = 0;
  for (auto _ : state) {
    acc = BenchIface::Add(r, acc, Word(1));
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_CallThroughInterfaceRecord);

void BM_PlainIndirectCall(benchmark::State& state) {
  Word (*volatile fp)(Word, Word) = &Add;
  Word acc = 0;
  for (auto _ : state) {
    acc = fp(acc, 1);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_PlainIndirectCall);

}  // namespace

BENCHMARK_MAIN();
