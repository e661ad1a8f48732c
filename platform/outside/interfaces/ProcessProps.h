// ProcessProps: properties of the running process, an association list of DottedPairs
// (keys compared by identity) that callers put in force for the length of a call.
#pragma once

#include "base/interfaces/List.h"

namespace ProcessProps {

inline constexpr tavro::Interface kInterface{"ProcessProps", 6};

// Runs proc () with the pairs in force in front of the process's current properties. The
// list in force is a copy of the pairs' cells followed by the current list itself, so a pair
// appended at its end (List.PutAssoc) is seen by the outer levels too. The previous list is
// in force again when proc returns or is unwound.
inline constexpr tavro::ProcSlot<void(LIST pairs, const ProcDescriptor* proc)> WithProperties{0};
// The list in force (NIL outside every WithProperties).
inline constexpr tavro::ProcSlot<LIST()> PropertyList{2};
// The value of the first pair whose key is key, or NIL.
inline constexpr tavro::ProcSlot<Word(Word key)> GetProperty{3};

}  // namespace ProcessProps
