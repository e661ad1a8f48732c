// Finalization with many processes at once: eight processes enable, disable, re-enable
// and move handles between two queues while each queue's reader drains it and another
// process aborts the readers now and then; collections run all along. Every object whose
// handles are enabled when its last reference is dropped must bring each of them, exactly
// once, to the queue it was last enabled on, with the object intact; no other handle may
// arrive. Some handles are disabled a while after their object was dropped: those whose
// disable found them still enabled must never arrive, the others must. A handle that does
// not arrive is a lost registration when its object was collected, which fails the test at
// once, and otherwise retention: the test then says what kept the object alive, and fails
// unless only the collector's own frames did (retention_probe.h).
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/tests/kernel_test_util.h"
#include "platform/kernel/tests/retention_probe.h"
#include "tests/test_seed.h"

using namespace kernel_test;

namespace {

constexpr Word kMagic = 0xF1A1F1A1;
constexpr int kWorkers = 8;
constexpr int kQueues = 2;
constexpr int kSlots = 16;     // objects a worker holds at a time
constexpr int kPerObject = 2;  // handles enabled for each object
constexpr int kOps = 3000;     // operations per worker
constexpr int kRecords = kWorkers * (kOps + kSlots) * kPerObject;
constexpr int kNowhere = -1;

// The fate of one handle. The handle's word 4 is its record's number.
struct Record {
  std::atomic<int> expected{kNowhere};  // the queue it must reach, or kNowhere
  std::atomic<int> arrivals{0};
  std::atomic<int> arrivedOn{kNowhere};
  std::atomic<bool> intact{false};  // the object came back with its contents
  Word tag = 0;                     // the object's word 1: its first handle's record
  WeakLink object;                  // kept on the object's first record
};

// What the collector must see: the queues, and each worker's objects and handles.
struct Roots {
  void* queues[kQueues];
  Word* objects[kWorkers][kSlots];
  Word* handles[kWorkers][kSlots][kPerObject];
};

struct World {
  Roots* roots = static_cast<Roots*>(GC_malloc_uncollectable(sizeof(Roots)));
  std::vector<Record> records = std::vector<Record>(kRecords);
  std::atomic<int> nextRecord{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
  std::atomic<int> modelMismatches{0};
  std::atomic<int> abortedWaits{0};
  std::atomic<int> disablesTooLate{0};  // found the handle already queued
  uint64_t seed = 0;
  ProcessId readers[kQueues] = {};
};
World* gWorld;

// A collected record laid out as the allocators make them (the reference points past an
// 8-byte header), zero-filled.
Word* NewRecord(Word words) {
  return static_cast<Word*>(GC_malloc((words + 1) * sizeof(Word))) + 1;
}

void Mismatch(int worker, const char* what, Word got, Word want) {
  if (gWorld->modelMismatches.fetch_add(1) < 5)
    std::fprintf(stderr, "worker %d: %s gave %lu, expected %lu\n", worker, what,
                 static_cast<unsigned long>(got), static_cast<unsigned long>(want));
}

// One worker: its model of each handle it holds, and the operations on them.
struct Worker {
  int id;
  std::mt19937_64 rng;
  bool enabled[kSlots][kPerObject] = {};
  bool dropped[kSlots] = {};
  int queue[kSlots][kPerObject] = {};

  Word*& Object(int s) { return gWorld->roots->objects[id][s]; }
  Word*& Handle(int s, int k) { return gWorld->roots->handles[id][s][k]; }
  int AnyQueue() { return int(rng() % kQueues); }
  void* Q(int i) { return gWorld->roots->queues[i]; }

  void Make(int s) {
    const int first = gWorld->nextRecord.fetch_add(kPerObject);
    Word* object = NewRecord(2);
    object[0] = kMagic;
    object[1] = Word(first);
    Object(s) = object;
    gWorld->records[first].object.Set(object - 1);
    for (int k = 0; k < kPerObject; k++) {
      Word* h = NewRecord(5);
      h[4] = Word(first + k);
      gWorld->records[first + k].tag = Word(first);
      Handle(s, k) = h;
      queue[s][k] = AnyQueue();
      KR_EnableFinalization(object, Q(queue[s][k]), h);
      enabled[s][k] = k == 0 || rng() % 2 == 0;
      if (!enabled[s][k]) KR_DisableFinalization(h);
    }
  }

  Record& RecordOf(int s, int k) { return gWorld->records[Handle(s, k)[4]]; }

  // The last reference goes: each handle enabled now must arrive.
  void Drop(int s) {
    for (int k = 0; k < kPerObject; k++)
      RecordOf(s, k).expected = enabled[s][k] ? queue[s][k] : kNowhere;
    Object(s) = nullptr;
    for (int k = 0; k < kPerObject; k++) Handle(s, k) = nullptr;
  }

  // The last reference goes, but the handles stay for a while (a dropped slot).
  void DropKeepingHandles(int s) {
    Object(s) = nullptr;
    dropped[s] = true;
  }

  // A dropped slot's enabled handles are disabled now, racing the collector and the
  // finalizer: a disable that finds a handle enabled keeps it off its queue; one that
  // finds it already queued (or taken) leaves it to arrive.
  void DisableDropped(int s) {
    for (int k = 0; k < kPerObject; k++) {
      Record& r = RecordOf(s, k);
      if (!enabled[s][k]) {
        r.expected = kNowhere;
      } else if (KR_DisableFinalization(Handle(s, k)) != 0) {
        r.expected = kNowhere;
      } else {
        r.expected = queue[s][k];
        gWorld->disablesTooLate.fetch_add(1);
      }
      Handle(s, k) = nullptr;
    }
    dropped[s] = false;
  }

  void Check(const char* what, Word got, Word want) {
    if (got != want) Mismatch(id, what, got, want);
  }

  void Step() {
    const int s = int(rng() % kSlots);
    if (dropped[s]) {
      DisableDropped(s);
      return;
    }
    if (Object(s) == nullptr) {
      Make(s);
      return;
    }
    const int k = int(rng() % kPerObject);
    Word* h = Handle(s, k);
    const unsigned op = unsigned(rng() % 100);
    if (op < 25) {
      Check("disable", KR_DisableFinalization(h), enabled[s][k] ? 1 : 0);
      enabled[s][k] = false;
    } else if (op < 50) {  // re-enable, on either queue: a move when it is enabled
      queue[s][k] = AnyQueue();
      Check("re-enable", KR_ReenableFinalization(h, Q(queue[s][k])), 1);
      enabled[s][k] = true;
    } else if (op < 60) {  // enable the same object again
      queue[s][k] = AnyQueue();
      KR_EnableFinalization(Object(s), Q(queue[s][k]), h);
      enabled[s][k] = true;
    } else if (op < 70) {
      Check("state", KR_GetFinalizationState(h), enabled[s][k] ? 1 : 0);
      Check("object", reinterpret_cast<Word>(KR_HandleToObject(h)),
            reinterpret_cast<Word>(Object(s)));
    } else if (op < 90) {
      Drop(s);
    } else {
      DropKeepingHandles(s);
    }
  }
};

Word RunWorker(int id) {
  NameThisThread(("worker" + std::to_string(id)).c_str());
  Worker w{id, std::mt19937_64(gWorld->seed + uint64_t(id) * 0x9E3779B97F4A7C15u)};
  for (int i = 0; i < kOps; i++) w.Step();
  for (int s = 0; s < kSlots; s++) {
    if (w.dropped[s]) w.DisableDropped(s);
    if (w.Object(s) != nullptr) w.Drop(s);
  }
  gWorld->finished.fetch_add(1);
  return 0;
}

Word RunReader(int i) {
  NameThisThread(("reader" + std::to_string(i)).c_str());
  void* q = gWorld->roots->queues[i];
  for (;;) {
    auto* h = static_cast<Word*>(KR_FQNextNoAbort(q));
    if (h == nullptr) {  // an abort ended the wait
      if (gWorld->stop) return 0;
      gWorld->abortedWaits.fetch_add(1);
      continue;
    }
    Record& r = gWorld->records[h[4]];
    r.arrivedOn = i;
    const auto* object = static_cast<const Word*>(KR_HandleToObject(h));
    r.intact = object != nullptr && object[0] == kMagic && object[1] == r.tag &&
               KR_GetFinalizationState(h) == 0;
    r.arrivals.fetch_add(1);
  }
}

Word RunAborter(uint64_t seed) {
  NameThisThread("aborter");
  std::mt19937_64 rng(seed);
  while (!gWorld->stop) {
    SleepMs(1 + long(rng() % 3));
    KR_AbortCT(&gWorld->readers[rng() % kQueues]);
  }
  return 0;
}

int Expected() {
  int n = 0;
  for (int i = 0; i < gWorld->nextRecord; i++) n += gWorld->records[i].expected != kNowhere;
  return n;
}

int Arrived() {
  int n = 0;
  for (int i = 0; i < gWorld->nextRecord; i++) n += gWorld->records[i].arrivals;
  return n;
}

TEST(FinalizationProcesses, EveryObjectEnabledAtItsDropArrivesOnceOnItsQueue) {
  gWorld = new World;
  gWorld->seed = unittest::TestSeed();
  SCOPED_TRACE("TAVRO_SEED=" + std::to_string(gWorld->seed));
  for (void*& q : gWorld->roots->queues) q = KR_NewFQ();

  std::vector<std::function<Word()>> bodies;
  bodies.reserve(kQueues + 1 + kWorkers);
  for (int i = 0; i < kQueues; i++) bodies.push_back([i] { return RunReader(i); });
  for (int i = 0; i < kQueues; i++) gWorld->readers[i] = Spawn(&bodies[i]);
  bodies.push_back([] { return RunAborter(gWorld->seed ^ 0xAB0); });
  ProcessId aborter = Spawn(&bodies.back());
  std::vector<ProcessId> workers;
  for (int i = 0; i < kWorkers; i++) {
    bodies.push_back([i] { return RunWorker(i); });
    workers.push_back(Spawn(&bodies.back()));
  }
  // Collections while the workers run, so handles arrive amid their operations.
  while (gWorld->finished < kWorkers) {
    KR_GCollect();
    SleepMs(2);
  }
  for (ProcessId& p : workers) Join(p);

  const int expected = Expected();
  EXPECT_TRUE(CollectUntil([&] { return Arrived() >= expected; }))
      << Arrived() << " of " << expected << " arrived";
  CollectSeveralTimes();  // nothing more may come
  gWorld->stop = true;
  Join(aborter);
  for (ProcessId& p : gWorld->readers) {
    KR_AbortCT(&p);
    Join(p);
  }

  EXPECT_EQ(gWorld->modelMismatches.load(), 0);
  // Handles that never came: lost, or their objects kept alive.
  std::vector<int> lost, retained;
  int wrong = 0;
  for (int i = 0; i < gWorld->nextRecord; i++) {
    const Record& r = gWorld->records[i];
    if (r.expected != kNowhere && r.arrivals == 0) {
      (gWorld->records[r.tag].object.Cleared() ? lost : retained).push_back(i);
      continue;
    }
    const bool ok = r.expected == kNowhere
                        ? r.arrivals == 0
                        : r.arrivals == 1 && r.arrivedOn == r.expected && r.intact;
    if (!ok && wrong++ < 5)
      ADD_FAILURE() << "handle " << i << ": expected on " << r.expected << ", arrived "
                    << r.arrivals << " times, last on " << r.arrivedOn
                    << (r.intact ? "" : ", object not intact");
  }
  for (size_t k = 0; k < lost.size() && k < 5; k++)
    ADD_FAILURE() << "handle " << lost[k] << ": its object was collected, but it never reached "
                  << "queue " << gWorld->records[lost[k]].expected << ": a lost registration";
  ASSERT_TRUE(lost.empty()) << lost.size() << " registrations lost";
  // Retention fails the test unless only the collector's own frames keep the object.
  int keptByTheCollector = 0, reported = 0;
  for (int i : retained) {
    if (OnlyTheCollectorKeeps(gWorld->records[gWorld->records[i].tag].object,
                              "handle " + std::to_string(i) + ": its object", reported < 3))
      keptByTheCollector++;
    else
      reported++;
  }
  RecordProperty("keptByTheCollector", keptByTheCollector);
  EXPECT_EQ(reported, 0) << reported << " handles' objects kept alive";
  EXPECT_EQ(wrong, 0) << "of " << gWorld->nextRecord << " handles, " << expected
                      << " expected to arrive";
  RecordProperty("abortedWaits", gWorld->abortedWaits.load());
  RecordProperty("disablesTooLate", gWorld->disablesTooLate.load());
  for (Record& r : gWorld->records) r.object.Reset();
  GC_free(gWorld->roots);
  delete gWorld;
  gWorld = nullptr;
}

}  // namespace
