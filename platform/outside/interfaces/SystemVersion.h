// SystemVersion: the release numbers of the system.
#pragma once

#include "runtime/iface.h"

namespace SystemVersion {

inline constexpr tavro::Interface kInterface{"SystemVersion", 6};

struct ReleaseRec {
  Word major;
  Word minor;
  Word patch;
};
inline constexpr tavro::VarSlot<ReleaseRec> Release{5};

}  // namespace SystemVersion
