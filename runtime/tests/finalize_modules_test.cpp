// Finalization, Finalize and FinalizeOps end to end through their interface records:
// enable, drop, collect, the handle arrives (or the call queue's procedure runs), the
// object comes back, disabling stops it, and call queues survive raising procedures.
//
// The collector is conservative: objects are made, and their addresses handled, only in
// separate processes (so no stale copy stays on the test thread's stack or registers), and
// collections are retried until the expected handle arrives.
#include <gc.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/kernel/tests/kernel_test_util.h"
#include "runtime/interfaces/Finalization.h"
#include "runtime/interfaces/Finalize.h"
#include "runtime/interfaces/FinalizeOps.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/SafeStorage.h"
#include "runtime/tests/units_test_util.h"

using namespace unittest;
using kernel_test::CollectSeveralTimes;
using kernel_test::CollectUntil;
using kernel_test::Eventually;
using kernel_test::InProcess;
using kernel_test::Join;
using kernel_test::SleepMs;
using kernel_test::Spawn;
using tavro::As;
using tavro::W;

namespace {

constexpr Word kMagic = 0xF1A1F1A1;
constexpr int kMany = 24;

// Roots the collector scans. Object addresses the test only compares are kept complemented.
struct Roots {
  void* handles[kMany];
  Word* keep[kMany];
  Word hidden[kMany];
  void* queue;
  void* callQueue;
};
Roots* R() {
  static Roots* roots = static_cast<Roots*>(GC_malloc_uncollectable(sizeof(Roots)));
  return roots;
}

struct Records {
  InterfaceRecord *finalization, *finalize, *ops;
};
Records& I() {
  static Records r;
  if (r.finalization == nullptr) {
    r.finalization = CoreInterface(Finalization::kInterface);
    r.finalize = CoreInterface(Finalize::kInterface);
    r.ops = CoreInterface(FinalizeOps::kInterface);
  }
  return r;
}

InterfaceRecord* LoadState() {
  return tavro::Import(LurmLoadState::kInterface);
}

// Object i: {kMagic, i}, made in a separate process; `enable` gets it and returns its handle.
void MakeObject(int i, bool keep, std::function<void*(Word* object)> enable) {
  static std::function<void*(Word*)>* how;
  static int index;
  static bool keepIt;
  how = &enable;
  index = i;
  keepIt = keep;
  InProcess([] {
    auto* object = static_cast<Word*>(KR_NewObject(2 * sizeof(Word), 0));
    object[0] = kMagic;
    object[1] = Word(index);
    R()->handles[index] = (*how)(object);
    R()->hidden[index] = ~W(object);
    if (keepIt) R()->keep[index] = object;
    return Word(0);
  });
}

// 1 when `object` is object i, intact.
bool IsObject(const void* object, int i) {
  auto* o = static_cast<const Word*>(object);
  return o != nullptr && W(o) == ~R()->hidden[i] && o[0] == kMagic && o[1] == Word(i);
}

// 1 when handle i gives object i back through `toObject`.
Word GivesObjectBack(int i, const tavro::ProcSlot<void*(void*)>& toObject, InterfaceRecord* r) {
  static int index;
  static const tavro::ProcSlot<void*(void*)>* slot;
  static InterfaceRecord* rec;
  index = i;
  slot = &toObject;
  rec = r;
  return InProcess([] { return Word(IsObject((*slot)(rec, R()->handles[index]), index)); });
}

TEST(FinalizationModules, HandleArrivesObjectComesBackDisableStopsIt) {
  namespace F = Finalization;
  InterfaceRecord* r = I().finalization;
  void* q = F::NewFQ(r);
  R()->queue = q;
  EXPECT_TRUE(F::FQEmpty(r, q));
  auto enable = [r](Word* object) { return F::EnableFinalization(r, object, R()->queue); };
  MakeObject(0, /*keep=*/false, enable);
  MakeObject(1, /*keep=*/true, enable);
  MakeObject(2, /*keep=*/true, enable);
  void* h0 = R()->handles[0];
  EXPECT_EQ(static_cast<Word*>(h0)[2], W(q));  // word 2 is the queue
  EXPECT_EQ(KR_GetReferentType(h0), KR_GetReferentType(R()->handles[1]));
  EXPECT_EQ(F::GetFinalizationState(r, h0), F::kEnabled);
  EXPECT_EQ(GivesObjectBack(0, F::HandleToObject, r), 1u);

  // Dropped: its handle arrives; the object comes back intact.
  ASSERT_TRUE(CollectUntil([&] { return !F::FQEmpty(r, q); }));
  EXPECT_EQ(F::GetFinalizationState(r, h0), F::kOnFQ);
  EXPECT_EQ(F::FQNext(r, q), h0);
  EXPECT_EQ(F::GetFinalizationState(r, h0), F::kDisabled);
  EXPECT_EQ(GivesObjectBack(0, F::HandleToObject, r), 1u);

  // Calls that hand an object through the kernel run in other processes, so no copy of it
  // stays on this thread's stack.
  auto disable = [r](int i) {
    return InProcess([r, i] { return F::DisableFinalization(r, R()->handles[i]); });
  };
  auto reenable = [r](int i) {
    return InProcess([r, i] { return F::ReenableFinalization(r, R()->handles[i], R()->queue); });
  };
  // Object 1 is disabled, then dropped: it never arrives.
  EXPECT_NE(disable(1), 0u);
  EXPECT_EQ(disable(1), 0u);
  R()->keep[1] = nullptr;
  // Object 2 is dropped after a disable and a re-enable: it arrives.
  EXPECT_NE(disable(2), 0u);
  EXPECT_EQ(reenable(2), 1u);
  R()->keep[2] = nullptr;
  ASSERT_TRUE(CollectUntil([&] { return !F::FQEmpty(r, q); }));
  EXPECT_EQ(F::FQNextNoAbort(r, q), R()->handles[2]);
  CollectSeveralTimes();
  EXPECT_TRUE(F::FQEmpty(r, q));
  EXPECT_EQ(F::GetFinalizationState(r, R()->handles[1]), F::kDisabled);

  // Off its queue, object 0 is re-enabled and arrives again once dropped again.
  EXPECT_EQ(reenable(0), 1u);
  ASSERT_TRUE(CollectUntil([&] { return !F::FQEmpty(r, q); }));
  EXPECT_EQ(F::FQNext(r, q), h0);
  // Object 1, disabled and dropped, is gone for good: nothing to re-enable.
  ASSERT_TRUE(CollectUntil([&] {
    return InProcess([r] { return Word(F::HandleToObject(r, R()->handles[1]) == nullptr); });
  }));
  EXPECT_EQ(reenable(1), 0u);
}

TEST(FinalizationModules, FinalizeHandlesCarryClientData) {
  namespace F = Finalize;
  InterfaceRecord* r = I().finalize;
  void* q = F::NewFQ(r);
  R()->queue = q;
  static Word data;
  for (int i = 0; i < 3; i++) {
    data = 0xC0DE0000 + Word(i);
    MakeObject(i, /*keep=*/i == 2, [r](Word* object) {
      return F::EnableFinalization(r, object, R()->queue, data);
    });
  }
  for (int i = 0; i < 3; i++) {
    void* h = R()->handles[i];
    EXPECT_EQ(F::GetClientData(r, h), 0xC0DE0000 + Word(i));
    EXPECT_EQ(static_cast<Word*>(h)[4], 0xC0DE0000 + Word(i));  // word 4
    EXPECT_EQ(static_cast<Word*>(h)[2], W(q));
    EXPECT_TRUE(F::IsHandle(r, h));
    EXPECT_EQ(F::NarrowHandle(r, h), h);
  }
  // The handle's type is the one Finalize's opaque FinalizableObject names.
  static constexpr tavro::OpaqueTypeString opaque("FinalizableObject", tavro::StampOf("Finalize"));
  EXPECT_EQ(LurmLoadState::ConcreteTypeFromAbstractType(LoadState(), KR_GetTypeIndexS(opaque.get())),
            KR_GetReferentType(R()->handles[0]));
  EXPECT_EQ(F::GetClientData(r, nullptr), 0u);
  EXPECT_TRUE(F::IsHandle(r, nullptr));
  // A Finalization handle is not a Finalize handle.
  void* other = Finalization::EnableFinalization(I().finalization, nullptr, q);
  EXPECT_FALSE(F::IsHandle(r, other));
  InterfaceRecord* safe =
      tavro::Import(SafeStorage::kInterface);
  Caught c = Catching(SafeStorage::NarrowMismatch(safe),
                      [&] { F::NarrowHandle(r, other); }, 2);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], W(other));

  std::set<void*> arrived;
  ASSERT_TRUE(CollectUntil([&] {
    while (!F::FQEmpty(r, q)) arrived.insert(F::FQNext(r, q));
    return arrived.size() == 2;
  }));
  EXPECT_EQ(arrived, (std::set<void*>{R()->handles[0], R()->handles[1]}));
  EXPECT_EQ(GivesObjectBack(1, F::HandleToObject, r), 1u);
  EXPECT_EQ(F::GetFinalizationState(r, R()->handles[2]), Finalization::kEnabled);
}

TEST(FinalizationModules, AbortedWaitRaisesOnceAndIsConsumed) {
  namespace F = Finalization;
  InterfaceRecord* r = I().finalization;
  R()->queue = F::NewFQ(r);
  static std::atomic<int> phase{0};
  std::function<Word()> reader = [] {
    InterfaceRecord* rec = I().finalization;
    phase = 1;
    Caught c = Catching(KR_Aborted, [&] { F::FQNext(rec, R()->queue); });
    phase = 2;
    // The abort was consumed: the next wait waits for the handle.
    void* h = F::FQNextNoAbort(rec, R()->queue);
    return Word(c.raised) * 10 + Word(h == R()->handles[0]);
  };
  ProcessId p = Spawn(&reader);
  ASSERT_TRUE(Eventually([] { return phase.load() == 1; }));
  SleepMs(20);
  EXPECT_EQ(KR_AbortCT(&p), 0u);
  ASSERT_TRUE(Eventually([] { return phase.load() == 2; }));
  SleepMs(20);
  MakeObject(0, false, [r](Word* object) { return F::EnableFinalization(r, object, R()->queue); });
  ASSERT_TRUE(CollectUntil([&] { return F::GetFinalizationState(r, R()->handles[0]) != 1; }));
  EXPECT_EQ(Join(p), 11u);
}

// ---- call queues ------------------------------------------------------------------------

struct CallLog {
  std::mutex lock;
  int calls[kMany] = {};
  int bad = 0;  // calls whose object was not the handle's object
  Word priority = 0;
  std::atomic<int> inside{0}, mostInside{0};
  int raiseFor = -1;      // the object whose call raises an ERROR
  int abortFor = -1;      // the object whose call raises ABORTED
  int reenableFor = -1;   // the object whose handle the call enables again (once)
  bool slow = false;      // every call lingers a little
  void Reset() {
    std::lock_guard<std::mutex> g(lock);
    for (int& c : calls) c = 0;
    bad = 0;
    priority = 0;
    mostInside = 0;
    raiseFor = abortFor = reenableFor = -1;
    slow = false;
  }
  int total() {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (int c : calls) n += c;
    return n;
  }
};
CallLog gLog;
Word gError;  // an ERROR identity of the test

Word CallQueueProc(Word handle, Word object, Word self) {
  (void)self;
  int now = ++gLog.inside;
  for (int most = gLog.mostInside; now > most && !gLog.mostInside.compare_exchange_weak(most, now);) {
  }
  int i = -1;
  for (int k = 0; k < kMany; k++)
    if (R()->handles[k] == As<void*>(handle)) i = k;
  {
    std::lock_guard<std::mutex> g(gLog.lock);
    gLog.priority = KR_GetPriority();
    if (i < 0 || !IsObject(As<void*>(object), i)) {
      gLog.bad++;
    } else {
      gLog.calls[i]++;
    }
  }
  if (gLog.slow) SleepMs(2);
  --gLog.inside;
  if (i == gLog.reenableFor && gLog.calls[i] == 1)
    FinalizeOps::ReenableFinalization(I().ops, As<void*>(handle));
  if (i == gLog.raiseFor) KR_RaiseError(W(&gError), nullptr);
  if (i == gLog.abortFor) KR_RaiseError(KR_Aborted, nullptr);
  return 0;
}

void* NewCallQueue(Word priority) {
  static ProcDescriptor proc = tavro::Proc(&CallQueueProc);
  gLog.Reset();
  void* q = FinalizeOps::CreateCallQueue(I().ops, &proc, priority);
  R()->callQueue = q;
  return q;
}

void EnableOnCallQueue(int i) {
  MakeObject(i, false, [](Word* object) {
    return FinalizeOps::EnableFinalization(I().ops, object, R()->callQueue);
  });
}

TEST(FinalizationModules, CallQueueProcedureRunsForEachObjectAtItsPriority) {
  namespace O = FinalizeOps;
  InterfaceRecord* r = I().ops;
  void* q = NewCallQueue(1);
  auto* words = static_cast<Word*>(q);
  EXPECT_EQ(words[5], 1u);
  EXPECT_EQ(words[6], 0u);  // no process yet
  EXPECT_TRUE(O::IsCallQueue(r, q));
  EXPECT_TRUE(O::IsCallQueue(r, nullptr));
  static constexpr tavro::OpaqueTypeString opaque("CallQueueRep", tavro::StampOf("FinalizeOps"));
  EXPECT_EQ(LurmLoadState::ConcreteTypeFromAbstractType(LoadState(), KR_GetTypeIndexS(opaque.get())),
            KR_GetReferentType(q));
  EXPECT_EQ(O::NarrowCallQueue(r, q), q);
  gLog.reenableFor = 3;
  for (int i = 0; i < 8; i++) EnableOnCallQueue(i);
  for (int i = 0; i < 8; i++) {
    EXPECT_TRUE(O::IsFinalizeOpsHandle(r, R()->handles[i]));
    EXPECT_TRUE(Finalize::IsHandle(I().finalize, R()->handles[i]));
    EXPECT_EQ(Finalize::GetClientData(I().finalize, R()->handles[i]), W(q));
  }
  // Every object reaches the procedure once; the re-enabled one a second time.
  ASSERT_TRUE(CollectUntil([] { return gLog.total() == 9; }));
  CollectSeveralTimes();
  EXPECT_EQ(gLog.total(), 9);
  for (int i = 0; i < 8; i++) EXPECT_EQ(gLog.calls[i], i == 3 ? 2 : 1) << i;
  EXPECT_EQ(gLog.bad, 0);
  EXPECT_EQ(gLog.priority, 1u);
  EXPECT_EQ(gLog.mostInside.load(), 1);
  EXPECT_TRUE(Eventually([&] { return words[6] == 0; }));  // its process has ended
}

TEST(FinalizationModules, BusyCallQueueGetsNoSecondProcess) {
  NewCallQueue(3);
  gLog.slow = true;  // handles arrive while the queue's process is busy
  for (int i = 0; i < kMany; i++) EnableOnCallQueue(i);
  ASSERT_TRUE(CollectUntil([] { return gLog.total() == kMany; }));
  EXPECT_EQ(gLog.mostInside.load(), 1);
  EXPECT_EQ(gLog.priority, 3u);
  EXPECT_EQ(gLog.bad, 0);
}

TEST(FinalizationModules, RaisingProcedureDoesNotStopTheQueue) {
  NewCallQueue(2);
  gLog.raiseFor = 1;
  gLog.abortFor = 4;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 6; i++) EnableOnCallQueue(i);
  bool all = CollectUntil([] { return gLog.total() == 6; });
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(all);
  for (int i = 0; i < 6; i++) EXPECT_EQ(gLog.calls[i], 1) << i;
  // The ERROR is reported; ABORTED is not.
  EXPECT_NE(err.find("finalization call-queue procedure raised"), std::string::npos) << err;
  EXPECT_EQ(err.find("raised", err.find("raised") + 1), std::string::npos) << err;
  // Later objects still reach the procedure.
  for (int i = 6; i < 9; i++) EnableOnCallQueue(i);
  ASSERT_TRUE(CollectUntil([] { return gLog.total() == 9; }));
}

TEST(FinalizationModules, CallQueueErrors) {
  namespace O = FinalizeOps;
  InterfaceRecord* r = I().ops;
  NewCallQueue(2);
  // A Finalize handle whose client data is a plain number, or another REF, is not one of
  // FinalizeOps' handles.
  void* fq = Finalize::NewFQ(I().finalize);
  for (Word data : {Word(12345), Word(0), W(fq), W(R())}) {
    void* h = Finalize::EnableFinalization(I().finalize, nullptr, fq, data);
    EXPECT_FALSE(O::IsFinalizeOpsHandle(r, h)) << data;
    EXPECT_TRUE(Catching(KR_UnnamedError, [&] { O::ReenableFinalization(r, h); }).raised);
  }
  EXPECT_FALSE(O::IsFinalizeOpsHandle(r, nullptr));
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] { O::ReenableFinalization(r, nullptr); }).raised);
  void* notQueue = KR_NewObject(8, 0);
  EXPECT_FALSE(O::IsCallQueue(r, notQueue));
  InterfaceRecord* safe =
      tavro::Import(SafeStorage::kInterface);
  EXPECT_TRUE(Catching(SafeStorage::NarrowMismatch(safe),
                       [&] { O::NarrowCallQueue(r, notQueue); })
                  .raised);
  // A nested procedure is refused as a call queue's procedure.
  static ProcDescriptor nested{W(&CallQueueProc), 1};
  EXPECT_TRUE(Catching(SafeStorage::NestedProcedureValue(safe),
                       [&] { O::CreateCallQueue(r, &nested, 2); })
                  .raised);
}

}  // namespace
