// CardTabBackdoor: a CardTab lookup that takes no lock.
#pragma once

#include "base/interfaces/CardTab.h"

namespace CardTabBackdoor {
inline constexpr tavro::Interface kInterface{"CardTabBackdoor", 2};

inline constexpr tavro::ProcSlot<void(CardTab::FetchResult* out, CardTab::Ref x, Word key)>
    UnmonitoredFetch{.index = 0, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
}  // namespace CardTabBackdoor
