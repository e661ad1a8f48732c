// RefTab: monitored hash tables keyed by REF. Only the slots callers in the tree use so
// far.
#pragma once

#include "runtime/iface.h"

namespace RefTab {
inline constexpr tavro::Interface kInterface{"RefTab", 16};

// Result of a lookup: {found, val}, written through a result address passed first.
struct FetchResult {
  Word found;
  Word val;
};
// equal(key1, key2) -> BOOL and hash(key) -> cardinal are procedure values (or NIL).
inline constexpr tavro::ProcSlot<Word(Word mod, const ProcDescriptor* equal,
                                      const ProcDescriptor* hash)>
    Create{1};
inline constexpr tavro::ProcSlot<void(FetchResult* out, Word x, Word key)> Fetch{
    .index = 3, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<Word(Word x, Word key, Word val)> Store{5};
inline constexpr tavro::ProcSlot<Word(Word x, Word key, Word val)> Insert{6};
inline constexpr tavro::ProcSlot<void(Word x)> Erase{8};
// action(key, val) -> quit: BOOL.
inline constexpr tavro::ProcSlot<Word(Word x, const ProcDescriptor* action)> Pairs{9};
}  // namespace RefTab
