// SafeStorage: zones, collector statistics and type queries of the collected heap.
#pragma once

#include "runtime/iface.h"

namespace SafeStorage {
inline constexpr tavro::Interface kInterface{"SafeStorage", 27};

// A zone: the descriptors of its NEW (zone, bytes, type) -> REF and FREE (zone, REF).
struct Zone {
  const ProcDescriptor* newProc;
  const ProcDescriptor* freeProc;
};
using ZoneNewProc = void*(Zone* z, Word bytes, Word type);
using ZoneFreeProc = void(Zone* z, void* ref);

inline constexpr tavro::ProcSlot<Zone*()> GetSystemZone{0};
inline constexpr tavro::ProcSlot<Zone*()> GetPermanentZone{1};
inline constexpr tavro::ProcSlot<Zone*()> GetUntracedZone{2};
inline constexpr tavro::ProcSlot<Word(Word bytes)> SetCollectionInterval{6};
inline constexpr tavro::ProcSlot<void(Word a, Word b)> ReclaimCollectibleObjects{7};
inline constexpr tavro::ProcSlot<Word()> CurrentByteCount{11};
inline constexpr tavro::ProcSlot<Word()> CurrentObjectCount{12};
inline constexpr tavro::ProcSlot<Word()> TotalByteCount{13};
inline constexpr tavro::ProcSlot<Word()> TotalObjectCount{14};
inline constexpr tavro::ProcSlot<Word()> HeapSize{15};
inline constexpr tavro::ProcSlot<Word(const void* ref)> GetReferentType{16};
inline constexpr tavro::ProcSlot<Word(const void* ref)> GetCanonicalReferentType{17};
inline constexpr tavro::ProcSlot<bool(Word a, Word b)> EquivalentTypes{18};
inline constexpr tavro::ProcSlot<Word(Word type)> GetCanonicalType{19};
inline constexpr tavro::ProcSlot<bool(const void* ref, Word type)> IsReferentType{20};
inline constexpr tavro::ProcSlot<void*(void* ref, Word type)> Narrow{21};
inline constexpr tavro::ErrorSlot AllocationFailure{22};     // ERROR, no arguments
inline constexpr tavro::ErrorSlot UnusedError{23};           // ERROR identity never raised
inline constexpr tavro::ErrorSlot NarrowMismatch{24};        // ERROR NarrowMismatchArgs
inline constexpr tavro::ErrorSlot NestedProcedureValue{25};  // SIGNAL {descriptor address}
inline constexpr tavro::ErrorSlot UnusedIdentity{26};        // identity never raised

struct NarrowMismatchArgs {
  Word ref;
  Word type;
};

// Calls a zone's NEW and FREE.
inline void* ZoneNew(Zone* z, Word bytes, Word type) {
  return tavro::CallAs<ZoneNewProc>(z->newProc, z, bytes, type);
}
inline void ZoneFree(Zone* z, void* ref) { tavro::CallAs<ZoneFreeProc>(z->freeProc, z, ref); }
}  // namespace SafeStorage
