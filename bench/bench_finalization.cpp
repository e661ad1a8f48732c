// Finalization: objects finalized per second (enable a batch, drop it, collect, take every
// handle off the queue, or let a call queue's procedure see every object), and the latency
// from dropping one object to its handle on the queue (a collection included), beside the
// collector's own finalizers (GC_register_finalizer_no_order) for the same objects. And N
// processes that enable and drop objects without pause while one more process takes the
// handles off their shared queue, second by second, beside the same processes making and
// dropping the objects alone.
#include <benchmark/benchmark.h>
#include <gc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <vector>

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

// ---- many processes, one queue ------------------------------------------------------------
//
// N processes each make a small object, enable it on one shared queue and drop it, over and
// over; one more process takes the handles off with the queue's blocking read. The run
// lasts `range(1)` seconds and is sampled once a second: the counters give the median and
// the lowest second of objects enabled (and of handles taken) per second, so a rate that
// collapses during the run shows as a low `min_over_median`. The peer's processes make and
// drop the same objects without enabling them.

constexpr int kMaxMakers = 64;
struct alignas(64) MakerCount {
  std::atomic<long> n{0};
};
MakerCount gMade[kMaxMakers];
std::atomic<long> gTaken{0};
std::atomic<bool> gStopMaking{false};
std::atomic<bool> gStopTaking{false};
struct ManyRun {
  InterfaceRecord* r;
  void* q;
  bool enable;
} gRun;  // static data: the collector sees the queue through it

// A process's start record: word 0 its code, word 4 its number.
Word* StartRecord(Word (*code)(Word), Word n) {
  auto* s = static_cast<Word*>(GC_malloc(5 * sizeof(Word)));
  s[0] = reinterpret_cast<Word>(code);
  s[4] = n;
  return s;
}

Word MakerRoot(Word start) {
  std::atomic<long>& made = gMade[reinterpret_cast<Word*>(start)[4]].n;
  long n = 0;
  while (!gStopMaking.load(std::memory_order_relaxed)) {
    for (int k = 0; k < 64; k++) {
      void* o = KR_NewObject(32, 0);
      if (gRun.enable) Finalization::EnableFinalization(gRun.r, o, gRun.q);
    }
    n += 64;
    made.store(n, std::memory_order_relaxed);
  }
  return 0;
}

Word TakerRoot(Word) {
  long n = 0;
  for (;;) {
    if (Finalization::FQNextNoAbort(gRun.r, gRun.q) != nullptr) {
      gTaken.store(++n, std::memory_order_relaxed);
    } else if (gStopTaking.load()) {  // an abort ended the wait
      return 0;
    }
  }
}

long MadeSoFar(int n) {
  long sum = 0;
  for (int i = 0; i < n; i++) sum += gMade[i].n.load(std::memory_order_relaxed);
  return sum;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t k = v.size() / 2;
  return v.size() % 2 == 1 ? v[k] : (v[k - 1] + v[k]) / 2;
}

// Median and lowest of the per-second rates, under `name`.
void ReportSeconds(benchmark::State& state, const char* name,
                   const std::vector<double>& perSecond) {
  const double median = Median(perSecond);
  const double lowest = *std::min_element(perSecond.begin(), perSecond.end());
  state.counters[std::string(name) + "_median_per_s"] = median;
  state.counters[std::string(name) + "_min_per_s"] = lowest;
  state.counters[std::string(name) + "_min_over_median"] = median > 0 ? lowest / median : 0;
}

void RunManyProcesses(benchmark::State& state, bool enable) {
  InterfaceRecord* r = Records(Finalization::kInterface);
  const int makers = int(state.range(0));
  const int seconds = int(state.range(1));
  // The world's first enabling starts the finalizer thread: not part of the run.
  Finalization::EnableFinalization(r, nullptr, Finalization::NewFQ(r));
  for (auto _ : state) {
    gRun = {r, Finalization::NewFQ(r), enable};
    for (auto& m : gMade) m.n.store(0);
    gTaken.store(0);
    gStopMaking.store(false);
    gStopTaking.store(false);
    const Word collectionsBefore = GC_get_gc_no();
    ProcessId taker{};
    if (enable) KR_Fork(&taker, StartRecord(&TakerRoot, 0));
    std::vector<ProcessId> procs(makers);
    for (int i = 0; i < makers; i++) KR_Fork(&procs[i], StartRecord(&MakerRoot, Word(i)));

    std::vector<double> made, taken;
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    long madeBefore = 0, takenBefore = 0;
    for (int sec = 1; sec <= seconds; sec++) {
      timespec until{t0.tv_sec + sec, t0.tv_nsec};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
      }
      const long m = MadeSoFar(makers), t = gTaken.load();
      made.push_back(double(m - madeBefore));
      taken.push_back(double(t - takenBefore));
      madeBefore = m;
      takenBefore = t;
    }
    gStopMaking.store(true);
    for (auto& p : procs) KR_JoinCT(&p, nullptr);
    const long total = MadeSoFar(makers);
    state.SetItemsProcessed(total);
    ReportSeconds(state, "made", made);
    state.counters["heap_MB"] = double(KR_GCHeapSize()) / (1 << 20);
    state.counters["collections_per_s"] = double(GC_get_gc_no() - collectionsBefore) / seconds;
    if (enable) {
      ReportSeconds(state, "taken", taken);
      // What the reader had not taken when the makers stopped, then after a few
      // collections: the queue caught up, or the backlog is still there.
      state.counters["behind_at_stop"] = double(total - gTaken.load());
      CollectUntil(total, [] { return gTaken.load(); });
      state.counters["behind_after"] = double(total - gTaken.load());
      gStopTaking.store(true);
      KR_AbortCT(&taker);
      KR_JoinCT(&taker, nullptr);
    }
  }
}

void BM_FinalizationManyProcesses(benchmark::State& state) { RunManyProcesses(state, true); }
void BM_ManyProcessesAllocatePeer(benchmark::State& state) { RunManyProcesses(state, false); }
void ManyArgs(benchmark::internal::Benchmark* b) {
  for (int n : {1, 2, 4, 8}) b->Args({n, 5});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_FinalizationManyProcesses)->Apply(ManyArgs);
BENCHMARK(BM_ManyProcessesAllocatePeer)->Apply(ManyArgs);

// A bare collection of the same heap, for reference.
void BM_CollectionAlone(benchmark::State& state) {
  KR_install_TavroCore(0);
  for (auto _ : state) KR_GCollect();
}
BENCHMARK(BM_CollectionAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
