// CountedVMImpl: word buffers rounded up to whole pages. The handle remembers the block;
// the block is left to the collector, and Free only clears the handle.
#include "runtime/interfaces/CountedVM.h"
#include "runtime/unit.h"
#include "runtime/vm/pages.h"

using CountedVM::Handle;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"CountedVMImpl"};
constexpr tavro::UnitTypeString kHandleType(tavro::StampOf("CountedVMImpl"), 1);

struct Frame {
  KR_TypeIndex handleType;
  InterfaceRecord* vm;
  InterfaceRecord* countedVM;
} F;

Handle* Allocate(int32_t words, Word partition, const VM::SubRange* subRange, Word start,
                 int32_t alignment, bool in64K) {
  (void)partition, (void)subRange, (void)start, (void)alignment, (void)in64K;
  if (words < 0) KR_RaiseArithmeticFault();
  const Word logBytes = *VM::LogBytesPerPage(F.vm);
  // Rounds up to whole pages: with 1024 words per page (log 10), 1025 words give (1025 + 1023) >>
  // 10 = 2 pages, and 0 words give 0 pages.
  const int64_t pages =
      (int64_t(words) + int64_t(*VM::WordsPerPage(F.vm)) - 1) >> *VM::LogWordsPerPage(F.vm);
  // ByteSize raises the arithmetic fault when the pages' byte size exceeds the INT range, so an
  // oversized request never wraps to a short block.
  const Word bytes = tavro::vm::ByteSize(pages, logBytes);
  void* block = tavro::vm::AllocateBlock(F.vm, bytes);
  auto* h = static_cast<Handle*>(KR_NewObject(sizeof(Handle), F.handleType));
  // The page number of the first page boundary at or after the block's start.
  h->firstPage = tavro::vm::FirstPage(block, *VM::BytesPerPage(F.vm), logBytes);
  h->pageCount = Word(pages);
  h->block = block;
  h->words = Word(words);
  return h;
}

// Allocate ignores the empty sub-range and the zero start and alignment.
Handle* SimpleAllocate(int32_t words) {
  VM::SubRange none{0, 0};
  return Allocate(words, 0, &none, 0, 0, false);
}

void Free(Handle* h) {
  h->firstPage = 0;
  h->pageCount = 0;
  h->block = nullptr;
}

}  // namespace

// Allocate reads the page constants through F.vm, so VMImpl's main body must have set them first;
// VMPackage installs VMImpl before this module.
extern "C" Word KR_install_CountedVMImpl(Word x) {
  F.handleType = KR_GetTypeIndexS(kHandleType.get());
  kModule.Declare(&F);
  F.vm = tavro::Import(VM::kInterface);
  F.countedVM = tavro::Export(CountedVM::kInterface);
  tavro::ExportProc<CountedVM::Allocate, Allocate>(F.countedVM);
  tavro::ExportProc<CountedVM::SimpleAllocate, SimpleAllocate>(F.countedVM);
  tavro::ExportProc<CountedVM::Free, Free>(F.countedVM);
  return x;
}

TAVRO_MODULE_RUN(CountedVMImpl, F)
