// UnsafeStorage: storage that client code gives back explicitly, through an unsafe zone.
#pragma once

#include "runtime/iface.h"

namespace UnsafeStorage {
inline constexpr tavro::Interface kInterface{"UnsafeStorage", 4};

// An unsafe zone: the descriptors of its NEW (zone, bytes) -> address and FREE (zone,
// address).
struct UZone {
  const ProcDescriptor* newProc;
  const ProcDescriptor* freeProc;
};

// A block of `bytes` from the system unsafe zone, whatever zone is passed.
inline constexpr tavro::ProcSlot<void*(Word bytes, UZone* zone)> NewUObject{0};
inline constexpr tavro::ProcSlot<UZone*()> GetSystemUZone{1};
// Never returns: this system has no transient-page zone.
inline constexpr tavro::ProcSlot<UZone*()> GetTransientPageUZone{2};
inline constexpr tavro::ErrorSlot Unused{3};  // an ERROR identity never raised

// Calls a zone's NEW and FREE.
inline void* ZoneNew(UZone* z, Word bytes) {
  return tavro::As<void*>(tavro::CallDesc(z->newProc, z, bytes));
}
inline void ZoneFree(UZone* z, void* address) { tavro::CallDesc(z->freeProc, z, address); }
}  // namespace UnsafeStorage
