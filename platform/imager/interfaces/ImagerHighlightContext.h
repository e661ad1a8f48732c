// ImagerHighlightContext: contexts that image into a 2-bit highlight sample map. 4 slots.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerHighlightContext {
inline constexpr tavro::Interface kInterface{"ImagerHighlightContext", 4};

// {slow, fast} device size in pixels: two INTs.
struct Size {
  Word s, f;
};
// Device pixels per inch in the slow and fast directions: two REALs.
struct Resolution {
  Word s, f;
};

// A context of the given device size, scan mode (6 or 13) and resolution, painting marks
// in the nearest of white, black and the highlight colour. pixelUnits and fontCacheName
// are kept and change nothing in the stand-in.
inline constexpr tavro::ProcSlot<Word(const Size* size, Word scanMode, const Resolution* res,
                                      bool pixelUnits, ATOM fontCacheName, Word highlight)>
    Create{.index = 1, .argumentBytes = 32, .parameterCount = 6};
// The 2-bit sample map the context paints into; its box must hold the context's size.
inline constexpr tavro::ProcSlot<void(Word context, ImagerSampleMap map)> SetSampleMap{2};
}  // namespace ImagerHighlightContext
