// SafeStorage: zones, collector statistics and type queries of the collected heap.
#pragma once

#include "runtime/iface.h"

namespace SafeStorage {
constexpr Word kSlots = 27;
constexpr Word kGetSystemZone = 0;
constexpr Word kGetPermanentZone = 1;
constexpr Word kGetUntracedZone = 2;
constexpr Word kSetCollectionInterval = 6;
constexpr Word kReclaimCollectibleObjects = 7;
constexpr Word kCurrentByteCount = 11;
constexpr Word kCurrentObjectCount = 12;
constexpr Word kTotalByteCount = 13;
constexpr Word kTotalObjectCount = 14;
constexpr Word kHeapSize = 15;
constexpr Word kGetReferentType = 16;
constexpr Word kGetCanonicalReferentType = 17;
constexpr Word kEquivalentTypes = 18;
constexpr Word kGetCanonicalType = 19;
constexpr Word kIsReferentType = 20;
constexpr Word kNarrow = 21;
constexpr Word kAllocationFailure = 22;    // ERROR, no arguments
constexpr Word kUnusedError = 23;          // ERROR identity never raised
constexpr Word kNarrowMismatch = 24;       // ERROR {REF, wanted type index}
constexpr Word kNestedProcedureValue = 25; // SIGNAL {descriptor address}
constexpr Word kUnusedIdentity = 26;       // identity never raised

// A zone: the descriptors of its NEW (zone, bytes, type) -> REF and FREE (zone, REF).
struct Zone {
  const ProcDescriptor* newProc;
  const ProcDescriptor* freeProc;
};

struct NarrowMismatchArgs {
  Word ref;
  Word type;
};

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("SafeStorage"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline Zone* GetSystemZone(const InterfaceRecord* r) {
  return tavro::As<Zone*>(tavro::CallSlot(r, kGetSystemZone));
}
inline Zone* GetPermanentZone(const InterfaceRecord* r) {
  return tavro::As<Zone*>(tavro::CallSlot(r, kGetPermanentZone));
}
inline Zone* GetUntracedZone(const InterfaceRecord* r) {
  return tavro::As<Zone*>(tavro::CallSlot(r, kGetUntracedZone));
}
inline Word SetCollectionInterval(const InterfaceRecord* r, Word bytes) {
  return tavro::CallSlot(r, kSetCollectionInterval, bytes);
}
inline void ReclaimCollectibleObjects(const InterfaceRecord* r, Word a = 0, Word b = 0) {
  tavro::CallSlot(r, kReclaimCollectibleObjects, a, b);
}
inline Word CurrentByteCount(const InterfaceRecord* r) {
  return tavro::CallSlot(r, kCurrentByteCount);
}
inline Word CurrentObjectCount(const InterfaceRecord* r) {
  return tavro::CallSlot(r, kCurrentObjectCount);
}
inline Word TotalByteCount(const InterfaceRecord* r) {
  return tavro::CallSlot(r, kTotalByteCount);
}
inline Word TotalObjectCount(const InterfaceRecord* r) {
  return tavro::CallSlot(r, kTotalObjectCount);
}
inline Word HeapSize(const InterfaceRecord* r) { return tavro::CallSlot(r, kHeapSize); }
inline Word GetReferentType(const InterfaceRecord* r, const void* ref) {
  return tavro::CallSlot(r, kGetReferentType, ref);
}
inline Word GetCanonicalReferentType(const InterfaceRecord* r, const void* ref) {
  return tavro::CallSlot(r, kGetCanonicalReferentType, ref);
}
inline bool EquivalentTypes(const InterfaceRecord* r, Word a, Word b) {
  return tavro::CallSlot(r, kEquivalentTypes, a, b) != 0;
}
inline Word GetCanonicalType(const InterfaceRecord* r, Word type) {
  return tavro::CallSlot(r, kGetCanonicalType, type);
}
inline bool IsReferentType(const InterfaceRecord* r, const void* ref, Word type) {
  return tavro::CallSlot(r, kIsReferentType, ref, type) != 0;
}
inline void* Narrow(const InterfaceRecord* r, void* ref, Word type) {
  return tavro::As<void*>(tavro::CallSlot(r, kNarrow, ref, type));
}
// The identity of an ERROR or SIGNAL slot.
inline SignalId Identity(const InterfaceRecord* r, Word slot) { return r->slots[slot]; }

// Calls a zone's NEW and FREE.
inline void* ZoneNew(Zone* z, Word bytes, Word type) {
  return tavro::As<void*>(tavro::CallDesc(z->newProc, z, bytes, type));
}
inline void ZoneFree(Zone* z, void* ref) { tavro::CallDesc(z->freeProc, z, ref); }
}  // namespace SafeStorage
