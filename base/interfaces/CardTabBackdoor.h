// CardTabBackdoor: CardTab operations that take no lock.
#pragma once

#include "base/interfaces/CardTab.h"

namespace CardTabBackdoor {
constexpr Word kSlots = 2;
constexpr Word kUnmonitoredFetch = 0;
inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("CardTabBackdoor"), 0);
  return KR_GetTypeIndexS(t.get());
}
inline CardTab::FetchResult UnmonitoredFetch(const InterfaceRecord* r, Word x, Word key) {
  CardTab::FetchResult res{0, 0};
  tavro::CallSlot(r, kUnmonitoredFetch, &res, x, key);
  return res;
}
}  // namespace CardTabBackdoor
