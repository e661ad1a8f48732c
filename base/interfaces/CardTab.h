// CardTab: monitored hash tables keyed by 32-bit cardinals.
#pragma once

#include "runtime/iface.h"

namespace CardTab {
constexpr Word kSlots = 12;
constexpr Word kCreate = 1;
constexpr Word kFetch = 3;
constexpr Word kStore = 5;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("CardTab"), 0);
  return KR_GetTypeIndexS(t.get());
}
struct FetchResult {
  Word found;
  Word val;
};
inline Word Create(const InterfaceRecord* r, Word mod) {
  return tavro::CallSlot(r, kCreate, mod);
}
inline FetchResult Fetch(const InterfaceRecord* r, Word x, Word key) {
  FetchResult res{0, 0};
  tavro::CallSlot(r, kFetch, &res, x, key);
  return res;
}
inline Word Store(const InterfaceRecord* r, Word x, Word key, Word val) {
  return tavro::CallSlot(r, kStore, x, key, val);
}
}  // namespace CardTab
