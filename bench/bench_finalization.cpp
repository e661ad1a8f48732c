// Finalization: objects finalized per second (enable a batch, drop it, collect, take every
// handle off the queue, or let a call queue's procedure see every object), and the latency
// from dropping one object to its handle on the queue (a collection included), beside the
// collector's own finalizers (GC_register_finalizer_no_order) for the same objects.
#include <benchmark/benchmark.h>
#include <gc.h>
#include <time.h>

#include <atomic>

#include "bench/collector_bench.h"
#include "runtime/interfaces/Finalization.h"
#include "runtime/interfaces/FinalizeOps.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace {

InterfaceRecord* Records(const tavro::Interface& i) {
  KR_install_TavroCore(0);
  return tavro::Import(i);
}

void Sleep(long us) {
  timespec t{0, us * 1000};
  nanosleep(&t, nullptr);
}

// Collects until `arrived() >= n` or a second has passed; gives how many arrived.
template <typename F>
long CollectUntil(long n, F arrived) {
  for (int i = 0; i < 1000; i++) {
    KR_GCollect();
    if (arrived() >= n) break;
    Sleep(1000);
  }
  return arrived();
}

// Makes n objects and enables each with `enable`; noinline so no reference stays behind.
template <typename E>
[[gnu::noinline]] void MakeBatch(long n, E enable) {
  for (long i = 0; i < n; i++) enable(KR_NewObject(32, 0));
}

void BM_FinalizationQueue(benchmark::State& state) {
  InterfaceRecord* r = Records(Finalization::kInterface);
  void* q = Finalization::NewFQ(r);
  const long n = state.range(0);
  long done = 0;
  for (auto _ : state) {
    MakeBatch(n, [&](void* o) { Finalization::EnableFinalization(r, o, q); });
    long got = 0;
    CollectUntil(n, [&] {
      while (!Finalization::FQEmpty(r, q)) {
        Finalization::FQNext(r, q);
        got++;
      }
      return got;
    });
    done += got;
  }
  state.SetItemsProcessed(done);
}
BENCHMARK(BM_FinalizationQueue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::atomic<long> gCalled{0};
Word CountCall(Word, Word, Word) {
  gCalled.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void BM_FinalizeOpsCallQueue(benchmark::State& state) {
  InterfaceRecord* r = Records(FinalizeOps::kInterface);
  static ProcDescriptor proc = tavro::Proc(&CountCall);
  void* cq = FinalizeOps::CreateCallQueue(r, &proc, 2);
  const long n = state.range(0);
  long done = 0;
  for (auto _ : state) {
    const long before = gCalled;
    MakeBatch(n, [&](void* o) { FinalizeOps::EnableFinalization(r, o, cq); });
    done += CollectUntil(n, [&] { return gCalled - before; });
  }
  state.SetItemsProcessed(done);
}
BENCHMARK(BM_FinalizeOpsCallQueue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::atomic<long> gFinalized{0};
void CountFinalized(void*, void*) { gFinalized.fetch_add(1, std::memory_order_relaxed); }

void BM_CollectorFinalizersPeer(benchmark::State& state) {
  KR_install_TavroCore(0);  // the same collector set-up: finalizers run on their own thread
  const long n = state.range(0);
  long done = 0;
  for (auto _ : state) {
    const long before = gFinalized;
    MakeBatch(n, [](void* o) {
      GC_register_finalizer_no_order(GC_base(o), &CountFinalized, nullptr, nullptr, nullptr);
    });
    done += CollectUntil(n, [&] { return gFinalized - before; });
  }
  state.SetItemsProcessed(done);
}
BENCHMARK(BM_CollectorFinalizersPeer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One object: from the drop (a collection, then waiting for the queue) to its handle.
void BM_FinalizationLatency(benchmark::State& state) {
  InterfaceRecord* r = Records(Finalization::kInterface);
  void* q = Finalization::NewFQ(r);
  long got = 0;
  for (auto _ : state) {
    MakeBatch(1, [&](void* o) { Finalization::EnableFinalization(r, o, q); });
    long k = 0;
    got += CollectUntil(1, [&] {
      while (!Finalization::FQEmpty(r, q)) {
        Finalization::FQNext(r, q);
        k++;
      }
      return k;
    });
  }
  state.SetItemsProcessed(got);
}
BENCHMARK(BM_FinalizationLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CollectorFinalizerLatencyPeer(benchmark::State& state) {
  KR_install_TavroCore(0);
  long got = 0;
  for (auto _ : state) {
    const long before = gFinalized;
    MakeBatch(1, [](void* o) {
      GC_register_finalizer_no_order(GC_base(o), &CountFinalized, nullptr, nullptr, nullptr);
    });
    got += CollectUntil(1, [&] { return gFinalized - before; });
  }
  state.SetItemsProcessed(got);
}
BENCHMARK(BM_CollectorFinalizerLatencyPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A bare collection of the same heap, for reference.
void BM_CollectionAlone(benchmark::State& state) {
  KR_install_TavroCore(0);
  for (auto _ : state) KR_GCollect();
}
BENCHMARK(BM_CollectionAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
