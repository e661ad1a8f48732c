// FinalizeOps: call queues. Each queue has a procedure that is called, in a process of the
// queue's own priority, with (handle, object) for every finalized object enabled on it.
#pragma once

#include "runtime/iface.h"

namespace FinalizeOps {
inline constexpr tavro::Interface kInterface{"FinalizeOps", 7};

// TRUE when the handle's client data is a call queue.
inline constexpr tavro::ProcSlot<bool(void* handle)> IsFinalizeOpsHandle{0};
// TRUE for NIL and for a call queue.
inline constexpr tavro::ProcSlot<bool(const void* ref)> IsCallQueue{2};
inline constexpr tavro::ProcSlot<void*(void* ref)> NarrowCallQueue{3};
// A new handle for object; the queue's procedure gets it once the object is unreachable.
inline constexpr tavro::ProcSlot<void*(void* object, void* callQueue)> EnableFinalization{4};
// Enables a handle of a call queue again; another handle raises the unnamed error.
inline constexpr tavro::ProcSlot<Word(void* handle)> ReenableFinalization{5};
// A call queue for proc(handle, object), run at priority (1 to 3).
inline constexpr tavro::ProcSlot<void*(const ProcDescriptor* proc, Word priority)>
    CreateCallQueue{6};
}  // namespace FinalizeOps
