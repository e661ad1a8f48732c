// ImagerColor: colours. Only the slots in use; 32 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerColor {
inline constexpr tavro::Interface kInterface{"ImagerColor", 32};

// A colour from red, green and blue, each 0.0 to 1.0 (clamped).
inline constexpr tavro::ProcSlot<Word(float r, float g, float b)> ColorFromRGB{13};
}  // namespace ImagerColor
