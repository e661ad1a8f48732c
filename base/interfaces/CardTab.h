// CardTab: monitored hash tables keyed by 32-bit cardinals. Only the slots callers in the
// tree use so far.
#pragma once

#include "runtime/iface.h"

namespace CardTab {
inline constexpr tavro::Interface kInterface{"CardTab", 12};

// Result of a lookup: {found, val}, written through a result address passed first.
struct FetchResult {
  Word found;
  Word val;
};
inline constexpr tavro::ProcSlot<Word(Word mod)> Create{1};
inline constexpr tavro::ProcSlot<void(FetchResult* out, Word x, Word key)> Fetch{
    .index = 3, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<Word(Word x, Word key, Word val)> Store{5};
}  // namespace CardTab
