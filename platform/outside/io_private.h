// IOPrivate: what the other modules of the outside package need of the streams beyond IO.
// The package does not declare the name, so nothing outside it can bind to it.
#pragma once

#include "platform/outside/interfaces/IO.h"

namespace IOPrivate {

inline constexpr tavro::Interface kInterface{"IOPrivate", 2};

enum Mode : Word { kRead = 0, kWrite = 1, kAppend = 2 };
// A stream on the file at path (read, truncated and written, or appended to; made when it
// does not exist), or NIL with the host's error number in *error.
inline constexpr tavro::ProcSlot<IO::Stream(ROPE path, Word mode, int32_t* error)> OpenFile{0};
// Whether s reads from or writes to a terminal (FALSE for NIL and for what is no stream).
inline constexpr tavro::ProcSlot<bool(IO::Stream s)> IsTerminal{1};

}  // namespace IOPrivate
