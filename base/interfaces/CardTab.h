// CardTab: monitored chained hash tables keyed by machine words (a key is its own hash).
// The design is RefTab's: the same growth, chain order, enumeration and update rules.
#pragma once

#include "base/interfaces/RefTab.h"
#include "base/interfaces/table_procs.h"

namespace CardTab {
inline constexpr tavro::Interface kInterface{"CardTab", 12};

struct Handle;
using Ref = Handle*;
using RefTab::FetchResult;
using RefTab::UpdateAnswer;
using RefTab::UpdateOp;

// A table of `mod` buckets (2 when mod < 3); more than 67,108,862 raises BoundsFault.
inline constexpr tavro::ProcSlot<Ref(uint32_t mod)> Create{1};
inline constexpr tavro::ProcSlot<int32_t(Ref x)> GetSize{2};
inline constexpr tavro::ProcSlot<void(FetchResult* out, Ref x, Word key)> Fetch{
    .index = 3, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<bool(Ref x, Word key, Word val)> Replace{4};
inline constexpr tavro::ProcSlot<bool(Ref x, Word key, Word val)> Store{5};
inline constexpr tavro::ProcSlot<bool(Ref x, Word key, Word val)> Insert{6};
inline constexpr tavro::ProcSlot<bool(Ref x, Word key)> Delete{7};
inline constexpr tavro::ProcSlot<void(Ref x)> Erase{8};
inline constexpr tavro::ProcSlot<bool(Ref x, const ProcDescriptor* action)> Pairs{9};
inline constexpr tavro::ProcSlot<void(Ref x, Word key, const ProcDescriptor* action)> Update{10};
inline constexpr tavro::ProcSlot<Ref(Ref x)> Copy{11};

inline constexpr tavro::OpaqueTypeString kRepType{"CardTabImplRep", tavro::StampOf("CardTab")};

TAVRO_TABLE_PROCS(CardTab)
}  // namespace CardTab
