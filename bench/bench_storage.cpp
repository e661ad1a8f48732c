// Allocation and block moves beside their peers: KR_NewObject vs GC_malloc (the collector
// with one marker thread), a large shifted bit copy vs memmove of the same bytes, word moves
// and fills vs memmove/memset.
#include <benchmark/benchmark.h>
#include <gc.h>

#include <cstring>
#include <vector>

#include "bench/collector_bench.h"
#include "runtime/kr.h"

namespace {

// The 7 passed with each size stays fixed across rows; the result is only kept alive through
// DoNotOptimize, never freed.
void BM_KR_NewObject(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(KR_NewObject(st.range(0), 7));
}
// Asks the collector for 8 bytes more than the row's argument, so the 16 and 256 rows request 24
// and 264 bytes.
void BM_GC_malloc(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(GC_malloc(st.range(0) + 8));
}
BENCHMARK(BM_KR_NewObject)->Arg(16)->Arg(256);
BENCHMARK(BM_GC_malloc)->Arg(16)->Arg(256);

constexpr size_t kBig = 1 << 20;  // bytes moved per iteration

// Source starts at offset 13 and destination at 3, a difference of 10 that is not a multiple of 8,
// so the copy cannot fall back to whole bytes; kBig * 8 matches the kBig bytes reported below, and
// the 16 spare bytes cover the offsets.
void BM_CopyBitsShifted(benchmark::State& st) {
  std::vector<uint8_t> src(kBig + 16, 0x5A), dst(kBig + 16);
  for (auto _ : st) {
    Basics_CopyBits(dst.data(), 3, src.data(), 13, kBig * 8);
    // Forces the stores to count as observed, so the copy is not dropped as dead work.
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kBig);
}
// Reading from src + 1 keeps source and destination out of step by one byte, the nearest
// byte-level match to the shifted copy above.
void BM_MemmovePeer(benchmark::State& st) {
  std::vector<uint8_t> src(kBig + 16, 0x5A), dst(kBig + 16);
  for (auto _ : st) {
    std::memmove(dst.data(), src.data() + 1, kBig);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kBig);
}
BENCHMARK(BM_CopyBitsShifted);
BENCHMARK(BM_MemmovePeer);

void BM_MoveWords(benchmark::State& st) {
  size_t bytes = size_t(st.range(0));
  std::vector<uint8_t> src(bytes + 8, 1), dst(bytes + 8);
  for (auto _ : st) {
    // bytes / 4 passes a count of 4-byte units, so the 256-byte row moves 64.
    Basics_MoveWords(dst.data(), src.data(), bytes / 4);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
void BM_MoveWordsMemmove(benchmark::State& st) {
  size_t bytes = size_t(st.range(0));
  std::vector<uint8_t> src(bytes + 8, 1), dst(bytes + 8);
  for (auto _ : st) {
    std::memmove(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
void BM_FillWords(benchmark::State& st) {
  size_t bytes = size_t(st.range(0));
  std::vector<uint8_t> dst(bytes + 8);
  for (auto _ : st) {
    Basics_FillWords(dst.data(), bytes / 4, 0x12121212);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
void BM_FillWordsMemset(benchmark::State& st) {
  size_t bytes = size_t(st.range(0));
  std::vector<uint8_t> dst(bytes + 8);
  for (auto _ : st) {
    // 0x12 in every byte writes the same content as FillWords' 0x12121212.
    std::memset(dst.data(), 0x12, bytes);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
// 256 bytes, 64 KiB and 1 MiB per iteration.
BENCHMARK(BM_MoveWords)->Arg(256)->Arg(64 << 10)->Arg(kBig);
BENCHMARK(BM_MoveWordsMemmove)->Arg(256)->Arg(64 << 10)->Arg(kBig);
BENCHMARK(BM_FillWords)->Arg(256)->Arg(64 << 10)->Arg(kBig);
BENCHMARK(BM_FillWordsMemset)->Arg(256)->Arg(64 << 10)->Arg(kBig);

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
