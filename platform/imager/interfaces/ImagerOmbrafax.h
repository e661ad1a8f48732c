// ImagerOmbrafax: writing Ombrafax masters (docs/ombrafax-master.md). Only the slots in
// use; 10 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerOmbrafax {
inline constexpr tavro::Interface kInterface{"ImagerOmbrafax", 10};

// A writer creating the file name (options must be 0). A file that cannot be created
// raises ImagerSys.FileError.
inline constexpr tavro::ProcSlot<Word(ROPE name, Word options)> Open{1};
// Calls action (page context) and writes the page it drew; scale must be 1.0. A failed
// write raises ImagerSys.FileError once; the writer then writes nothing more.
inline constexpr tavro::ProcSlot<void(Word writer, const ProcDescriptor* action, float scale)>
    DoPage{7};
// Ends the master and closes the file; a second close does nothing.
inline constexpr tavro::ProcSlot<void(Word writer)> Close{8};
}  // namespace ImagerOmbrafax
