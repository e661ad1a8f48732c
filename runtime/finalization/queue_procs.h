// The procedures Finalization and Finalize both export: passing handles and queues to the
// kernel. Each module instantiates them with its own tag, so each exports descriptors of
// its own (an exported descriptor becomes its exporter's start trap).
#pragma once

#include "runtime/unit.h"

namespace tavro::finalization {

// The two types a finalization module implements for its interface: its handle
// (FinalizableObject) and the kernel's queue (FinalizationQueueRep), each concrete type of
// the module paired with the interface's opaque type.
struct QueueTypes {
  UnitTypeString handle, queue;
  OpaqueTypeString opaqueHandle, opaqueQueue;
  constexpr QueueTypes(const char* module, const char* interface)
      : handle(StampOf(module), 1),
        queue(StampOf(module), 2),
        opaqueHandle("FinalizableObject", StampOf(interface)),
        opaqueQueue("FinalizationQueueRep", StampOf(interface)) {}
  KR_TypeIndex HandleType() const { return KR_GetTypeIndexS(handle.get()); }
  // Pairs the opaque types with the concrete ones (KR_ExportType).
  void Export() const {
    KR_ExportType("FinalizableObject", KR_GetTypeIndexS(opaqueHandle.get()), HandleType());
    KR_ExportType("FinalizationQueueRep", KR_GetTypeIndexS(opaqueQueue.get()),
                  KR_GetTypeIndexS(queue.get()));
  }
};

template <int Tag>
Word Disable(void* handle) {
  return KR_DisableFinalization(handle);
}
template <int Tag>
Word Reenable(void* handle, void* queue) {
  return KR_ReenableFinalization(handle, queue);
}
template <int Tag>
Word State(void* handle) {
  return KR_GetFinalizationState(handle);
}
template <int Tag>
void* ToObject(void* handle) {
  return KR_HandleToObject(handle);
}
template <int Tag>
void* NewQueue() {
  return KR_NewFQ();
}
template <int Tag>
void* NextNoAbort(void* queue) {
  return KR_FQNextNoAbort(queue);
}
template <int Tag>
void* Next(void* queue) {
  void* handle = KR_FQNextNoAbort(queue);
  if (handle == nullptr) KR_RaiseError(KR_Aborted, nullptr);  // the abort is consumed
  return handle;
}
template <int Tag>
bool Empty(void* queue) {
  return KR_FQEmpty(queue) != 0;
}

// Exports the eight procedures into the slots the interface gives them.
template <int Tag, auto DisableSlot, auto ReenableSlot, auto StateSlot, auto ToObjectSlot,
          auto NewQueueSlot, auto NextSlot, auto NextNoAbortSlot, auto EmptySlot>
void ExportQueueProcs(InterfaceRecord* r) {
  ExportProc<DisableSlot, Disable<Tag>>(r);
  ExportProc<ReenableSlot, Reenable<Tag>>(r);
  ExportProc<StateSlot, State<Tag>>(r);
  ExportProc<ToObjectSlot, ToObject<Tag>>(r);
  ExportProc<NewQueueSlot, NewQueue<Tag>>(r);
  ExportProc<NextSlot, Next<Tag>>(r);
  ExportProc<NextNoAbortSlot, NextNoAbort<Tag>>(r);
  ExportProc<EmptySlot, Empty<Tag>>(r);
}

}  // namespace tavro::finalization
