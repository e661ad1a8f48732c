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

// Collects until `arrived() >= n`; gives how many arrived. After a collection the objects
// travel through the finalizer thread (and for call queues two more processes), so it
// waits while they keep coming and collects again when none came for a millisecond.
// A conservative collector may keep an object alive for a while (a stale word in a stack
// or in the collector's own data): after a few collections the batch ends without it,
// and it is counted in a later batch when it comes (the `backlog` counter shows them).
template <typename F>
long CollectUntil(long n, F arrived) {
  constexpr long kPollUs = 20, kIdlePolls = 50;
  constexpr int kCollections = 4;
  long seen = arrived();
  for (int i = 0; i < kCollections && seen < n; i++) {
    KR_GCollect();
    for (long idle = 0; seen < n && idle < kIdlePolls;) {
      Sleep(kPollUs);
      const long now = arrived();
      idle = now == seen ? idle + 1 : 0;
      seen = now;
    }
  }
  return seen;
}

// Items per second, and the objects of all batches that had not arrived at the end.
void Report(benchmark::State& state, long done) {
  state.SetItemsProcessed(done);
  state.counters["backlog"] = double(long(state.iterations()) * state.range(0) - done);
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
  Report(state, done);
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
  Report(state, done);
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
  Report(state, done);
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
