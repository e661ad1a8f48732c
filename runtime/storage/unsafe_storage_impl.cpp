// UnsafeStorageImpl: the system unsafe zone, the one zone whose FREE gives storage back.
//
// A block is a collector block of bytes + 8 whose first eight bytes stay zero (where an
// object header would be, with type 0); NEW returns the address just past them and FREE
// gives the whole block back to the collector. Freeing an address that NEW did not give,
// or freeing twice, is not detected.
#include <gc.h>

#include <cstdint>

#include "runtime/interfaces/SafeStorage.h"
#include "runtime/interfaces/UnsafeStorage.h"
#include "platform/kernel/process_record.h"
#include "runtime/unit.h"

using UnsafeStorage::UZone;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"UnsafeStorageImpl"};

struct Frame {
  UZone* systemUZone;  // made by the main body
  InterfaceRecord* unsafeStorage;
  InterfaceRecord* safeStorage;  // for SafeStorage.AllocationFailure
  Word noTransientPageZone;      // ERROR raised by GetTransientPageUZone; not exported
  Word unusedError;              // ERROR exported in slot 3; never raised
} F;

constexpr Word kHeader = 8;

void* SystemNew(UZone* zone, Word bytes) {
  (void)zone;
  void* block = bytes <= SIZE_MAX - kHeader ? GC_malloc(bytes + kHeader) : nullptr;
  if (block == nullptr)
    KR_RaiseError(SafeStorage::AllocationFailure(F.safeStorage), nullptr);
  kr_count_object_allocation();  // KR_CountObjectAllocation, without the call
  return static_cast<uint8_t*>(block) + kHeader;
}

void SystemFree(UZone* zone, void* address) {
  (void)zone;
  if (address != nullptr) GC_free(static_cast<uint8_t*>(address) - kHeader);
}

void* NewUObject(Word bytes, UZone* zone) { return SystemNew(zone, bytes); }
UZone* GetSystemUZone() { return F.systemUZone; }
UZone* GetTransientPageUZone() { KR_RaiseError(tavro::W(&F.noTransientPageZone), nullptr); }

void MainBody() {
  // The zone object comes from the zone's own NEW.
  ProcDescriptor* newProc = &tavro::ProcOf<SystemNew>;
  auto* z = tavro::As<UZone*>(tavro::CallDesc(newProc, Word(0), Word(sizeof(UZone))));
  z->newProc = newProc;
  z->freeProc = &tavro::ProcOf<SystemFree>;
  F.systemUZone = z;
}

}  // namespace

extern "C" Word KR_install_UnsafeStorageImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.safeStorage = tavro::Import(SafeStorage::kInterface);
  F.unsafeStorage = tavro::Export(UnsafeStorage::kInterface);
  tavro::ExportProc<UnsafeStorage::NewUObject, NewUObject>(F.unsafeStorage);
  tavro::ExportProc<UnsafeStorage::GetSystemUZone, GetSystemUZone>(F.unsafeStorage);
  tavro::ExportProc<UnsafeStorage::GetTransientPageUZone, GetTransientPageUZone>(F.unsafeStorage);
  tavro::ExportVar(F.unsafeStorage, UnsafeStorage::Unused, &F.unusedError);
  return x;
}

TAVRO_MODULE_RUN(UnsafeStorageImpl, F)
