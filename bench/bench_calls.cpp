// A call through an interface record (load the slot's descriptor, call its code with the
// descriptor last) beside a plain indirect call of the same function.
#include <benchmark/benchmark.h>

#include "runtime/iface.h"

namespace {

struct Frame {
  ProcDescriptor main;
  ProcDescriptor add;
} F;

[[gnu::noinline]] Word Add(Word a, Word b, Word self) {
  benchmark::DoNotOptimize(self);
  return a + b;
}
Word MainBody(Word self) { return self * 0; }

InterfaceRecord* Setup() {
  static InterfaceRecord* r = [] {
    static constexpr tavro::UnitTypeString frameType(tavro::StampOf("BenchCalls"), 0);
    static constexpr tavro::UnitTypeString ifaceType(tavro::StampOf("BenchIface"), 0);
    KR_BeginInstallation(0);
    F.main = tavro::Proc(&MainBody);
    F.add = tavro::Proc(&Add);
    KR_DeclareGlobalFrame("BenchCalls", &F, KR_GetTypeIndexS(frameType.get()), &F.main);
    InterfaceRecord* rec = KR_ExportInterface("BenchIface", KR_GetTypeIndexS(ifaceType.get()), 1);
    KR_ExportProcS(rec, &F.add, tavro::Packed(4, 8, 0, 2));
    KR_Start(&F);  // commits and unwraps the start trap
    return rec;
  }();
  return r;
}

void BM_CallThroughInterfaceRecord(benchmark::State& state) {
  InterfaceRecord* r = Setup();
  benchmark::DoNotOptimize(r);
  Word acc = 0;
  for (auto _ : state) {
    acc = tavro::CallSlot(r, 0, acc, Word(1));
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_CallThroughInterfaceRecord);

void BM_PlainIndirectCall(benchmark::State& state) {
  Word (*volatile fp)(Word, Word, Word) = &Add;
  Word acc = 0;
  for (auto _ : state) {
    acc = fp(acc, 1, 0);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_PlainIndirectCall);

}  // namespace

BENCHMARK_MAIN();
