// VMImpl: page intervals taken from the collector as pointer-free blocks, and the page-size
// constants. Each interval is remembered (block, first page, count) in a list under the
// module's monitor so that VM.Free can give its block back.
#include "runtime/monitor.h"
#include "runtime/unit.h"
#include "runtime/vm/pages.h"

using VM::PageInterval;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"VMImpl"};
constexpr tavro::UnitTypeString kIntervalType(tavro::StampOf("VMImpl"), 1);

struct Interval {
  void* block;  // NIL once freed
  Word firstPage;
  Word count;
  Interval* next;
};

struct Frame {
  MonitorLock lock;
  Interval* intervals;  // newest first; guarded by lock
  KR_TypeIndex intervalType;
  // The exported constants, written once by the main body.
  Word wordsPerPage, logWordsPerPage, bytesPerPage, logBytesPerPage, bytesPerPage2,
      logBytesPerPage2;
  Word allocationFailure, unused5, unused6;  // ERROR identities
  InterfaceRecord* vm;  // exported, and read back as any importer reads it
} F;

void Allocate(PageInterval* out, int32_t count, Word partition, const VM::SubRange* subRange,
              Word start, int32_t alignment, bool in64K) {
  (void)partition, (void)subRange, (void)start, (void)in64K;
  const Word logBytes = *VM::LogBytesPerPage(F.vm);
  if (count < 0) KR_RaiseArithmeticFault();  // a negative count names no interval
  // One spare page for rounding the block's start up to a page boundary.
  const Word bytes = tavro::vm::ByteSize(int64_t(count) + 1, logBytes);
  const int64_t power = int64_t(alignment) + int64_t(*VM::LogWordsPerPage(F.vm));
  if (power < 0) KR_RaiseArithmeticFault();
  if (power >= 32) KR_RaiseBoundsFault();
  void* block = tavro::vm::AllocateBlock(F.vm, bytes);
  auto* rec = static_cast<Interval*>(KR_NewObject(sizeof(Interval), F.intervalType));
  rec->block = block;
  rec->firstPage = tavro::vm::FirstPage(block, *VM::BytesPerPage(F.vm), logBytes);
  rec->count = Word(count);
  tavro::WithMonitor(&F.lock, [&] {
    rec->next = F.intervals;
    F.intervals = rec;
  });
  *out = {rec->firstPage, rec->count};
}

void SimpleAllocate(PageInterval* out, int32_t count) {
  VM::SubRange none{0, 0};
  Allocate(out, count, 0, &none, 0, 0, false);
}

void Free(const PageInterval* interval) {
  tavro::WithMonitor(&F.lock, [&] {
    for (Interval** link = &F.intervals; *link != nullptr; link = &(*link)->next) {
      Interval* rec = *link;
      if (rec->firstPage != interval->page || rec->count != interval->count) continue;
      GC_free(rec->block);
      rec->block = nullptr;
      *link = rec->next;
      return;
    }
  });
}

void Touch(const PageInterval* interval) { (void)interval; }

void MainBody() {
  const Word p = KR_GetPageSize();
  if (int32_t(p) <= 0) KR_RaiseArithmeticFault();
  const tavro::vm::PageConstants c = tavro::vm::ConstantsFor(p);
  F.bytesPerPage = F.bytesPerPage2 = c.bytesPerPage;
  F.logBytesPerPage = F.logBytesPerPage2 = c.logBytesPerPage;
  F.wordsPerPage = c.wordsPerPage;
  F.logWordsPerPage = c.logWordsPerPage;
}

}  // namespace

extern "C" Word KR_install_VMImpl(Word x) {
  F.intervalType = KR_GetTypeIndexS(kIntervalType.get());
  kModule.Declare<MainBody>(&F);
  F.vm = tavro::Export(VM::kInterface);
  tavro::ExportProc<VM::Allocate, Allocate>(F.vm);
  tavro::ExportProc<VM::SimpleAllocate, SimpleAllocate>(F.vm);
  tavro::ExportVar(F.vm, VM::AllocationFailure, &F.allocationFailure);
  tavro::ExportProc<VM::Free, Free>(F.vm);
  tavro::ExportProc<VM::Touch, Touch>(F.vm);
  tavro::ExportVar(F.vm, VM::Unused5, &F.unused5);
  tavro::ExportVar(F.vm, VM::Unused6, &F.unused6);
  tavro::ExportVar(F.vm, VM::WordsPerPage, &F.wordsPerPage);
  tavro::ExportVar(F.vm, VM::LogWordsPerPage, &F.logWordsPerPage);
  tavro::ExportVar(F.vm, VM::BytesPerPage, &F.bytesPerPage);
  tavro::ExportVar(F.vm, VM::LogBytesPerPage, &F.logBytesPerPage);
  tavro::ExportVar(F.vm, VM::BytesPerPage2, &F.bytesPerPage2);
  tavro::ExportVar(F.vm, VM::LogBytesPerPage2, &F.logBytesPerPage2);
  return x;
}

TAVRO_MODULE_RUN(VMImpl, F)
