// ImagerBackdoor: a context's bounds and maps. Only the slots in use; 42 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerBackdoor {
inline constexpr tavro::Interface kInterface{"ImagerBackdoor", 42};

// Coordinate systems: client, view (the client space before any ConcatT), surface and
// device (the same in the stand-in).
enum CoordSys : Word { kClient = 0, kView = 1, kSurface = 2, kDevice = 3 };

// The context's device box in client coordinates.
inline constexpr tavro::ProcSlot<void(Imager::Rectangle* out, Word context)> GetBounds{
    .index = 11, .resultBytes = 16, .argumentBytes = 4, .parameterCount = 1};
// A new transformation from one coordinate system of the context to another.
inline constexpr tavro::ProcSlot<ImagerTransformation(Word context, Word from, Word to)>
    GetTransformation{16};
}  // namespace ImagerBackdoor
