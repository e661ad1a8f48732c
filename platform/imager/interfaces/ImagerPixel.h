// ImagerPixel: pixel maps, one sample map per sample of a pixel. Only the slot in use; 9
// in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerPixel {
inline constexpr tavro::Interface kInterface{"ImagerPixel", 9};

// A pixel map of the non-NIL sample maps, in order (the first may not be NIL).
inline constexpr tavro::ProcSlot<Word(ImagerSampleMap m0, ImagerSampleMap m1,
                                      ImagerSampleMap m2, ImagerSampleMap m3,
                                      ImagerSampleMap m4)>
    MakePixelMap{5};
}  // namespace ImagerPixel
