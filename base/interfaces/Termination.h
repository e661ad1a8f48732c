// Termination: ending the world with a message and an exit status, after the procedures
// clients registered for that moment; in debugging mode a quit raises DebugQuit instead.
#pragma once

#include "base/interfaces/Rope.h"

namespace Termination {
inline constexpr tavro::Interface kInterface{"Termination", 5};

struct DebugQuitArgs {
  ROPE message;
};

// Writes the message (and a newline unless it ends in one) and leaves the world with
// status 0 when flag is TRUE, -1 when it is FALSE. Does not return.
inline constexpr tavro::ProcSlot<void(ROPE message, bool flag)> QuitWorld{0};
inline constexpr tavro::ErrorSlot DebugQuit{1};  // ERROR {message}
// proc(clientData) runs when the world is quit; the newest registration runs first.
inline constexpr tavro::ProcSlot<void(const ProcDescriptor* proc, Word clientData)>
    CallBeforeQuitWorld{2};
inline constexpr tavro::ProcSlot<void()> SetDebuggingMode{3};
inline constexpr tavro::VarSlot<Word> DebuggingMode{4};  // BOOL
}  // namespace Termination
