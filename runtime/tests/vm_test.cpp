// VM and CountedVM through their interface records: page constants, intervals inside their
// blocks, giving intervals back, counted blocks, and the faults of counts whose byte size
// does not fit.
#include <gc.h>

#include <climits>

#include "runtime/interfaces/CountedVM.h"
#include "runtime/interfaces/VM.h"
#include "runtime/tests/units_test_util.h"
#include "runtime/vm/pages.h"

using namespace unittest;
using VM::PageInterval;

namespace {

// Each call goes through CoreInterface, which installs the core and imports the interface from it.
InterfaceRecord* Vm() { return CoreInterface(VM::kInterface); }
InterfaceRecord* Counted() { return CoreInterface(CountedVM::kInterface); }

constexpr Word kPage = 4096;  // this host's page

// The record exposes each constant through a pointer. ConstantsFor derives them from the page size
// with 4-byte words. For 8192 = 2^13 that gives 2048 = 2^11 words.
TEST(VM, PageConstants) {
  InterfaceRecord* r = Vm();
  ASSERT_EQ(KR_GetPageSize(), kPage);
  EXPECT_EQ(*VM::BytesPerPage(r), 4096u);
  EXPECT_EQ(*VM::LogBytesPerPage(r), 12u);
  EXPECT_EQ(*VM::WordsPerPage(r), 1024u);
  EXPECT_EQ(*VM::LogWordsPerPage(r), 10u);
  EXPECT_EQ(*VM::BytesPerPage2(r), 4096u);
  EXPECT_EQ(*VM::LogBytesPerPage2(r), 12u);
  struct {
    Word page, log, words, logWords;
  } table[] = {{8192, 13, 2048, 11}, {4096, 12, 1024, 10}, {65536, 16, 16384, 14}};
  for (auto t : table) {
    tavro::vm::PageConstants c = tavro::vm::ConstantsFor(t.page);
    EXPECT_EQ(c.logBytesPerPage, t.log);
    EXPECT_EQ(c.wordsPerPage, t.words);
    EXPECT_EQ(c.logWordsPerPage, t.logWords);
  }
}

// The collector block that holds page `page`.
uint8_t* BlockOf(Word page) { return static_cast<uint8_t*>(GC_base(reinterpret_cast<void*>(page * kPage))); }

// The interval must start on a page boundary inside a collector block that need not be
// page-aligned. So count pages need a block of at least count + 1 pages.
TEST(VM, IntervalsLieInsideTheirBlocksAndFreeGivesThemBack) {
  InterfaceRecord* r = Vm();
  VM::SubRange sub{7, 9};
  for (int32_t count : {0, 1, 2, 7, 100}) {
    for (int32_t alignment : {0, -10, 21}) {
      // All-ones fields show that Allocate overwrites both of them.
      PageInterval in{~Word(0), ~Word(0)};
      VM::Allocate(r, &in, count, 3, &sub, 5, alignment, true);
      EXPECT_EQ(in.count, Word(count));
      uint8_t* block = BlockOf(in.page);
      ASSERT_NE(block, nullptr) << count;
      // Page numbers are full words: the page's address is the block's, not a truncation.
      EXPECT_GE(in.page * kPage, reinterpret_cast<Word>(block));
      EXPECT_LE((in.page + in.count) * kPage, reinterpret_cast<Word>(block) + GC_size(block));
      EXPECT_GE(GC_size(block), (Word(count) + 1) * kPage);
      // Pointer-free: the block holds bytes, and writing all of it is allowed.
      std::memset(reinterpret_cast<void*>(in.page * kPage), 0xA5, in.count * kPage);

      // An interval that differs in one field is not this one.
      PageInterval other{in.page, in.count + 1};
      // Free matches on the whole interval, so one that is a page longer leaves the block alone.
      VM::Free(r, &other);
      EXPECT_EQ(BlockOf(in.page), block);
      VM::Free(r, &in);
      // GC_base giving nullptr shows the block went back to the collector.
      EXPECT_EQ(GC_base(block), nullptr) << count;
      VM::Free(r, &in);  // the second time: nothing
    }
  }
  PageInterval s{};
  // Even a count of 0 takes a block of at least one page.
  VM::SimpleAllocate(r, &s, 0);  // one page for nothing
  EXPECT_EQ(s.count, 0u);
  EXPECT_GE(GC_size(BlockOf(s.page)), kPage);
  VM::Touch(r, &s);
  VM::Free(r, &s);
}

// Alignments -10 and 21 succeed in the test above, so -11 and 22 are the first values out of range
// on each side. With the extra page, a count of 2^19 - 1 needs 2^19 pages, which is 2^31 bytes and
// beyond INT.
TEST(VM, CountsAndAlignmentsOutOfRangeFault) {
  InterfaceRecord* r = Vm();
  VM::SubRange sub{0, 0};
  struct {
    int32_t count, alignment;
    SignalId fault;
  } table[] = {
      {-1, 0, ArithmeticFault()},        {-5, 0, ArithmeticFault()},
      {INT32_MIN, 0, ArithmeticFault()}, {(1 << 19) - 1, 0, ArithmeticFault()},  // 2^31 bytes
      {1 << 20, 0, ArithmeticFault()},   {INT32_MAX, 0, ArithmeticFault()},
      {0, -11, ArithmeticFault()},       {0, 22, BoundsFault()},
      {0, INT32_MAX, BoundsFault()},     {0, INT32_MIN, ArithmeticFault()},
  };
  for (auto t : table) {
    PageInterval in{};
    // Catching(0) takes any signal, so the fault that was raised can be compared.
    Caught c = Catching(0, [&] { VM::Allocate(r, &in, t.count, 0, &sub, 0, t.alignment, false); });
    EXPECT_TRUE(c.raised) << t.count << " " << t.alignment;
    EXPECT_EQ(c.signal, t.fault) << t.count << " " << t.alignment;
  }
}

TEST(VM, ExhaustedHeapRaisesAllocationFailure) {
  InterfaceRecord* r = Vm();
  InterfaceRecord* counted = Counted();
  // The heap is capped 64 MiB above its current size, so the request of nearly 2 GiB cannot be
  // met. Setting the cap to 0 at the end removes it.
  GC_set_max_heap_size(GC_get_heap_size() + (64 << 20));
  GC_set_warn_proc(GC_ignore_warn_proc);
  const int32_t largest = (1 << 19) - 2;  // its size, 2^31 - 4096 bytes, still fits an INT
  PageInterval in{};
  Caught c = Catching(VM::AllocationFailure(r), [&] { VM::SimpleAllocate(r, &in, largest); }, 2);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], 0u);
  EXPECT_EQ(c.args[1], 0u);
  c = Catching(VM::AllocationFailure(r),
               [&] { CountedVM::SimpleAllocate(counted, (largest + 1) * 1024); }, 2);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], 0u);
  GC_set_max_heap_size(0);
}

TEST(CountedVM, BlocksHoldTheWordsRoundedToPages) {
  InterfaceRecord* r = Counted();
  VM::SubRange sub{1, 2};
  struct {
    int32_t words;
    Word pages;
  } table[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {4096, 4}, {100000, 98}};
  for (auto t : table) {
    CountedVM::Handle* h = CountedVM::Allocate(r, t.words, 9, &sub, 9, 40, true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->words, Word(t.words));
    EXPECT_EQ(h->pageCount, t.pages) << t.words;
    ASSERT_NE(h->block, nullptr);
    EXPECT_EQ(GC_base(h->block), h->block);
    EXPECT_GE(GC_size(h->block), t.pages * kPage);
    // firstPage is the first page boundary at or after the block's address.
    EXPECT_EQ(h->firstPage, (reinterpret_cast<Word>(h->block) + kPage - 1) / kPage);
    std::memset(h->block, 0x5A, Word(t.words) * 4);
    CountedVM::Handle* s = CountedVM::SimpleAllocate(r, t.words);
    EXPECT_EQ(s->pageCount, t.pages);
    EXPECT_EQ(s->words, Word(t.words));
    CountedVM::Free(r, h);
    // Free clears the block and its pages but keeps words. A second Free clears the same fields
    // again.
    EXPECT_EQ(h->firstPage, 0u);
    EXPECT_EQ(h->pageCount, 0u);
    EXPECT_EQ(h->block, nullptr);
    EXPECT_EQ(h->words, Word(t.words));
    CountedVM::Free(r, h);  // again: cleared again
    EXPECT_EQ(h->block, nullptr);
  }
  // Negative counts fault. 2^29 words and INT32_MAX words make 2^31 bytes or more.
  for (int32_t words : {-1, -1023, INT32_MIN, INT32_MAX, (1 << 29)}) {
    Caught c = Catching(0, [&] { CountedVM::SimpleAllocate(r, words); });
    EXPECT_TRUE(c.raised) << words;
    EXPECT_EQ(c.signal, ArithmeticFault()) << words;
  }
}

}  // namespace
