// Finalize: finalization handles that carry a client-data word; otherwise as Finalization.
#pragma once

#include "runtime/iface.h"

namespace Finalize {
inline constexpr tavro::Interface kInterface{"Finalize", 14};

// TRUE for NIL and for a handle of this interface.
inline constexpr tavro::ProcSlot<bool(const void* ref)> IsHandle{2};
// The REF as a handle; another referent raises SafeStorage.NarrowMismatch.
inline constexpr tavro::ProcSlot<void*(void* ref)> NarrowHandle{3};
// A new handle for object on queue, holding clientData.
inline constexpr tavro::ProcSlot<void*(void* object, void* queue, Word clientData)>
    EnableFinalization{4};
inline constexpr tavro::ProcSlot<Word(void* handle)> DisableFinalization{5};
inline constexpr tavro::ProcSlot<Word(void* handle, void* queue)> ReenableFinalization{6};
inline constexpr tavro::ProcSlot<Word(void* handle)> GetFinalizationState{7};
inline constexpr tavro::ProcSlot<void*(void* handle)> HandleToObject{8};
// The client data given when the handle was made (0 for NIL).
inline constexpr tavro::ProcSlot<Word(void* handle)> GetClientData{9};
inline constexpr tavro::ProcSlot<void*()> NewFQ{10};
inline constexpr tavro::ProcSlot<void*(void* queue)> FQNext{11};
inline constexpr tavro::ProcSlot<void*(void* queue)> FQNextNoAbort{12};
inline constexpr tavro::ProcSlot<bool(void* queue)> FQEmpty{13};
}  // namespace Finalize
