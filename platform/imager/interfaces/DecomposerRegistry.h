// DecomposerRegistry: the decomposers that turn page-description files into pages. Only
// the slots in use; 12 in all. Records in ImagerTypes.h.
#pragma once

#include "base/interfaces/List.h"
#include "platform/imager/interfaces/ImagerTypes.h"

namespace DecomposerRegistry {
inline constexpr tavro::Interface kInterface{"DecomposerRegistry", 12};

// The referent type of decomposer attributes, the values of an input's attribute table.
inline constexpr tavro::UnitTypeString kAttributeType = kInterface.Type(1);

// Adds a decomposer at the end of the list, or puts it in the place of the one registered
// under the same name.
inline constexpr tavro::ProcSlot<void(Decomposer d)> Register{0};
// The registered decomposers in order (a new list each call).
inline constexpr tavro::ProcSlot<LIST()> Decomposers{3};
}  // namespace DecomposerRegistry
