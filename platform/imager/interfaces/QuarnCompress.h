// QuarnCompress: packed 1-bit pixel arrays. Only the slot in use; 3 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace QuarnCompress {
inline constexpr tavro::Interface kInterface{"QuarnCompress", 3};

// A pixel array holding its samples PackBits-packed (a copy: the source's storage may be
// reused at once), masked like the source. A source that is not a 1-bit pixel array raises
// Imager.Error (wrongType).
inline constexpr tavro::ProcSlot<Word(Word pixelArray)> CompressPixelArray{2};
}  // namespace QuarnCompress
