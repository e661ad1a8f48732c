// RopeList: lists of ROPEs.
#pragma once

#include "base/interfaces/List.h"

namespace RopeList {

inline constexpr tavro::Interface kInterface{"RopeList", 15};

// A new list of the same elements in reverse order.
inline constexpr tavro::ProcSlot<LIST(LIST list)> Reversed{6};
// The elements in the order of compare (r1, r2) -> Comparison; the list's cells are reused.
inline constexpr tavro::ProcSlot<LIST(LIST list, const ProcDescriptor* compare)> SortList{12};
// Holds the comparison the listing commands sort with: ASCII letter case ignored, ties
// broken with case.
inline constexpr tavro::VarSlot<const ProcDescriptor*> CompareProc{14};

}  // namespace RopeList
