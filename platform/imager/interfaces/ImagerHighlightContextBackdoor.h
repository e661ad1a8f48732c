// ImagerHighlightContextBackdoor: the colour mapping table of a highlight context. 1 slot.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerHighlightContextBackdoor {
inline constexpr tavro::Interface kInterface{"ImagerHighlightContextBackdoor", 1};

// Maps colours through the table of the record (ImagerTypes.h), or by nearest colour when
// NIL.
inline constexpr tavro::ProcSlot<void(Word context, const ImagerTableRecord* table)>
    SetColorLookupTable{0};
}  // namespace ImagerHighlightContextBackdoor
