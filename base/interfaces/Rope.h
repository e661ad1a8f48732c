// Rope: the system's immutable strings. Slot constants and typed calls.
#pragma once

#include "runtime/iface.h"

namespace Rope {
constexpr Word kSlots = 43;
constexpr Word kCat = 1;
constexpr Word kConcat = 2;
constexpr Word kFromChar = 33;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("Rope"), 0);
  return KR_GetTypeIndexS(t.get());
}
inline Word Cat(const InterfaceRecord* r, Word r1, Word r2, Word r3, Word r4, Word r5) {
  return tavro::CallSlot(r, kCat, r1, r2, r3, r4, r5);
}
inline Word Concat(const InterfaceRecord* r, Word base, Word rest) {
  return tavro::CallSlot(r, kConcat, base, rest);
}
inline Word FromChar(const InterfaceRecord* r, Word c) {
  return tavro::CallSlot(r, kFromChar, c);
}
}  // namespace Rope

// The slots the boot modules call, as slot constants.
namespace Rope {
// CHAR travels in a word.
inline constexpr tavro::ProcSlot<uint8_t(Word base, int32_t index)> Fetch{5};
inline constexpr tavro::ProcSlot<int32_t(Word r)> Length{10};
// action(c) -> BOOL, TRUE to stop the walk; TRUE when an action stopped it.
inline constexpr tavro::ProcSlot<bool(Word base, int32_t start, int32_t len,
                                      const ProcDescriptor* action)>
    Map{22};
}  // namespace Rope
