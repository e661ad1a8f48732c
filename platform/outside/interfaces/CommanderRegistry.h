// CommanderRegistry: pattern enumeration of the command registry and the per-handle
// property hook the interpreter consults first. Slot 0 is not exported.
#pragma once

#include "platform/outside/interfaces/CommanderTypes.h"

namespace CommanderRegistry {

inline constexpr tavro::Interface kInterface{"CommanderRegistry", 3};

// Calls action (name, data) -> BOOL for every registered name that matches pattern ("*"
// matches any run of characters, ASCII letter case ignored) until it answers TRUE.
inline constexpr tavro::ProcSlot<void(EnumerateResult* out, ROPE pattern,
                                      const ProcDescriptor* action)>
    Enumerate{.index = 1, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
// The value this hook supplies for key on cmd's behalf, or NIL. It answers only the ROPE
// key "DebugUNCAUGHT" (compared by its characters): the ROPE value of the property of
// that name (an ATOM key) in cmd's property list or the process properties, else the
// environment variable DebugUNCAUGHT, else "n" when cmd's input is not a terminal (so a
// script never answers the uncaught-error dialogue with its own lines), else NIL.
inline constexpr tavro::ProcSlot<Word(CommanderHandle cmd, Word key)> HandleProperty{2};

}  // namespace CommanderRegistry
