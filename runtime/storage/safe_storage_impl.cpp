// SafeStorageImpl: typed objects in the collected heap, the referent type of a REF,
// narrowing, the check on procedure values, zones and the SafeStorage interface.
//
// An object is a collector block of bytes + 8: an 8-byte header {reserved, type index}
// followed by the body; the REF points at the body. The collector keeps interior
// pointers, so the REF alone keeps the block alive. Collected objects come back zeroed;
// untraced ones are neither scanned nor cleared.
#include <gc.h>

#include <cstdint>
#include <cstring>

#include "runtime/interfaces/SafeStorage.h"
#include "platform/kernel/process_record.h"
#include "runtime/unit.h"

using namespace tavro;
using SafeStorage::Zone;

namespace {

[[gnu::used]] constexpr Module kModule{"SafeStorageImpl"};

struct Frame {
  Zone* systemZone;    // made by the main body; also the permanent zone
  Zone* untracedZone;  // made on first request
  InterfaceRecord* safeStorage;
  // ERROR and SIGNAL identities (their addresses are the SignalIds).
  Word allocationFailure;     // ERROR, no arguments
  Word unusedError;           // ERROR, never raised
  Word narrowMismatch;        // ERROR {REF, type}
  Word nestedProcedureValue;  // SIGNAL {descriptor}
  Word unusedIdentity;        // never raised
} F;

// The largest body size whose block size (body + header) does not wrap.
constexpr Word kMaxBody = SIZE_MAX - sizeof(ObjectHeader);

void* Finish(void* block, Word type) {
  if (block == nullptr) KR_RaiseError(W(&F.allocationFailure), nullptr);
  kr_count_object_allocation();  // KR_CountObjectAllocation, without the call
  static_cast<ObjectHeader*>(block)->type = uint32_t(type);
  return static_cast<uint8_t*>(block) + sizeof(ObjectHeader);
}

ObjectHeader* HeaderOf(const void* ref) {
  return reinterpret_cast<ObjectHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(ref)) -
                                         sizeof(ObjectHeader));
}

// ---- zones -------------------------------------------------------------------------

void* SystemNew(Zone* zone, Word bytes, Word type) {
  (void)zone;
  if (static_cast<intptr_t>(bytes) < 0) KR_RaiseArithmeticFault();
  return KR_NewObject(bytes, type);
}

void* UntracedNew(Zone* zone, Word bytes, Word type) {
  (void)zone;
  if (static_cast<intptr_t>(bytes) < 0) KR_RaiseArithmeticFault();
  void* ref = KR_NewUntracedObject(bytes, type);
  // Only whole 4-byte units are cleared; a last partial unit is as the heap gave it.
  std::memset(ref, 0, bytes & ~Word(3));
  return ref;
}

void NoFree(Zone*, void*) {}

// A zone object comes from its own NEW.
template <auto New, auto Free>
Zone* MakeZone() {
  auto z = static_cast<Zone*>(New(nullptr, sizeof(Zone), 0));
  z->newProc = &ProcOf<New>;
  z->freeProc = &ProcOf<Free>;
  return z;
}

// ---- interface procedures ------------------------------------------------------------

Zone* GetSystemZone() { return F.systemZone; }
Zone* GetPermanentZone() { return F.systemZone; }
Zone* GetUntracedZone() {
  // No lock: two racing first calls may each make a zone; both work the same.
  if (F.untracedZone == nullptr) F.untracedZone = MakeZone<UntracedNew, NoFree>();
  return F.untracedZone;
}
void ReclaimCollectibleObjects(Word, Word) { KR_GCollect(); }
Word GetCanonicalReferentType(const void* ref) { return KR_GetReferentType(ref); }
bool EquivalentTypes(Word a, Word b) { return a == b; }
Word GetCanonicalType(Word type) { return type; }
bool IsReferentType(const void* ref, Word type) {
  return ref == nullptr || KR_GetReferentType(ref) == type;
}

void MainBody() { F.systemZone = MakeZone<SystemNew, NoFree>(); }

}  // namespace

extern "C" {

void* KR_NewObject(Word bytes, Word type) {
  if (bytes > kMaxBody) KR_RaiseError(W(&F.allocationFailure), nullptr);
  return Finish(GC_malloc(bytes + sizeof(ObjectHeader)), type);
}

void* KR_NewUntracedObject(Word bytes, Word type) {
  if (bytes > kMaxBody) KR_RaiseError(W(&F.allocationFailure), nullptr);
  return Finish(GC_malloc_atomic(bytes + sizeof(ObjectHeader)), type);
}

Word KR_GetReferentType(const void* ref) {
  return ref == nullptr ? 0 : HeaderOf(ref)->type;
}

void* KR_Narrow(void* ref, Word type) {
  if (ref == nullptr || KR_GetReferentType(ref) == type) return ref;
  SafeStorage::NarrowMismatchArgs args{W(ref), type};
  KR_RaiseError(W(&F.narrowMismatch), &args);
}

const ProcDescriptor* KR_CheckProc(const ProcDescriptor* p) {
  if (p != nullptr && p->env == 1) {
    Word args[1] = {W(p)};
    KR_RaiseSignal(W(&F.nestedProcedureValue), nullptr, args);
  }
  return p;
}

void KR_AssignRef(Word* address, Word ref) { *address = ref; }
void KR_AssignRefInit(Word* address, Word ref) { *address = ref; }

// wordCount counts the record's Words (8 bytes each on this host).
void KR_AssignRefComposite(Word* dst, const Word* src, Word type, Word wordCount) {
  (void)type;
  Basics_CopyWords(dst, src, wordCount * (sizeof(Word) / 4));
}
void KR_AssignRefCompositeInit(Word* dst, const Word* src, Word type, Word wordCount) {
  (void)type;
  Basics_CopyWords(dst, src, wordCount * (sizeof(Word) / 4));
}

}  // extern "C"

extern "C" Word KR_install_SafeStorageImpl(Word x) {
  namespace S = SafeStorage;
  kModule.Declare<MainBody>(&F);
  InterfaceRecord* r = F.safeStorage = Export(S::kInterface);
  ExportProc<S::GetSystemZone, GetSystemZone>(r);
  ExportProc<S::GetPermanentZone, GetPermanentZone>(r);
  ExportProc<S::GetUntracedZone, GetUntracedZone>(r);
  ExportProc<S::SetCollectionInterval, KR_SetBytesAfterWhichToCollect>(r);
  ExportProc<S::ReclaimCollectibleObjects, ReclaimCollectibleObjects>(r);
  ExportProc<S::CurrentByteCount, KR_GCCurrentByteCount>(r);
  ExportProc<S::CurrentObjectCount, KR_GCCurrentObjectCount>(r);
  ExportProc<S::TotalByteCount, KR_GCTotalByteCount>(r);
  ExportProc<S::TotalObjectCount, KR_GCTotalObjectCount>(r);
  ExportProc<S::HeapSize, KR_GCHeapSize>(r);
  ExportProc<S::GetReferentType, KR_GetReferentType>(r);
  ExportProc<S::GetCanonicalReferentType, GetCanonicalReferentType>(r);
  ExportProc<S::EquivalentTypes, EquivalentTypes>(r);
  ExportProc<S::GetCanonicalType, GetCanonicalType>(r);
  ExportProc<S::IsReferentType, IsReferentType>(r);
  ExportProc<S::Narrow, KR_Narrow>(r);
  ExportVar(r, S::AllocationFailure, &F.allocationFailure);
  ExportVar(r, S::UnusedError, &F.unusedError);
  ExportVar(r, S::NarrowMismatch, &F.narrowMismatch);
  ExportVar(r, S::NestedProcedureValue, &F.nestedProcedureValue);
  ExportVar(r, S::UnusedIdentity, &F.unusedIdentity);
  return x;
}

TAVRO_MODULE_RUN(SafeStorageImpl, F)
