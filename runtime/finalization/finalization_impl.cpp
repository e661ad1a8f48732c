// FinalizationImpl: finalization handles and queues over the kernel's queues.
//
// A handle is a collected four-word record: word 2 is its queue, words 0, 1 and 3 belong
// to the kernel.
#include "runtime/finalization/queue_procs.h"
#include "runtime/interfaces/Finalization.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"FinalizationImpl"};
constexpr tavro::finalization::QueueTypes kTypes("FinalizationImpl", "Finalization");

struct Handle {
  Word kernel0, kernel1;
  void* queue;
  Word kernel3;
};

struct Frame {
  KR_TypeIndex handleType;
  InterfaceRecord* finalization;
} F;

void* EnableFinalization(void* object, void* queue) {
  auto* h = static_cast<Handle*>(KR_NewObject(sizeof(Handle), F.handleType));
  h->queue = queue;
  KR_EnableFinalization(object, queue, h);
  return h;
}

}  // namespace

extern "C" Word KR_install_FinalizationImpl(Word x) {
  F.handleType = kTypes.HandleType();
  kModule.Declare(&F);
  namespace I = Finalization;
  F.finalization = tavro::Export(I::kInterface);
  tavro::ExportProc<I::EnableFinalization, EnableFinalization>(F.finalization);
  tavro::finalization::ExportQueueProcs<0, I::DisableFinalization, I::ReenableFinalization,
                                        I::GetFinalizationState, I::HandleToObject, I::NewFQ,
                                        I::FQNext, I::FQNextNoAbort, I::FQEmpty>(
      F.finalization);
  kTypes.Export();
  return x;
}

TAVRO_MODULE_RUN(FinalizationImpl, F)
