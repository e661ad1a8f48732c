// The collector: start-up of libgc, collection and its statistics.
//
// Statistics: the "current" counts cover what was allocated since the last collection
// began, the "total" counts everything allocated since the world started. Byte counts come
// from the collector; object counts from the allocators, which report every object through
// KR_CountObjectAllocation.
#include <gc.h>
#include <gc/gc_mark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/process_record.h"

namespace {

// The world's object total when the last collection began.
std::atomic<Word> gObjectsAtCollectionStart{0};
Word gBytesAfterWhichToCollect = 0;  // 0: the world's default below
MonitorLock gCollectorLock;
pthread_once_t gCollectorOnce = PTHREAD_ONCE_INIT;

// The collector's settings for a long-running world. libgc collects once the bytes
// allocated since the last collection reach a third of what it has to scan (the free-space
// divisor, 3); on a small heap that is a few hundred KB, and each collection has a fixed
// cost (stopping the processes, scanning the roots) of about 100 us, so a world that
// allocates steadily would spend much of its time collecting. So at least 16 MB are
// allocated between two collections (SafeStorage.SetCollectionInterval changes that), and
// the heap starts at 16 MB instead of growing there step by step. Large heaps keep libgc's
// proportional rule. The environment variables libgc reads at start-up still apply:
// GC_INITIAL_HEAP_SIZE replaces the initial size, GC_FREE_SPACE_DIVISOR the divisor,
// GC_MAXIMUM_HEAP_SIZE caps the heap.
constexpr Word kInitialHeapBytes = Word(16) << 20;
constexpr Word kDefaultBytesBetweenCollections = Word(16) << 20;

void OnCollectionStart() {
  // Runs inside the collector with its lock held: it only reads the process table.
  gObjectsAtCollectionStart.store(kr_sum_objects_allocated(), std::memory_order_relaxed);
}

void StartCollector() {
  GC_set_all_interior_pointers(1);
  // Finalizers run on the kernel's finalizer thread, never inside an allocation.
  GC_set_finalize_on_demand(1);
  GC_INIT();
  if (std::getenv("GC_INITIAL_HEAP_SIZE") == nullptr && GC_get_heap_size() < kInitialHeapBytes)
    GC_expand_hp(kInitialHeapBytes - GC_get_heap_size());
  GC_set_min_bytes_allocd(kDefaultBytesBetweenCollections);
  tavro::kernel::ExcludeProcessTableFromRoots();
  GC_allow_register_threads();
  GC_set_start_callback(&OnCollectionStart);
}

// Before any other constructor of the core can allocate.
__attribute__((constructor(101))) void CollectorConstructor() { tavro::kernel::EnsureCollector(); }

}  // namespace

namespace tavro::kernel {
void EnsureCollector() { pthread_once(&gCollectorOnce, &StartCollector); }
}  // namespace tavro::kernel

extern "C" {

void KR_GCollect(void) {
  kr_current_process();  // the calling thread must be known to the collector
  // The collector's own frames go over the dead area below the caller and scan it: a
  // reference the caller's earlier calls left there (an object just dropped) would
  // otherwise survive this collection and the next ones. Its marking leaves copies of
  // references in this process's vector registers, which a later collection that stops
  // this process would find, so they are cleared after it as well.
  KR_ClearDeadState();
  GC_gcollect();
  KR_ClearDeadState();
}

Word KR_GCCurrentByteCount(void) { return GC_get_bytes_since_gc(); }
Word KR_GCTotalByteCount(void) { return GC_get_total_bytes(); }
Word KR_GCCurrentObjectCount(void) {
  return kr_sum_objects_allocated() - gObjectsAtCollectionStart.load(std::memory_order_relaxed);
}
Word KR_GCTotalObjectCount(void) { return kr_sum_objects_allocated(); }
Word KR_GCHeapSize(void) { return GC_get_heap_size(); }

void KR_CountObjectAllocation(Word bytes) {
  (void)bytes;  // the collector counts bytes itself
  kr_count_object_allocation();
}

// The collector then lets at least `bytes` be allocated between two collections; 0 goes
// back to the world's default (16 MB). Returns the value set before (0 at first).
Word KR_SetBytesAfterWhichToCollect(Word bytes) {
  KR_MonitorEntry(&gCollectorLock);
  const Word previous = gBytesAfterWhichToCollect;
  gBytesAfterWhichToCollect = bytes;
  GC_set_min_bytes_allocd(bytes == 0 ? kDefaultBytesBetweenCollections : bytes);
  KR_MonitorExit(&gCollectorLock);
  return previous;
}

Word KR_GetPageSize(void) {
  long p = sysconf(_SC_PAGESIZE);
  if (p <= 0 || (p & (p - 1)) != 0) p = 4096;
  return static_cast<Word>(p);
}

}  // extern "C"
