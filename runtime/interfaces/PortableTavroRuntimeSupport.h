// PortableTavroRuntimeSupport: the runtime-support entry points as interface slots. Only
// the six slots below are filled in this system; the others stay unbound.
#pragma once

#include "runtime/iface.h"

namespace PortableTavroRuntimeSupport {
inline constexpr tavro::Interface kInterface{"PortableTavroRuntimeSupport", 77};

inline constexpr tavro::ProcSlot<void()> PopHandler{38};
inline constexpr tavro::ProcSlot<void(SignalId s, void* results, void* args)> RaiseSignal{39};
inline constexpr tavro::ProcSlot<void(SignalId s, void* args)> RaiseError{40};
// The two faults are declared with a one-word result, which never comes back.
inline constexpr tavro::ProcSlot<Word()> RaiseBoundsFault{48};
inline constexpr tavro::ProcSlot<Word()> RaiseArithmeticFault{49};
inline constexpr tavro::ProcSlot<void()> RaiseAbstractionFault{50};
}  // namespace PortableTavroRuntimeSupport
