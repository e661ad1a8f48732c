// Finalization queues: unreachable objects' handles reach their queues on the finalizer
// thread, reachable ones do not, nor do stale copies below a collecting caller; disable,
// re-enable, several handles on one object, HandleToObject, and aborted waits for a queue.
#include <cstdlib>
#include <vector>

#include "platform/kernel/tests/kernel_test_util.h"

using namespace kernel_test;

namespace {

constexpr Word kMagic = 0xF1A1F1A1;

// Roots the collector scans; the tests keep handles (and objects meant to stay
// reachable) here. Object addresses the test only compares are kept complemented.
struct Roots {
  Word* handles[8];
  Word* keep[8];
  Word hiddenObjects[8];
};
Roots* gRoots = nullptr;

Roots* R() {
  if (gRoots == nullptr) gRoots = static_cast<Roots*>(GC_malloc_uncollectable(sizeof(Roots)));
  return gRoots;
}

// A collected record laid out as the allocators make them: the reference points just past
// an 8-byte header, so the collector sees an interior pointer.
Word* NewRecord(Word words) {
  auto* base = static_cast<Word*>(GC_malloc((words + 1) * sizeof(Word)));
  return base + 1;
}

// Makes, in a separate process (so no stale copy stays on this thread's stack), object i
// with magic contents and handle i enabled on `q`. The object stays reachable when `keep`.
void MakeFinalizable(int i, void* q, bool keep) {
  static int index;
  static void* queue;
  static bool keepIt;
  index = i;
  queue = q;
  keepIt = keep;
  std::function<Word()> body = [] {
    Word* object = NewRecord(4);
    object[0] = kMagic;
    object[1] = static_cast<Word>(index);
    Word* handle = NewRecord(4);
    KR_EnableFinalization(object, queue, handle);
    R()->handles[index] = handle;
    R()->hiddenObjects[index] = ~reinterpret_cast<Word>(object);
    if (keepIt) R()->keep[index] = object;
    return KR_GetFinalizationState(handle);
  };
  ProcessId p = Spawn(&body);
  EXPECT_EQ(Join(p), 1u);  // enabled
}

// 1 when handle i gives back object i with its contents intact.
Word GivesObjectBack(int i) {
  static int index;
  index = i;
  return InProcess([] {
    auto* object = static_cast<Word*>(KR_HandleToObject(R()->handles[index]));
    return Word(reinterpret_cast<Word>(object) == ~R()->hiddenObjects[index] &&
                object[0] == kMagic && object[1] == static_cast<Word>(index));
  });
}

// Re-enables handle i on q; gives the kernel's answer (non-zero: enabled now).
Word Reenable(int i, void* q) {
  static int index;
  static void* queue;
  index = i;
  queue = q;
  return InProcess([] { return KR_ReenableFinalization(R()->handles[index], queue); });
}

TEST(Finalization, UnreachableObjectsHandleReachesItsQueueReachableOneDoesNot) {
  void* q = KR_NewFQ();
  R()->keep[7] = static_cast<Word*>(q);
  EXPECT_NE(KR_FQEmpty(q), 0u);
  MakeFinalizable(0, q, /*keep=*/true);
  MakeFinalizable(1, q, /*keep=*/false);
  Word* h0 = R()->handles[0];
  Word* h1 = R()->handles[1];
  // While enabled, the handle gives the object back without keeping it alive.
  EXPECT_EQ(GivesObjectBack(0), 1u);
  EXPECT_EQ(GivesObjectBack(1), 1u);

  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(q) == 0; }));
  EXPECT_EQ(KR_GetFinalizationState(h1), 2u);
  EXPECT_EQ(KR_GetFinalizationState(h0), 1u);
  void* got = KR_FQNextNoAbort(q);
  EXPECT_EQ(got, h1);
  EXPECT_EQ(KR_GetFinalizationState(h1), 0u);  // off the queue: disabled
  EXPECT_EQ(GivesObjectBack(1), 1u);            // the object came back intact

  // The reachable one never arrives.
  CollectSeveralTimes();
  EXPECT_NE(KR_FQEmpty(q), 0u);
  EXPECT_EQ(KR_GetFinalizationState(h0), 1u);
  EXPECT_EQ(R()->keep[0][0], kMagic);

  // Dropping the last reference makes it arrive too.
  R()->keep[0] = nullptr;
  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(q) == 0; }));
  EXPECT_EQ(KR_FQNextNoAbort(q), h0);
  EXPECT_EQ(GivesObjectBack(0), 1u);
}

TEST(Finalization, DisabledHandleNeitherFinalizesNorKeepsItsObject) {
  void* q = KR_NewFQ();
  R()->keep[7] = static_cast<Word*>(q);
  MakeFinalizable(0, q, /*keep=*/true);
  Word* h = R()->handles[0];
  EXPECT_NE(KR_DisableFinalization(h), 0u);
  EXPECT_EQ(KR_DisableFinalization(h), 0u);  // not enabled any more
  EXPECT_EQ(KR_GetFinalizationState(h), 0u);
  // Unreachable now, yet it never reaches the queue.
  R()->keep[0] = nullptr;
  CollectSeveralTimes();
  EXPECT_NE(KR_FQEmpty(q), 0u);
  // The handle did not keep it: once collected, the handle gives NIL, not a dead object.
  ASSERT_TRUE(CollectUntil([&] { return InProcess([] {
    return Word(KR_HandleToObject(R()->handles[0]) == nullptr); }) == 1; }));
  // Nothing left to enable.
  EXPECT_EQ(Reenable(0, q), 0u);
  EXPECT_EQ(KR_GetFinalizationState(h), 0u);
  CollectSeveralTimes();
  EXPECT_NE(KR_FQEmpty(q), 0u);
}

TEST(Finalization, ReenableAfterDisableAndAfterTheQueue) {
  void* q = KR_NewFQ();
  R()->keep[7] = static_cast<Word*>(q);
  MakeFinalizable(0, q, /*keep=*/true);
  Word* h = R()->handles[0];
  EXPECT_NE(KR_DisableFinalization(h), 0u);
  CollectSeveralTimes();
  EXPECT_EQ(GivesObjectBack(0), 1u);  // still reachable from the root
  EXPECT_EQ(Reenable(0, q), 1u);
  EXPECT_EQ(KR_GetFinalizationState(h), 1u);
  EXPECT_EQ(GivesObjectBack(0), 1u);
  R()->keep[0] = nullptr;
  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(q) == 0; }));
  EXPECT_EQ(KR_FQNextNoAbort(q), h);
  EXPECT_EQ(GivesObjectBack(0), 1u);

  // Off the queue it can be enabled again (on another queue) and arrives there.
  void* q2 = KR_NewFQ();
  R()->keep[6] = static_cast<Word*>(q2);
  EXPECT_EQ(Reenable(0, q2), 1u);
  EXPECT_EQ(KR_GetFinalizationState(h), 1u);
  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(q2) == 0; }));
  EXPECT_EQ(KR_FQNextNoAbort(q2), h);
  EXPECT_NE(KR_FQEmpty(q), 0u);
  EXPECT_EQ(GivesObjectBack(0), 1u);

  // Re-enabled while still on a queue: it leaves that queue.
  Reenable(0, q);
  R()->keep[0] = nullptr;
  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(q) == 0; }));
  Reenable(0, q2);
  EXPECT_NE(KR_FQEmpty(q), 0u);
  EXPECT_EQ(KR_GetFinalizationState(h), 1u);
  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(q2) == 0; }));
  EXPECT_EQ(KR_FQNextNoAbort(q2), h);
}

TEST(Finalization, SeveralHandlesOnOneObjectEachArrive) {
  void* qa = KR_NewFQ();
  void* qb = KR_NewFQ();
  void* qc = KR_NewFQ();
  R()->keep[5] = static_cast<Word*>(qa);
  R()->keep[6] = static_cast<Word*>(qb);
  R()->keep[7] = static_cast<Word*>(qc);
  static void* queues[3];
  queues[0] = qa;
  queues[1] = qb;
  queues[2] = qc;
  EXPECT_EQ(InProcess([] {
    Word* object = NewRecord(2);
    object[0] = kMagic;
    for (int i = 0; i < 3; ++i) {
      R()->handles[i] = NewRecord(4);
      KR_EnableFinalization(object, queues[i], R()->handles[i]);
      R()->hiddenObjects[i] = ~reinterpret_cast<Word>(object);
    }
    // The middle one is withdrawn again: only the other two may arrive.
    return KR_DisableFinalization(R()->handles[1]);
  }), 1u);
  ASSERT_TRUE(CollectUntil([&] { return KR_FQEmpty(qa) == 0 && KR_FQEmpty(qc) == 0; }));
  EXPECT_EQ(KR_FQNextNoAbort(qa), R()->handles[0]);
  EXPECT_EQ(KR_FQNextNoAbort(qc), R()->handles[2]);
  EXPECT_EQ(InProcess([] {
    void* a = KR_HandleToObject(R()->handles[0]);
    void* b = KR_HandleToObject(R()->handles[1]);  // revived object: the link holds
    void* c = KR_HandleToObject(R()->handles[2]);
    return Word(a == c && a == b && static_cast<Word*>(a)[0] == kMagic &&
                reinterpret_cast<Word>(a) == ~R()->hiddenObjects[0]);
  }), 1u);
  CollectSeveralTimes();
  EXPECT_NE(KR_FQEmpty(qb), 0u);
  EXPECT_EQ(KR_GetFinalizationState(R()->handles[1]), 0u);
}

TEST(Finalization, WaitingReaderReceivesTheHandle) {
  void* q = KR_NewFQ();
  R()->keep[7] = static_cast<Word*>(q);
  static void* queue;
  queue = q;
  std::function<Word()> reader = [] { return reinterpret_cast<Word>(KR_FQNextNoAbort(queue)); };
  ProcessId p = Spawn(&reader);
  MakeFinalizable(0, q, /*keep=*/false);
  Word* h = R()->handles[0];
  // The reader takes it off the queue, so watch the handle's state instead.
  ASSERT_TRUE(CollectUntil([&] { return KR_GetFinalizationState(h) != 1; }));
  EXPECT_EQ(Join(p), reinterpret_cast<Word>(h));
}

TEST(Finalization, AbortEndsTheWaitForAQueue) {
  void* q = KR_NewFQ();
  R()->keep[7] = static_cast<Word*>(q);
  static void* queue;
  static std::atomic<bool> started{false};
  queue = q;
  std::function<Word()> reader = [] {
    started = true;
    void* h = KR_FQNextNoAbort(queue);
    return (h == nullptr ? 10 : 0) + KR_AbortPending();
  };
  ProcessId p = Spawn(&reader);
  ASSERT_TRUE(Eventually([] { return started.load(); }));
  SleepMs(10);
  EXPECT_EQ(KR_AbortCT(&p), 0u);
  EXPECT_EQ(Join(p), 10u);  // NIL, and the abort was consumed
}

// Makes kCount objects with handles enabled on `q` on this thread, and leaves copies of
// the objects' addresses in a stack area below the caller's frame, as deeper calls do.
constexpr int kCount = 8;
[[gnu::noinline]] void MakeFinalizableHere(void* q) {
  Word area[1024];
  for (int i = 0; i < kCount; ++i) {
    Word* object = NewRecord(4);
    Word* handle = NewRecord(4);
    KR_EnableFinalization(object, q, handle);
    R()->handles[i] = handle;
    for (int k = i; k < 1024; k += kCount) area[k] = reinterpret_cast<Word>(object);
  }
  asm volatile("" : : "r"(area) : "memory");  // the copies must be stored
}

TEST(Finalization, StaleCopiesBelowTheCollectingCallerDoNotKeepObjects) {
  void* q = KR_NewFQ();
  R()->keep[7] = static_cast<Word*>(q);
  MakeFinalizableHere(q);
  int arrived = 0;
  for (int round = 0; round < 3 && arrived < kCount; ++round) {
    KR_GCollect();
    for (int i = 0; i < 40 && KR_FQEmpty(q) != 0; ++i) SleepMs(5);  // the finalizer thread
    while (KR_FQEmpty(q) == 0) {
      KR_FQNextNoAbort(q);
      ++arrived;
    }
  }
  // The conservative collector may still keep one object for a while through a word of
  // its own; every other object arrives.
  EXPECT_GE(arrived, kCount - 1);
  for (Word*& h : R()->handles) h = nullptr;
}

TEST(Finalization, BadArgumentsDoNoHarm) {
  void* q = KR_NewFQ();
  Word* h = NewRecord(4);
  static Word notCollected[4] = {kMagic, 0, 0, 0};
  KR_EnableFinalization(notCollected, q, h);  // never finalizable
  EXPECT_EQ(KR_GetFinalizationState(h), 0u);
  EXPECT_EQ(KR_HandleToObject(h), notCollected);
  EXPECT_EQ(KR_ReenableFinalization(h, q), 0u);
  KR_EnableFinalization(NewRecord(2), nullptr, h);
  KR_EnableFinalization(NewRecord(2), q, nullptr);
  EXPECT_EQ(KR_DisableFinalization(nullptr), 0u);
  EXPECT_EQ(KR_GetFinalizationState(nullptr), 0u);
  EXPECT_EQ(KR_HandleToObject(nullptr), nullptr);
  EXPECT_NE(KR_FQEmpty(nullptr), 0u);
  EXPECT_EQ(KR_FQNextNoAbort(nullptr), nullptr);
  EXPECT_EQ(KR_ReenableFinalization(nullptr, q), 0u);
  EXPECT_EQ(KR_ReenableFinalization(h, nullptr), 0u);
}

TEST(Collector, StatisticsMove) {
  EXPECT_GT(KR_GCHeapSize(), 0u);
  const Word page = KR_GetPageSize();
  EXPECT_GE(page, 512u);
  EXPECT_EQ(page & (page - 1), 0u);

  const Word totalObjects = KR_GCTotalObjectCount();
  const Word totalBytes = KR_GCTotalByteCount();
  std::vector<Word*> keep;
  for (int i = 0; i < 1000; ++i) {
    KR_CountObjectAllocation(64);
    GC_malloc(64);
  }
  EXPECT_EQ(KR_GCTotalObjectCount(), totalObjects + 1000);
  EXPECT_GE(KR_GCCurrentObjectCount(), 1000u);
  EXPECT_GE(KR_GCTotalByteCount(), totalBytes + 64000);
  EXPECT_GE(KR_GCCurrentByteCount(), 1u);
  KR_GCollect();
  EXPECT_EQ(KR_GCCurrentObjectCount(), 0u);  // counts restart with each collection
  EXPECT_EQ(KR_GCTotalObjectCount(), totalObjects + 1000);

  const Word first = KR_SetBytesAfterWhichToCollect(1 << 20);
  EXPECT_EQ(KR_SetBytesAfterWhichToCollect(1 << 22), Word(1) << 20);
  EXPECT_EQ(KR_SetBytesAfterWhichToCollect(first), Word(1) << 22);
}

// The world's defaults: a 16 MB heap from the start (unless GC_INITIAL_HEAP_SIZE says
// otherwise) and no collection before several MB have been allocated. The collector gives
// blocks that stay free for a few collections back to the system, and they no longer count
// in the heap's size, so after other tests' collections the heap it took is that and what
// it gave back.
TEST(Collector, DefaultsLetTheWorldAllocateBeforeCollecting) {
  if (std::getenv("GC_INITIAL_HEAP_SIZE") == nullptr) {
    EXPECT_GE(KR_GCHeapSize() + GC_get_unmapped_bytes(), Word(16) << 20);
  }
  KR_GCollect();
  const Word collections = GC_get_gc_no();
  for (int i = 0; i < 4096; ++i) GC_malloc(1024);  // 4 MB
  EXPECT_EQ(GC_get_gc_no(), collections);
}

}  // namespace
