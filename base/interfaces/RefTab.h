// RefTab: monitored chained hash tables keyed by REF. Keys match by identity, or else by
// the client's equality procedure; they hash by the client's hash procedure, or else by
// their address. The table grows through a fixed list of primes and may be enumerated
// while other processes (and the enumeration's own action) keep using it.
#pragma once

#include "base/interfaces/table_procs.h"
#include "runtime/iface.h"

namespace RefTab {
inline constexpr tavro::Interface kInterface{"RefTab", 16};

// A table handle: the table's monitor lock followed by its representation.
struct Handle;
using Ref = Handle*;

// A lookup's two-word answer: {found: BOOL, val}.
struct FetchResult {
  Word found;
  Word val;
};
// What an UpdateAction answers: [op, val], op first.
enum UpdateOp : Word { kNone = 0, kStore = 1, kDelete = 2 };
struct UpdateAnswer {
  Word op;
  Word val;
};
// Client procedures (procedure values):
//   EqualProc(key1, key2) -> BOOL; HashProc(key) -> cardinal;
//   EachPairAction(key, val) -> quit: BOOL;
//   UpdateAction(answer*, found: BOOL, val), answer written through the address passed first.

// A table of `mod` buckets (2 when mod < 3); more than 67,108,862 raises BoundsFault.
inline constexpr tavro::ProcSlot<Ref(uint32_t mod, const ProcDescriptor* equal,
                                     const ProcDescriptor* hash)>
    Create{1};
inline constexpr tavro::ProcSlot<int32_t(Ref x)> GetSize{2};
// {TRUE, val} of the matching pair, else {FALSE, NIL}.
inline constexpr tavro::ProcSlot<void(FetchResult* out, Ref x, Word key)> Fetch{
    .index = 3, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
// Changes a present pair's value; TRUE when the key was present. Adds nothing.
inline constexpr tavro::ProcSlot<bool(Ref x, Word key, Word val)> Replace{4};
// Sets the value, adding the pair when absent; TRUE when a pair was added.
inline constexpr tavro::ProcSlot<bool(Ref x, Word key, Word val)> Store{5};
// Adds the pair only when the key is absent; TRUE when a pair was added.
inline constexpr tavro::ProcSlot<bool(Ref x, Word key, Word val)> Insert{6};
inline constexpr tavro::ProcSlot<bool(Ref x, Word key)> Delete{7};
inline constexpr tavro::ProcSlot<void(Ref x)> Erase{8};
// Calls action(key, val) for every pair, highest bucket first, each chain newest first;
// TRUE as soon as an action answers TRUE.
inline constexpr tavro::ProcSlot<bool(Ref x, const ProcDescriptor* action)> Pairs{9};
// Calls action(found, val) under the table's lock and applies its answer.
inline constexpr tavro::ProcSlot<void(Ref x, Word key, const ProcDescriptor* action)> Update{10};
inline constexpr tavro::ProcSlot<Ref(Ref x)> Copy{11};
// Equality and hash procedures for rope keys, with and without letter case.
inline constexpr tavro::ProcSlot<bool(Word key1, Word key2)> EqualRope{12};
inline constexpr tavro::ProcSlot<uint32_t(Word key)> HashRope{13};
inline constexpr tavro::ProcSlot<bool(Word key1, Word key2)> EqualRopeCaseless{14};
inline constexpr tavro::ProcSlot<uint32_t(Word key)> HashRopeCaseless{15};

// The representation type the handle points to, named for KR_ExportType.
inline constexpr tavro::OpaqueTypeString kRepType{"RefTabImplRep", tavro::StampOf("RefTab")};

TAVRO_TABLE_PROCS(RefTab)
}  // namespace RefTab
