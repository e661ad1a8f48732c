// RefTabBackdoor: RefTab operations that take no lock.
#pragma once

#include "base/interfaces/RefTab.h"

namespace RefTabBackdoor {
inline constexpr tavro::Interface kInterface{"RefTabBackdoor", 2};

inline constexpr tavro::ProcSlot<void(RefTab::FetchResult* out, Word x, Word key)>
    UnmonitoredFetch{.index = 0, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<Word(Word x, const ProcDescriptor* action)> UnmonitoredPairs{1};
}  // namespace RefTabBackdoor
