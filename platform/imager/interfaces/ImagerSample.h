// ImagerSample: sample maps. Only the slots in use; 60 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerSample {
inline constexpr tavro::Interface kInterface{"ImagerSample", 60};

// A sample map over storage the caller owns: the box's lines, bitsPerSample 1 or 2, lines
// bitsPerLine apart (a multiple of 8) from base (bit 0 only), within `words` 32-bit words;
// ref keeps the storage alive. Raises Imager.Error (bounds) when the lines do not fit.
inline constexpr tavro::ProcSlot<ImagerSampleMap(const ImagerBox* box, Word bitsPerSample,
                                                 Word bitsPerLine, const ImagerBitAddress* base,
                                                 Word ref, Word words, bool immutable)>
    ObtainUnsafeDescriptor{.index = 11, .argumentBytes = 44, .parameterCount = 7};
// Sets every sample of the map's box to 0.
inline constexpr tavro::ProcSlot<void(ImagerSampleMap map)> Clear{44};
}  // namespace ImagerSample
