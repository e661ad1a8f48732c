// SymTab: monitored chained hash tables keyed by ROPE, compared with or without ASCII letter
// case. The design is RefTab's: the same growth, chain order, enumeration and update rules.
#pragma once

#include "base/interfaces/RefTab.h"
#include "base/interfaces/Rope.h"
#include "base/interfaces/table_procs.h"

namespace SymTab {
inline constexpr tavro::Interface kInterface{"SymTab", 13};

struct Handle;
using Ref = Handle*;
using RefTab::FetchResult;
using RefTab::UpdateAnswer;
using RefTab::UpdateOp;

// A table of `mod` buckets (2 when mod < 3); caseSensitive FALSE folds the 26 letters.
inline constexpr tavro::ProcSlot<Ref(uint32_t mod, bool caseSensitive)> Create{1};
inline constexpr tavro::ProcSlot<int32_t(Ref x)> GetSize{2};
inline constexpr tavro::ProcSlot<void(FetchResult* out, Ref x, ROPE key)> Fetch{
    .index = 3, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
// Looks a TEXT up without making a rope of it.
inline constexpr tavro::ProcSlot<void(FetchResult* out, Ref x, TEXT key)> FetchText{
    .index = 4, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<bool(Ref x, ROPE key, Word val)> Replace{5};
inline constexpr tavro::ProcSlot<bool(Ref x, ROPE key, Word val)> Store{6};
inline constexpr tavro::ProcSlot<bool(Ref x, ROPE key, Word val)> Insert{7};
inline constexpr tavro::ProcSlot<bool(Ref x, ROPE key)> Delete{8};
inline constexpr tavro::ProcSlot<void(Ref x)> Erase{9};
// action(key: ROPE, val) -> quit: BOOL.
inline constexpr tavro::ProcSlot<bool(Ref x, const ProcDescriptor* action)> Pairs{10};
inline constexpr tavro::ProcSlot<void(Ref x, ROPE key, const ProcDescriptor* action)> Update{11};
inline constexpr tavro::ProcSlot<Ref(Ref x)> Copy{12};

inline constexpr tavro::OpaqueTypeString kRepType{"SymTabImplRep", tavro::StampOf("SymTab")};

TAVRO_TABLE_PROCS(SymTab)
}  // namespace SymTab
