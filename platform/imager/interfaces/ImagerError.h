// ImagerError: names of the imager's error codes. Only the slot in use; 3 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerError {
inline constexpr tavro::Interface kInterface{"ImagerError", 3};

// The ATOM naming an Imager.ErrorCode ("bounds", "unimplemented", ...; "unknown" for any
// other value).
inline constexpr tavro::ProcSlot<ATOM(Word code)> AtomFromErrorCode{2};
}  // namespace ImagerError
