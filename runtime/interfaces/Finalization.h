// Finalization: learning that a collected object has become unreachable. A handle enabled
// for an object goes on its finalization queue once the object is otherwise unreachable;
// the queue's reader gets the handle and, through it, the object back.
#pragma once

#include "runtime/iface.h"

namespace Finalization {
inline constexpr tavro::Interface kInterface{"Finalization", 11};

// Finalization states: disabled (also after the handle was taken off its queue), enabled,
// on its queue.
enum : Word { kDisabled = 0, kEnabled = 1, kOnFQ = 2 };

// A new handle for object on queue.
inline constexpr tavro::ProcSlot<void*(void* object, void* queue)> EnableFinalization{2};
// Non-zero when the handle was enabled.
inline constexpr tavro::ProcSlot<Word(void* handle)> DisableFinalization{3};
// Enables the handle again on queue; non-zero when it is enabled now (0: the object is
// gone).
inline constexpr tavro::ProcSlot<Word(void* handle, void* queue)> ReenableFinalization{4};
inline constexpr tavro::ProcSlot<Word(void* handle)> GetFinalizationState{5};
inline constexpr tavro::ProcSlot<void*(void* handle)> HandleToObject{6};
inline constexpr tavro::ProcSlot<void*()> NewFQ{7};
// The next handle of the queue, waiting for one; an abort of the wait raises ABORTED.
inline constexpr tavro::ProcSlot<void*(void* queue)> FQNext{8};
// The same, giving NIL when an abort ended the wait.
inline constexpr tavro::ProcSlot<void*(void* queue)> FQNextNoAbort{9};
inline constexpr tavro::ProcSlot<bool(void* queue)> FQEmpty{10};
}  // namespace Finalization
