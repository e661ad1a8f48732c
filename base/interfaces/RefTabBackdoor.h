// RefTabBackdoor: RefTab lookups and enumerations that take no lock. The caller makes sure
// nobody changes the table meanwhile.
#pragma once

#include "base/interfaces/RefTab.h"

namespace RefTabBackdoor {
inline constexpr tavro::Interface kInterface{"RefTabBackdoor", 2};

inline constexpr tavro::ProcSlot<void(RefTab::FetchResult* out, RefTab::Ref x, Word key)>
    UnmonitoredFetch{.index = 0, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
// Walks the buckets the table had when the walk began, in the order of RefTab.Pairs.
inline constexpr tavro::ProcSlot<bool(RefTab::Ref x, const ProcDescriptor* action)>
    UnmonitoredPairs{1};
}  // namespace RefTabBackdoor
