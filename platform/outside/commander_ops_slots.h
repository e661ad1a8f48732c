// The slots of CommanderOps (exported by the interpreter, loaded after this package) that
// the outside package calls. The interpreter's own header, commander/interfaces/
// CommanderOps.h, states the whole interface; this one goes once that header is on main.
#pragma once

#include "platform/outside/interfaces/CommanderTypes.h"

namespace CommanderOpsSlots {

inline constexpr tavro::Interface kInterface{"CommanderOps", 14};

inline constexpr tavro::ErrorSlot CommandFailed{0};  // ERROR [msg: ROPE]
inline constexpr tavro::ProcSlot<void(CommandResult* out, CommanderHandle cmd, ROPE commandLine)>
    ExecuteCommand{.index = 9, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<CommanderHandle(IO::Stream in, IO::Stream out, IO::Stream err,
                                                 CommanderHandle parent)>
    CreateFromStreams{12};

}  // namespace CommanderOpsSlots
