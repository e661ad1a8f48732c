// Commander: the command registry. Names are looked up without regard to the case of ASCII
// letters; a name keeps the spelling of its latest registration. Registering a name again
// replaces its registration; a NIL proc removes the name. Every operation holds the
// registry's lock only while it touches the table, never while an action runs.
#pragma once

#include "platform/outside/interfaces/CommanderTypes.h"

namespace Commander {

inline constexpr tavro::Interface kInterface{"Commander", 3};

// The referent type of the CommandProcData records the registry makes.
inline constexpr tavro::UnitTypeString kProcDataType = kInterface.Type(1);

inline constexpr tavro::ProcSlot<void(ROPE name, CommandProc proc, ROPE doc, Word clientData,
                                      bool interpreted)>
    Register{0};
// Calls action (name, data) -> BOOL for every registered command until it answers TRUE.
inline constexpr tavro::ProcSlot<void(EnumerateResult* out, const ProcDescriptor* action)>
    Enumerate{.index = 1, .resultBytes = 8, .argumentBytes = 4, .parameterCount = 1};
// The registration of name, or NIL.
inline constexpr tavro::ProcSlot<CommandProcData(ROPE name)> Lookup{2};

}  // namespace Commander
