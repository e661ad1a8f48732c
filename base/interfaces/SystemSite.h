// SystemSite: three ropes describing the site the world runs at, with built-in defaults a
// client may replace.
#pragma once

#include "base/interfaces/Rope.h"

namespace SystemSite {
inline constexpr tavro::Interface kInterface{"SystemSite", 2};

struct SiteInfo {
  ROPE siteCode, laboratory, organization;
};

inline constexpr tavro::ProcSlot<void(SiteInfo* out)> Get{
    .index = 0, .resultBytes = 12, .argumentBytes = 0, .parameterCount = 0};
inline constexpr tavro::ProcSlot<void(const SiteInfo* info)> Set{
    .index = 1, .resultBytes = 0, .argumentBytes = 12, .parameterCount = 1};
}  // namespace SystemSite
