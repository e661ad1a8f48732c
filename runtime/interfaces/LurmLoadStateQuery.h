// LurmLoadStateQuery: programs by module name.
#pragma once

#include "runtime/iface.h"

namespace LurmLoadStateQuery {
constexpr Word kSlots = 1;
constexpr Word kProgramListFromName = 0;
constexpr Word kPackedProgramListFromName = 0x04080002;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("LurmLoadStateQuery"), 0);
  return KR_GetTypeIndexS(t.get());
}
// A cell of the list of all programs {program, next}, newest first.
struct ProgramListCell {
  ProgramRep* program;
  ProgramListCell* next;
};
// The next program named `name` (a ROPE) after `previous` (NIL: from the newest).
inline ProgramListCell* ProgramListFromName(const InterfaceRecord* r, Word name,
                                            ProgramListCell* previous) {
  return tavro::As<ProgramListCell*>(tavro::CallSlot(r, kProgramListFromName, name, previous));
}
}  // namespace LurmLoadStateQuery
