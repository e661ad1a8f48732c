// CardTabBackdoor: CardTab operations that take no lock.
#pragma once

#include "base/interfaces/CardTab.h"

namespace CardTabBackdoor {
inline constexpr tavro::Interface kInterface{"CardTabBackdoor", 2};

inline constexpr tavro::ProcSlot<void(CardTab::FetchResult* out, Word x, Word key)>
    UnmonitoredFetch{.index = 0, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
}  // namespace CardTabBackdoor
