// RefTabBackdoor: RefTab operations that take no lock.
#pragma once

#include "base/interfaces/RefTab.h"

namespace RefTabBackdoor {
constexpr Word kSlots = 2;
constexpr Word kUnmonitoredFetch = 0;
constexpr Word kUnmonitoredPairs = 1;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("RefTabBackdoor"), 0);
  return KR_GetTypeIndexS(t.get());
}
inline RefTab::FetchResult UnmonitoredFetch(const InterfaceRecord* r, Word x, Word key) {
  RefTab::FetchResult res{0, 0};
  tavro::CallSlot(r, kUnmonitoredFetch, &res, x, key);
  return res;
}
inline Word UnmonitoredPairs(const InterfaceRecord* r, Word x, const ProcDescriptor* action) {
  return tavro::CallSlot(r, kUnmonitoredPairs, x, action);
}
}  // namespace RefTabBackdoor
