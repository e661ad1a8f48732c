// VM.Allocate and VM.Free of page intervals through the interface record, CountedVM's
// counted blocks, beside mmap and munmap of the same number of pages.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include "bench/collector_bench.h"
#include "runtime/interfaces/CountedVM.h"
#include "runtime/interfaces/VM.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace {

// Imports the VM interface once, on the first call. TavroCore is installed before the Import, and
// the function-local static makes every later call return the same record.
InterfaceRecord* Vm() {
  static InterfaceRecord* r = [] {
    KR_install_TavroCore(0);
    return tavro::Import(VM::kInterface);
  }();
  return r;
}

void BM_VMAllocateFree(benchmark::State& state) {
  InterfaceRecord* r = Vm();
  const int32_t pages = int32_t(state.range(0));
  for (auto _ : state) {
    VM::PageInterval in;
    // Each iteration allocates and frees the same number of pages, so one timed step is one
    // Allocate and Free pair.
    VM::SimpleAllocate(r, &in, pages);
    benchmark::DoNotOptimize(in);
    VM::Free(r, &in);
  }
}
BENCHMARK(BM_VMAllocateFree)->Arg(1)->Arg(16)->Arg(256);

// With 64 intervals outstanding, so Free searches a list.
void BM_VMAllocateFreeAmong64(benchmark::State& state) {
  InterfaceRecord* r = Vm();
  VM::PageInterval held[64];
  // Sixty-four one-page intervals are held before timing starts and stay outstanding throughout
  // the timed loop.
  for (auto& h : held) VM::SimpleAllocate(r, &h, 1);
  for (auto _ : state) {
    VM::PageInterval in;
    VM::SimpleAllocate(r, &in, int32_t(state.range(0)));
    VM::Free(r, &in);
  }
  // The held intervals are returned after the timed loop, outside the measurement.
  for (auto& h : held) VM::Free(r, &h);
}
BENCHMARK(BM_VMAllocateFreeAmong64)->Arg(1);

void BM_CountedVMAllocate(benchmark::State& state) {
  // Installs and imports afresh on each run of this benchmark instead of caching a record the way
  // Vm does.
  KR_install_TavroCore(0);
  InterfaceRecord* r = tavro::Import(CountedVM::kInterface);
  // The argument is scaled by 1024 words, so 16 gives 16384 words.
  const int32_t words = int32_t(state.range(0)) * 1024;
  for (auto _ : state) {
    CountedVM::Handle* h = CountedVM::SimpleAllocate(r, words);
    benchmark::DoNotOptimize(h);
    CountedVM::Free(r, h);
  }
}
BENCHMARK(BM_CountedVMAllocate)->Arg(1)->Arg(16)->Arg(256);

void BM_MmapMunmap(benchmark::State& state) {
  // The argument counts 4096-byte pages: 256 gives 1048576 bytes.
  const size_t bytes = size_t(state.range(0)) * 4096;
  for (auto _ : state) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    benchmark::DoNotOptimize(p);
    munmap(p, bytes);
  }
}
BENCHMARK(BM_MmapMunmap)->Arg(1)->Arg(16)->Arg(256);

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
