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
#include "runtime/unit.h"

using namespace tavro;
using SafeStorage::Zone;

namespace {

TAVRO_MODULE_WHAT("SafeStorageImpl");
constexpr UnitTypeString kFrameType(StampOf("SafeStorageImpl"), 0);

struct Frame {
  ProcDescriptor main;
  ProcDescriptor getSystemZone, getPermanentZone, getUntracedZone;
  ProcDescriptor setCollectionInterval, reclaimCollectibleObjects;
  ProcDescriptor currentByteCount, currentObjectCount, totalByteCount, totalObjectCount,
      heapSize;
  ProcDescriptor getReferentType, getCanonicalReferentType, equivalentTypes,
      getCanonicalType, isReferentType, narrow;
  // The zones' procedures.
  ProcDescriptor systemNew, systemFree, untracedNew, untracedFree;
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

void* Finish(void* block, Word bytes, Word type) {
  if (block == nullptr) KR_RaiseError(W(&F.allocationFailure), nullptr);
  KR_CountObjectAllocation(bytes + sizeof(ObjectHeader));
  static_cast<ObjectHeader*>(block)->type = uint32_t(type);
  return static_cast<uint8_t*>(block) + sizeof(ObjectHeader);
}

ObjectHeader* HeaderOf(const void* ref) {
  return reinterpret_cast<ObjectHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(ref)) -
                                         sizeof(ObjectHeader));
}

// ---- zones -------------------------------------------------------------------------

Word SystemNew(Word zone, Word bytes, Word type, Word self) {
  (void)zone, (void)self;
  if (static_cast<intptr_t>(bytes) < 0) KR_RaiseArithmeticFault();
  return W(KR_NewObject(bytes, type));
}

Word UntracedNew(Word zone, Word bytes, Word type, Word self) {
  (void)zone, (void)self;
  if (static_cast<intptr_t>(bytes) < 0) KR_RaiseArithmeticFault();
  void* ref = KR_NewUntracedObject(bytes, type);
  // Only whole 4-byte units are cleared; a last partial unit is as the heap gave it.
  std::memset(ref, 0, bytes & ~Word(3));
  return W(ref);
}

Word NoFree(Word zone, Word ref, Word self) {
  (void)zone, (void)ref, (void)self;
  return 0;
}

// A zone object comes from its own NEW.
Zone* MakeZone(ProcDescriptor* newProc, ProcDescriptor* freeProc) {
  auto z = As<Zone*>(CallDesc(newProc, Word(0), Word(sizeof(Zone)), Word(0)));
  z->newProc = newProc;
  z->freeProc = freeProc;
  return z;
}

// ---- interface procedures ------------------------------------------------------------

Word GetSystemZone(Word self) { return (void)self, W(F.systemZone); }
Word GetPermanentZone(Word self) { return (void)self, W(F.systemZone); }
Word GetUntracedZone(Word self) {
  (void)self;
  // No lock: two racing first calls may each make a zone; both work the same.
  if (F.untracedZone == nullptr) F.untracedZone = MakeZone(&F.untracedNew, &F.untracedFree);
  return W(F.untracedZone);
}
Word SetCollectionInterval(Word bytes, Word self) {
  return (void)self, KR_SetBytesAfterWhichToCollect(bytes);
}
Word ReclaimCollectibleObjects(Word a, Word b, Word self) {
  (void)a, (void)b, (void)self;
  KR_GCollect();
  return 0;
}
Word CurrentByteCount(Word self) { return (void)self, KR_GCCurrentByteCount(); }
Word CurrentObjectCount(Word self) { return (void)self, KR_GCCurrentObjectCount(); }
Word TotalByteCount(Word self) { return (void)self, KR_GCTotalByteCount(); }
Word TotalObjectCount(Word self) { return (void)self, KR_GCTotalObjectCount(); }
Word HeapSize(Word self) { return (void)self, KR_GCHeapSize(); }
Word GetReferentType(Word ref, Word self) {
  return (void)self, KR_GetReferentType(As<const void*>(ref));
}
Word EquivalentTypes(Word a, Word b, Word self) { return (void)self, Word(a == b); }
Word GetCanonicalType(Word type, Word self) { return (void)self, type; }
Word IsReferentType(Word ref, Word type, Word self) {
  (void)self;
  return ref == 0 || KR_GetReferentType(As<const void*>(ref)) == type;
}
Word Narrow(Word ref, Word type, Word self) {
  return (void)self, W(KR_Narrow(As<void*>(ref), type));
}

Word MainBody(Word self) {
  (void)self;
  F.systemZone = MakeZone(&F.systemNew, &F.systemFree);
  return 0;
}

}  // namespace

extern "C" {

void* KR_NewObject(Word bytes, Word type) {
  if (bytes > kMaxBody) KR_RaiseError(W(&F.allocationFailure), nullptr);
  return Finish(GC_malloc(bytes + sizeof(ObjectHeader)), bytes, type);
}

void* KR_NewUntracedObject(Word bytes, Word type) {
  if (bytes > kMaxBody) KR_RaiseError(W(&F.allocationFailure), nullptr);
  return Finish(GC_malloc_atomic(bytes + sizeof(ObjectHeader)), bytes, type);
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
  F.main = Proc(&MainBody);
  F.getSystemZone = Proc(&GetSystemZone);
  F.getPermanentZone = Proc(&GetPermanentZone);
  F.getUntracedZone = Proc(&GetUntracedZone);
  F.setCollectionInterval = Proc(&SetCollectionInterval);
  F.reclaimCollectibleObjects = Proc(&ReclaimCollectibleObjects);
  F.currentByteCount = Proc(&CurrentByteCount);
  F.currentObjectCount = Proc(&CurrentObjectCount);
  F.totalByteCount = Proc(&TotalByteCount);
  F.totalObjectCount = Proc(&TotalObjectCount);
  F.heapSize = Proc(&HeapSize);
  F.getReferentType = Proc(&GetReferentType);
  F.getCanonicalReferentType = Proc(&GetReferentType);
  F.equivalentTypes = Proc(&EquivalentTypes);
  F.getCanonicalType = Proc(&GetCanonicalType);
  F.isReferentType = Proc(&IsReferentType);
  F.narrow = Proc(&Narrow);
  F.systemNew = Proc(&SystemNew);
  F.systemFree = Proc(&NoFree);
  F.untracedNew = Proc(&UntracedNew);
  F.untracedFree = Proc(&NoFree);
  KR_DeclareGlobalFrame("SafeStorageImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);

  namespace S = SafeStorage;
  InterfaceRecord* r = KR_ExportInterface("SafeStorage", S::TypeIndex(), S::kSlots);
  F.safeStorage = r;
  const struct {
    ProcDescriptor* d;
    Word slot, args, results;
  } procs[] = {{&F.getSystemZone, S::kGetSystemZone, 0, 1},
               {&F.getPermanentZone, S::kGetPermanentZone, 0, 1},
               {&F.getUntracedZone, S::kGetUntracedZone, 0, 1},
               {&F.setCollectionInterval, S::kSetCollectionInterval, 1, 1},
               {&F.reclaimCollectibleObjects, S::kReclaimCollectibleObjects, 2, 0},
               {&F.currentByteCount, S::kCurrentByteCount, 0, 1},
               {&F.currentObjectCount, S::kCurrentObjectCount, 0, 1},
               {&F.totalByteCount, S::kTotalByteCount, 0, 1},
               {&F.totalObjectCount, S::kTotalObjectCount, 0, 1},
               {&F.heapSize, S::kHeapSize, 0, 1},
               {&F.getReferentType, S::kGetReferentType, 1, 1},
               {&F.getCanonicalReferentType, S::kGetCanonicalReferentType, 1, 1},
               {&F.equivalentTypes, S::kEquivalentTypes, 2, 1},
               {&F.getCanonicalType, S::kGetCanonicalType, 1, 1},
               {&F.isReferentType, S::kIsReferentType, 2, 1},
               {&F.narrow, S::kNarrow, 2, 1}};
  for (const auto& p : procs) KR_ExportProcS(r, p.d, PackedWords(p.slot, p.args, p.results));
  KR_ExportVar(r, S::kAllocationFailure, &F.allocationFailure);
  KR_ExportVar(r, S::kUnusedError, &F.unusedError);
  KR_ExportVar(r, S::kNarrowMismatch, &F.narrowMismatch);
  KR_ExportVar(r, S::kNestedProcedureValue, &F.nestedProcedureValue);
  KR_ExportVar(r, S::kUnusedIdentity, &F.unusedIdentity);
  return x;
}

extern "C" Word KR_run_SafeStorageImpl(Word x) {
  KR_Start(&F);
  return x;
}
