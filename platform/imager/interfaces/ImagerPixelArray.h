// ImagerPixelArray: pixel arrays, the images a context masks. Only the slot in use; 13 in
// all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerPixelArray {
inline constexpr tavro::Interface kInterface{"ImagerPixelArray", 13};

// A pixel array over the box of a pixel map, its samples (s, f) at (x, y) = (s, f) of its
// own space (scan mode 6; other modes are unimplemented). It reads the map's storage when
// it is used, not when it is made.
inline constexpr tavro::ProcSlot<Word(Word pixelMap, const ImagerBox* box, Word scanMode,
                                      bool immutable)>
    FromPixelMap{.index = 12, .argumentBytes = 28, .parameterCount = 4};
}  // namespace ImagerPixelArray
