// Imager: drawing on a context. Only the slots the system and the stand-in's decomposers
// call are given; the rest of the 84 stay unbound.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace Imager {
inline constexpr tavro::Interface kInterface{"Imager", 84};

inline constexpr tavro::ErrorSlot Error{0};    // ERROR ErrorArgs
inline constexpr tavro::ErrorSlot Warning{1};  // SIGNAL ErrorArgs, resumable
// Marks the context's output as important (kept, no effect on the marks).
inline constexpr tavro::ProcSlot<void(Word context, bool important)> SetPriorityImportant{4};
// A property of the context (keys compare by identity).
inline constexpr tavro::ProcSlot<void(Word context, Word key, Word value)> PutProp{6};
inline constexpr tavro::ProcSlot<Word(Word context, Word key)> GetProp{7};
// Calls action (context) and restores colour, map, clip and paint mode afterwards, also
// when a signal unwinds through it.
inline constexpr tavro::ProcSlot<void(Word context, const ProcDescriptor* action)> DoSave{9};
// Applies m to client coordinates before the context's current map.
inline constexpr tavro::ProcSlot<void(Word context, ImagerTransformation m)> ConcatT{10};
// The colour of the following marks, painted opaque.
inline constexpr tavro::ProcSlot<void(Word context, Word color)> SetColor{48};
// Gray as a fraction of black: 0.0 white, 1.0 black.
inline constexpr tavro::ProcSlot<void(Word context, float gray)> SetGray{52};
// Fills the rectangle (client coordinates).
inline constexpr tavro::ProcSlot<void(Word context, const Rectangle* r)> MaskRectangle{
    .index = 66, .argumentBytes = 20, .parameterCount = 2};
// Paints the set samples of a 1-bit pixel array (plain or compressed), its samples taken
// as client coordinates.
inline constexpr tavro::ProcSlot<void(Word context, Word pixelArray)> MaskPixelArray{73};
// The following marks add toner t (0 black, 1 highlight) and keep the other toner.
inline constexpr tavro::ProcSlot<void(Word context, int32_t toner)> SetToner{75};
// Clips to the rectangle, or (exclude) to outside it.
inline constexpr tavro::ProcSlot<void(Word context, const Rectangle* r, bool exclude)>
    ClipRectangle{.index = 79, .argumentBytes = 24, .parameterCount = 3};
}  // namespace Imager
