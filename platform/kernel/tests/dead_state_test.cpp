// What a process carries into a wait: KR_ClearDeadState leaves nothing of what the caller
// dropped in the stack area below it or in the registers, and objects dropped while other
// processes wait reach their queue without waiting for those processes to end.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/tests/kernel_test_util.h"
#include "platform/kernel/tests/retention_probe.h"

using namespace kernel_test;

// Loads every vector register the host has (AVX-512: zmm0-31; AVX: ymm0-15; else xmm0-15)
// and the integer registers a call may clobber from `pattern` (64 bytes), calls
// KR_ClearDeadState and stores them all to `out` (the vector registers at 64 bytes each, then
// rax, rcx, rdx, rsi, rdi, r8-r11), in one piece of assembly, so that no compiled code
// comes between.
extern "C" void ProbeClearZmm(const void* pattern, void* out);
extern "C" void ProbeClearYmm(const void* pattern, void* out);
extern "C" void ProbeClearXmm(const void* pattern, void* out);

#define PROBE_GPRS_IN                                                                       \
  "  mov (%rdi), %rax\n  mov %rax, %rcx\n  mov %rax, %rdx\n  mov %rax, %r8\n"                \
  "  mov %rax, %r9\n  mov %rax, %r10\n  mov %rax, %r11\n  mov %rax, %rsi\n  mov %rax, %rdi\n" \
  "  call KR_ClearDeadState@PLT\n"
#define PROBE_GPRS_OUT                                                               \
  "  mov %rax, 2048(%rbx)\n  mov %rcx, 2056(%rbx)\n  mov %rdx, 2064(%rbx)\n"         \
  "  mov %rsi, 2072(%rbx)\n  mov %rdi, 2080(%rbx)\n  mov %r8, 2088(%rbx)\n"          \
  "  mov %r9, 2096(%rbx)\n  mov %r10, 2104(%rbx)\n  mov %r11, 2112(%rbx)\n"          \
  "  pop %rbx\n  ret\n"
#define PROBE_FUNCTION(name, load, store)                                                   \
  asm(".pushsection .text\n  .p2align 4\n  .type " #name ", @function\n" #name ":\n"       \
      "  push %rbx\n  mov %rsi, %rbx\n" load PROBE_GPRS_IN store PROBE_GPRS_OUT               \
      "  .size " #name ", .-" #name "\n  .popsection\n");

PROBE_FUNCTION(ProbeClearZmm,
               "  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
               "27,28,29,30,31\n  vmovdqu64 (%rdi), %zmm\\r\n  .endr\n",
               "  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
               "27,28,29,30,31\n  vmovdqu64 %zmm\\r, \\r*64(%rbx)\n  .endr\n  vzeroupper\n")
PROBE_FUNCTION(ProbeClearYmm,
               "  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n  vmovdqu (%rdi), %ymm\\r\n"
               "  .endr\n",
               "  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n  vmovdqu %ymm\\r, \\r*64(%rbx)\n"
               "  .endr\n  vzeroupper\n")
PROBE_FUNCTION(ProbeClearXmm,
               "  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n  movdqu (%rdi), %xmm\\r\n"
               "  .endr\n",
               "  .irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n  movdqu %xmm\\r, \\r*64(%rbx)\n"
               "  .endr\n")

namespace {

constexpr Word kPattern = 0x5eedfacecafe0123;

// Fills `n` words below the caller's frame with the pattern, as a deep call that dropped a
// reference would leave them.
__attribute__((noinline)) void FillBelow(size_t n) {
  auto* area = static_cast<volatile Word*>(__builtin_alloca(n * sizeof(Word)));
  for (size_t i = 0; i < n; i++) area[i] = kPattern;
  asm volatile("" : : "r"(area) : "memory");
}

// How many words of the pattern the `bytes` below this frame still hold after a deep call
// filled them and KR_ClearDeadState ran (`clear`), read with no call in between. Not
// instrumented: it reads the dead area below its own frame.
__attribute__((noinline, no_sanitize_address)) int PatternLeftBelow(size_t bytes, bool clear) {
  FillBelow(bytes / sizeof(Word) + 64);
  if (clear) KR_ClearDeadState();
  Word sp;
  asm volatile("mov %%rsp, %0" : "=r"(sp));
  int left = 0;
  for (Word a = sp - bytes; a < sp; a += sizeof(Word)) {
    Word w;
    asm volatile("mov (%1), %0" : "=r"(w) : "r"(a));
    left += w == kPattern;
  }
  return left;
}

TEST(DeadState, TheStackBelowTheCallerIsCleared) {
  // The filled area really lies there: without the clearing the words are found.
  EXPECT_GT(PatternLeftBelow(12 * 1024, false), 1000);
  EXPECT_EQ(PatternLeftBelow(16 * 1024 - 64, true), 0);
}

// Each way of clearing the vector registers the host can run, with the widest registers it
// has filled: the registers that way covers, and the integer ones, come back zero.
TEST(DeadState, EveryRegisterACallMayClobberIsCleared) {
  using tavro::kernel::VectorClearing;
  alignas(64) Word pattern[8];
  for (Word& w : pattern) w = kPattern;
  const VectorClearing host = tavro::kernel::HostVectorClearing();
  struct Way {
    VectorClearing clearing;
    int registers, bytes;  // what it clears
  };
  const Way ways[] = {{VectorClearing::kXmm, 16, 16},
                      {VectorClearing::kYmm, 16, 32},
                      {VectorClearing::kZmmByEvex128, 32, 64},
                      {VectorClearing::kZmm, 32, 64}};
  auto hostCan = [host](VectorClearing c) {
    switch (c) {
      case VectorClearing::kXmm: return true;
      case VectorClearing::kYmm: return host != VectorClearing::kXmm;
      case VectorClearing::kZmmByEvex128: return host == VectorClearing::kZmmByEvex128;
      case VectorClearing::kZmm: return host >= VectorClearing::kZmmByEvex128;
    }
    return false;
  };
  for (const Way& way : ways) {
    if (!hostCan(way.clearing)) continue;
    SCOPED_TRACE("way " + std::to_string(int(way.clearing)));
    alignas(64) Word out[32 * 8 + 9];
    std::memset(out, 0xff, sizeof out);
    const VectorClearing before = tavro::kernel::UseVectorClearing(way.clearing);
    if (host >= VectorClearing::kZmmByEvex128) {
      ProbeClearZmm(pattern, out);
    } else if (host == VectorClearing::kYmm) {
      ProbeClearYmm(pattern, out);
    } else {
      ProbeClearXmm(pattern, out);
    }
    tavro::kernel::UseVectorClearing(before);
    for (int r = 0; r < way.registers; r++) {
      for (int w = 0; w < way.bytes / 8; w++)
        EXPECT_EQ(out[r * 8 + w], 0u) << "vector register " << r << ", word " << w;
    }
    const char* integers[] = {"rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"};
    for (int g = 0; g < 9; g++) EXPECT_EQ(out[256 + g], 0u) << integers[g];
  }
}

// ---- dropped objects and waiting processes ------------------------------------------------

constexpr int kObjects = 64;
constexpr int kWaiters = 4;

struct Roots {
  void* target;  // the queue the objects are enabled on
  void* idle;    // the queue the waiters wait on, where nothing arrives
  Word* objects[kObjects];
};

// memcpy through a pointer the compiler cannot see through, so that the C library's block
// move does the copy (with the widest vector registers the host has), as in a user's code.
void* (*volatile gMemcpy)(void*, const void*, size_t) = &std::memcpy;

enum class CopiedBy { kMaker, kEachWaiter };

struct Case {
  const char* what;
  CopiedBy copiedBy;
};

struct WaitRun {
  Roots* roots;
  CopiedBy copiedBy;
  std::atomic<int> copied{0};    // waiters that made their copy
  std::atomic<int> stillWaiting{0};
  std::atomic<int> wokenEarly{0};  // waits that ended with a handle: there should be none
  ProcessId waiters[kWaiters];
  std::function<Word()> waiterBody;
  WeakLink links[kObjects];  // to the objects, so that one kept alive can be looked for
};
WaitRun* gRun;

Word Waiter() {
  NameThisThread("waiter");
  if (gRun->copiedBy == CopiedBy::kEachWaiter) {
    // Only this process's registers keep the copy: the buffer is not the collector's.
    void* copy = std::malloc(sizeof gRun->roots->objects);
    gMemcpy(copy, gRun->roots->objects, sizeof gRun->roots->objects);
    std::free(copy);
    gRun->copied.fetch_add(1);
  }
  gRun->stillWaiting.fetch_add(1);
  while (KR_FQNextNoAbort(gRun->roots->idle) != nullptr) gRun->wokenEarly.fetch_add(1);
  gRun->stillWaiting.fetch_sub(1);
  return 0;
}

// Makes the objects, enabled on the target queue, starts the waiters and drops every
// reference; copied by the maker, the references are in its vector registers as it starts
// the waiters.
Word Maker() {
  NameThisThread("maker");
  Roots* r = gRun->roots;
  for (int i = 0; i < kObjects; i++) {
    Word*& o = r->objects[i];
    o = static_cast<Word*>(GC_malloc(4 * sizeof(Word)));
    KR_EnableFinalization(o, r->target, GC_malloc(4 * sizeof(Word)));
    gRun->links[i].Set(o);
  }
  void* copy = std::malloc(sizeof r->objects);
  if (gRun->copiedBy == CopiedBy::kMaker) gMemcpy(copy, r->objects, sizeof r->objects);
  for (ProcessId& p : gRun->waiters) p = Spawn(&gRun->waiterBody);
  if (gRun->copiedBy == CopiedBy::kEachWaiter) {
    while (gRun->copied.load() < kWaiters) SleepMs(1);
  }
  std::free(copy);
  std::memset(r->objects, 0, sizeof r->objects);
  return 0;
}

TEST(DeadState, ObjectsDroppedWhileProcessesWaitReachTheirQueue) {
  const Case cases[] = {
      {"references copied by their maker, which then starts the waiting processes",
       CopiedBy::kMaker},
      {"references copied by each waiting process before it waits", CopiedBy::kEachWaiter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gRun = new WaitRun;
    gRun->roots = static_cast<Roots*>(GC_malloc_uncollectable(sizeof(Roots)));
    gRun->roots->target = KR_NewFQ();
    gRun->roots->idle = KR_NewFQ();
    gRun->copiedBy = c.copiedBy;
    gRun->waiterBody = [] { return Waiter(); };
    InProcess([] { return Maker(); });
    ASSERT_TRUE(Eventually([] { return gRun->stillWaiting.load() == kWaiters; }));

    int arrived = 0;
    CollectUntil([&] {
      while (KR_FQEmpty(gRun->roots->target) == 0) {
        KR_FQNextNoAbort(gRun->roots->target);
        arrived++;
      }
      return arrived == kObjects;
    });
    // Those that did not come: what keeps them alive. Only the collector's own frames may.
    int keptByTheCollector = 0, reported = 0;
    for (int i = 0; i < kObjects && arrived + keptByTheCollector < kObjects && reported < 3;
         i++) {
      if (gRun->links[i].Cleared()) continue;
      if (OnlyTheCollectorKeeps(gRun->links[i], "object " + std::to_string(i), true))
        keptByTheCollector++;
      else
        reported++;
    }
    RecordProperty("keptByTheCollector", keptByTheCollector);
    EXPECT_EQ(arrived + keptByTheCollector, kObjects)
        << "objects that reached their queue while " << gRun->stillWaiting.load()
        << " processes waited";
    EXPECT_EQ(gRun->stillWaiting.load(), kWaiters);
    EXPECT_EQ(gRun->wokenEarly.load(), 0);
    for (ProcessId& p : gRun->waiters) {
      KR_AbortCT(&p);
      Join(p);
    }
    for (WeakLink& link : gRun->links) link.Reset();
    GC_free(gRun->roots);
    delete gRun;
  }
}

}  // namespace
