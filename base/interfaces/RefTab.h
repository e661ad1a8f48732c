// RefTab: monitored hash tables keyed by REF. Slot constants and typed calls.
#pragma once

#include "runtime/iface.h"

namespace RefTab {
constexpr Word kSlots = 16;
constexpr Word kCreate = 1;
constexpr Word kFetch = 3;
constexpr Word kStore = 5;
constexpr Word kInsert = 6;
constexpr Word kErase = 8;
constexpr Word kPairs = 9;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("RefTab"), 0);
  return KR_GetTypeIndexS(t.get());
}
// Result of a lookup: {found, val}.
struct FetchResult {
  Word found;
  Word val;
};
// equal(key1, key2) -> BOOL and hash(key) -> cardinal are procedure values (or NIL).
inline Word Create(const InterfaceRecord* r, Word mod, const ProcDescriptor* equal,
                   const ProcDescriptor* hash) {
  return tavro::CallSlot(r, kCreate, mod, equal, hash);
}
inline FetchResult Fetch(const InterfaceRecord* r, Word x, Word key) {
  FetchResult res{0, 0};
  tavro::CallSlot(r, kFetch, &res, x, key);
  return res;
}
inline Word Store(const InterfaceRecord* r, Word x, Word key, Word val) {
  return tavro::CallSlot(r, kStore, x, key, val);
}
inline Word Insert(const InterfaceRecord* r, Word x, Word key, Word val) {
  return tavro::CallSlot(r, kInsert, x, key, val);
}
inline void Erase(const InterfaceRecord* r, Word x) { tavro::CallSlot(r, kErase, x); }
// action(key, val) -> quit: BOOL.
inline Word Pairs(const InterfaceRecord* r, Word x, const ProcDescriptor* action) {
  return tavro::CallSlot(r, kPairs, x, action);
}
}  // namespace RefTab
