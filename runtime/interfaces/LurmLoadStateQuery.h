// LurmLoadStateQuery: programs by module name.
#pragma once

#include "runtime/iface.h"

namespace LurmLoadStateQuery {
inline constexpr tavro::Interface kInterface{"LurmLoadStateQuery", 1};

// A cell of the list of all programs {program, next}, newest first.
struct ProgramListCell {
  ProgramRep* program;
  ProgramListCell* next;
};
// The next program named `name` (a ROPE) after `previous` (NIL: from the newest).
inline constexpr tavro::ProcSlot<ProgramListCell*(Word name, ProgramListCell* previous)>
    ProgramListFromName{0};
}  // namespace LurmLoadStateQuery
