// UXProcs: procedure values to and from the host's bare code addresses.
#pragma once

#include "runtime/iface.h"

namespace UXProcs {

inline constexpr tavro::Interface kInterface{"UXProcs", 3};

// NIL gives 0; a top-level procedure's descriptor gives its code address; any other
// descriptor raises RuntimeError.UnnamedError.
inline constexpr tavro::ProcSlot<Word(const ProcDescriptor* p)> FromTavroProc{1};
// 0 gives NIL; otherwise the one descriptor {code, 0} kept for that address.
inline constexpr tavro::ProcSlot<const ProcDescriptor*(Word code)> ToTavroProc{2};

}  // namespace UXProcs
