// FinalizeImpl: finalization handles that carry a client-data word.
//
// A handle is a collected five-word record: word 2 is its queue and word 4 the client
// data; words 0, 1 and 3 belong to the kernel.
#include "runtime/finalization/queue_procs.h"
#include "runtime/interfaces/Finalize.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"FinalizeImpl"};
constexpr tavro::finalization::QueueTypes kTypes("FinalizeImpl", "Finalize");

struct Handle {
  Word kernel0, kernel1;
  void* queue;
  Word kernel3;
  Word clientData;
};

struct Frame {
  KR_TypeIndex handleType;
  InterfaceRecord* finalize;
} F;

// NIL counts as a handle. Any other reference passes only when its referent's type is exactly the
// handle type fetched at install.
bool IsHandle(const void* ref) {
  return ref == nullptr || KR_GetReferentType(ref) == F.handleType;
}
void* NarrowHandle(void* ref) { return KR_Narrow(ref, F.handleType); }

// The handle gets its queue and client data before KR_EnableFinalization receives it.
void* EnableFinalization(void* object, void* queue, Word clientData) {
  auto* h = static_cast<Handle*>(KR_NewObject(sizeof(Handle), F.handleType));
  h->queue = queue;
  h->clientData = clientData;
  KR_EnableFinalization(object, queue, h);
  return h;
}

// A NIL handle reads as client data 0, so a caller cannot tell NIL from a handle that was given 0.
Word GetClientData(void* handle) {
  return handle == nullptr ? 0 : static_cast<Handle*>(handle)->clientData;
}

}  // namespace

extern "C" Word KR_install_FinalizeImpl(Word x) {
  // The handle type is fetched first because IsHandle, NarrowHandle and EnableFinalization all
  // read F.handleType, and this function exports them below.
  F.handleType = kTypes.HandleType();
  kModule.Declare(&F);
  namespace I = Finalize;
  F.finalize = tavro::Export(I::kInterface);
  tavro::ExportProc<I::IsHandle, IsHandle>(F.finalize);
  tavro::ExportProc<I::NarrowHandle, NarrowHandle>(F.finalize);
  tavro::ExportProc<I::EnableFinalization, EnableFinalization>(F.finalize);
  tavro::ExportProc<I::GetClientData, GetClientData>(F.finalize);
  tavro::finalization::ExportQueueProcs<1, I::DisableFinalization, I::ReenableFinalization,
                                        I::GetFinalizationState, I::HandleToObject, I::NewFQ,
                                        I::FQNext, I::FQNextNoAbort, I::FQEmpty>(F.finalize);
  // The types are exported only after every procedure is in the interface record.
  kTypes.Export();
  return x;
}

TAVRO_MODULE_RUN(FinalizeImpl, F)
