// CommanderBackdoor: the interpreter's private operations, for the basic commands and the
// world host. Slot 0 is exported by nobody.
#pragma once

#include "commander/interfaces/CommanderOps.h"

namespace CommanderBackdoor {

inline constexpr tavro::Interface kInterface{"CommanderBackdoor", 5};

// The handle's private record, an opaque type of this interface.
inline constexpr tavro::OpaqueTypeString kPrivateDataRepType{
    "PrivateDataRep", tavro::StampOf("CommanderBackdoor")};

// The handle's tool data, NIL for a handle made without it.
inline constexpr tavro::ProcSlot<CommandToolData(CommanderHandle cmd)> GetCommandToolData{1};
// The root of the handle's tree of commanders.
inline constexpr tavro::ProcSlot<CommanderHandle(CommanderHandle cmd)> AdamOrEve{2};
// Aborts the process running the handle's commander, if any.
inline constexpr tavro::ProcSlot<void(CommanderHandle cmd)> AbortCommander{3};
// Records the process running the handle's commander ({0, 0}: none). The two-word
// ProcessId travels by address.
inline constexpr tavro::ProcSlot<void(CommanderHandle cmd, const ProcessId* process)> SetProcess{
    .index = 4, .argumentBytes = 12, .parameterCount = 2};

}  // namespace CommanderBackdoor
