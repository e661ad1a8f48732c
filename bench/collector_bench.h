// A main for benchmarks that allocate from the collector: they run it with one marker
// thread. libgc starts a marker per CPU, and on a pinned core those only take turns with
// the benchmark. libgc reads GC_MARKERS when the core library loads, before main, so the
// program restarts itself with it set (an explicit GC_MARKERS is kept).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tavro_bench {

inline int CollectorBenchmarkMain(int argc, char** argv) {
  if (std::getenv("GC_MARKERS") == nullptr) {
    setenv("GC_MARKERS", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("restarting with GC_MARKERS=1");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("GC_MARKERS", std::getenv("GC_MARKERS"));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tavro_bench

#define TAVRO_COLLECTOR_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return tavro_bench::CollectorBenchmarkMain(argc, argv); }
