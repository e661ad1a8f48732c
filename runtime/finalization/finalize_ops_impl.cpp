// FinalizeOpsImpl: call queues. Handles enabled through FinalizeOps go on the module's
// main finalization queue with their call queue as client data. The main-queue process
// (forked when the module starts) forwards each arriving handle to its call queue, and a
// process per busy call queue calls the queue's procedure with (handle, object) at the
// queue's priority.
//
// The module monitor guards every call queue's cells and running flag and the free-cell
// list, so at most one process drains a call queue: the flag goes to 0 only when that
// process finds the queue empty, and the next forwarded handle starts a new one.
//
// A call queue survives its procedure raising: ABORTED is ignored, any other signal is
// reported on standard error and the queue goes on with the next handle; if an unwind
// ever passes the draining process, the running flag is reset so that the next handle
// starts a new process.
#include <gc.h>

#include "runtime/interfaces/Finalize.h"
#include "runtime/interfaces/FinalizeOps.h"
#include "runtime/interfaces/Process.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using tavro::As;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"FinalizeOpsImpl"};
constexpr tavro::VersionStamp kStamp = tavro::StampOf("FinalizeOpsImpl");
constexpr tavro::UnitTypeString kCallQueueType(kStamp, 1);
constexpr tavro::UnitTypeString kCellType(kStamp, 2);
constexpr tavro::OpaqueTypeString kOpaqueCallQueue("CallQueueRep", tavro::StampOf("FinalizeOps"));

struct Cell {
  void* handle;
  Cell* next;
};

struct CallQueueRep {
  Word reserved[4];
  const ProcDescriptor* proc;  // proc(handle, object)
  Word priority;
  Word running;  // 1 while a process drains the queue
  Cell* first;   // pending handles; emptiness is judged by `first` alone
  Cell* last;
};

struct Frame {
  MonitorLock lock;
  void* mainQueue;   // made by the main body
  Cell* freeCells;   // cleared cells for reuse
  KR_TypeIndex callQueueType, cellType;
  InterfaceRecord* finalize;
  InterfaceRecord* process;
  InterfaceRecord* finalizeOps;
} F;

constexpr Word kForeground = 3;

// TRUE when the word is a call queue. Client data is any word, so it is read as a REF only
// when it is the address of a collected object.
bool IsCallQueueWord(Word w) {
  auto* p = As<uint8_t*>(w);
  return p != nullptr && GC_base(p) == p - sizeof(ObjectHeader) &&
         KR_GetReferentType(p) == F.callQueueType;
}

// ---- the queue's cells, inside the monitor ------------------------------------------------

// Appends the handle; TRUE when the queue had no process, which the caller must start.
bool Forward(CallQueueRep* q, void* handle) {
  return tavro::WithMonitor(&F.lock, [&] {
    Cell* cell = F.freeCells;
    if (cell != nullptr) {
      F.freeCells = cell->next;
    } else {
      cell = static_cast<Cell*>(KR_NewObject(sizeof(Cell), F.cellType));
    }
    cell->handle = handle;
    cell->next = nullptr;
    if (q->first == nullptr) {
      q->first = cell;
    } else {
      q->last->next = cell;
    }
    q->last = cell;
    if (q->running != 0) return false;
    q->running = 1;
    return true;
  });
}

// The next pending handle; NIL (and the running flag cleared) when there is none.
void* Fetch(CallQueueRep* q) {
  return tavro::WithMonitor(&F.lock, [&]() -> void* {
    Cell* cell = q->first;
    if (cell == nullptr) {
      q->running = 0;
      return nullptr;
    }
    q->first = cell->next;
    void* handle = cell->handle;
    cell->handle = nullptr;
    cell->next = F.freeCells;
    F.freeCells = cell;
    return handle;
  });
}

void StopRunning(CallQueueRep* q) {
  tavro::WithMonitor(&F.lock, [&] { q->running = 0; });
}

// ---- processes ------------------------------------------------------------------------------

// A forked process's root: the start record {code, 0, descriptor, 0, argument}.
Word StartRecordRoot(Word record) {
  auto* s = As<Word*>(record);
  auto* proc = As<const ProcDescriptor*>(s[2]);
  const Word argument = s[4];
  KR_ExtensionFree(s);
  tavro::CallDesc(proc, argument);
  return 0;
}

// Forks a detached process that calls proc(argument); FALSE when none could be made.
bool ForkDetached(const ProcDescriptor* proc, Word argument) {
  auto* s = static_cast<Word*>(KR_ExtensionAlloc(5));
  if (s == nullptr) return false;
  s[0] = W(&StartRecordRoot);
  s[2] = W(proc);
  s[4] = argument;
  ProcessId p{};
  if (KR_Fork(&p, s) != 0) return false;
  Process::Detach(F.process, &p);
  return true;
}

enum : Word { kDrained = 1, kAborted = 2, kRaised = 3 };

Word DrainBody(Word data) {
  auto* q = As<CallQueueRep*>(data);
  for (void* h = Fetch(q); h != nullptr; h = Fetch(q))
    tavro::CallDesc(q->proc, h, Finalize::HandleToObject(F.finalize, h));
  return kDrained;
}

Word DrainCatch(CatchAnswer* answer, Word data, SignalId signal, void*, void*,
                const ProcDescriptor*) {
  answer->code = kCatchReject;
  if (signal == KR_Unwind) {
    StopRunning(As<CallQueueRep*>(data));
  } else if (signal == KR_Aborted) {
    answer->code = kCatchExit;
    answer->value = kAborted;
  } else {
    KR_FPrintF(2,
               "tavro: a finalization call-queue procedure raised signal %#lx; the queue "
               "goes on with the next object\n",
               static_cast<unsigned long>(signal));
    answer->code = kCatchExit;
    answer->value = kRaised;
  }
  return 0;
}

void CallQueueProcess(CallQueueRep* q) {
  Process::SetPriority(F.process, q->priority);
  while (KR_Enable(W(&DrainBody), W(&DrainCatch), W(q)) != kDrained) {
  }
}

void MainQueueProcess() {
  Process::SetPriority(F.process, kForeground);
  for (;;) {
    void* h = Finalize::FQNextNoAbort(F.finalize, F.mainQueue);
    if (h == nullptr) continue;  // an abort ended the wait (and was consumed)
    const Word q = Finalize::GetClientData(F.finalize, h);
    if (!IsCallQueueWord(q) || !Forward(As<CallQueueRep*>(q), h)) continue;
    if (!ForkDetached(&tavro::ProcOf<CallQueueProcess>, q)) {
      // No process to drain it: leave the handle queued for the next forward's process.
      KR_FPrintF(2, "tavro: no process for a finalization call queue\n");
      StopRunning(As<CallQueueRep*>(q));
    }
  }
}

// ---- FinalizeOps ------------------------------------------------------------------------------

bool IsFinalizeOpsHandle(void* handle) {
  return IsCallQueueWord(Finalize::GetClientData(F.finalize, handle));
}
bool IsCallQueue(const void* ref) {
  return ref == nullptr || KR_GetReferentType(ref) == F.callQueueType;
}
void* NarrowCallQueue(void* ref) { return KR_Narrow(ref, F.callQueueType); }
void* EnableFinalization(void* object, void* callQueue) {
  return Finalize::EnableFinalization(F.finalize, object, F.mainQueue, W(callQueue));
}
Word ReenableFinalization(void* handle) {
  if (!IsFinalizeOpsHandle(handle)) KR_RaiseError(KR_UnnamedError, nullptr);
  return Finalize::ReenableFinalization(F.finalize, handle, F.mainQueue);
}
void* CreateCallQueue(const ProcDescriptor* proc, Word priority) {
  auto* q = static_cast<CallQueueRep*>(KR_NewObject(sizeof(CallQueueRep), F.callQueueType));
  q->proc = KR_CheckProc(proc);
  q->priority = priority;
  return q;
}

void MainBody() {
  F.mainQueue = Finalize::NewFQ(F.finalize);
  if (!ForkDetached(&tavro::ProcOf<MainQueueProcess>, 0))
    KR_FPrintF(2, "tavro: no process for the main finalization queue\n");
}

}  // namespace

extern "C" Word KR_install_FinalizeOpsImpl(Word x) {
  F.callQueueType = KR_GetTypeIndexS(kCallQueueType.get());
  F.cellType = KR_GetTypeIndexS(kCellType.get());
  kModule.Declare<MainBody>(&F);
  F.finalize = tavro::Import(Finalize::kInterface);
  tavro::ImportProcs<Finalize::EnableFinalization, Finalize::ReenableFinalization,
                     Finalize::HandleToObject, Finalize::GetClientData, Finalize::NewFQ,
                     Finalize::FQNextNoAbort>(F.finalize);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::Detach, Process::SetPriority>(F.process);
  namespace I = FinalizeOps;
  F.finalizeOps = tavro::Export(I::kInterface);
  tavro::ExportProc<I::IsFinalizeOpsHandle, IsFinalizeOpsHandle>(F.finalizeOps);
  tavro::ExportProc<I::IsCallQueue, IsCallQueue>(F.finalizeOps);
  tavro::ExportProc<I::NarrowCallQueue, NarrowCallQueue>(F.finalizeOps);
  tavro::ExportProc<I::EnableFinalization, EnableFinalization>(F.finalizeOps);
  tavro::ExportProc<I::ReenableFinalization, ReenableFinalization>(F.finalizeOps);
  tavro::ExportProc<I::CreateCallQueue, CreateCallQueue>(F.finalizeOps);
  KR_ExportType("CallQueueRep", KR_GetTypeIndexS(kOpaqueCallQueue.get()), F.callQueueType);
  return x;
}

TAVRO_MODULE_RUN(FinalizeOpsImpl, F)
