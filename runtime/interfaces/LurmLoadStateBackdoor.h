// LurmLoadStateBackdoor: load-state inspection without the tables' locks.
#pragma once

#include "runtime/iface.h"

namespace LurmLoadStateBackdoor {
inline constexpr tavro::Interface kInterface{"LurmLoadStateBackdoor", 3};

struct FindResult {
  Word found;
  Word index;
};

inline constexpr tavro::ProcSlot<void(ConfigRep* c, const ProcDescriptor* proc)>
    UnmonitoredEnumerateInterfaces{0};
inline constexpr tavro::ProcSlot<TypeString(KR_TypeIndex t)> UnmonitoredTypeStringFromType{1};
// Looks a type string up without registering it; {FALSE, 0} when it is not known.
inline constexpr tavro::ProcSlot<void(FindResult* out, TypeString s)>
    UnmonitoredFindTypeFromTypeString{
        .index = 2, .resultBytes = 8, .argumentBytes = 4, .parameterCount = 1};
}  // namespace LurmLoadStateBackdoor
