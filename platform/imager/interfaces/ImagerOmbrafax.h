// ImagerOmbrafax: writing Ombrafax masters (docs/ombrafax-master.md). Only the slots in
// use; 10 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerOmbrafax {
inline constexpr tavro::Interface kInterface{"ImagerOmbrafax", 10};

// A writer of a master named name (options must be 0). The master is written to a new file
// beside the file name, which takes its place only when the master is closed whole; a device
// or a pipe is written to directly. A name that cannot be written raises ImagerSys.FileError.
inline constexpr tavro::ProcSlot<Word(ROPE name, Word options)> Open{1};
// Whether a master opened on name would replace the file other: the same file however either
// is spelled, or, where other names no file, the same name.
inline constexpr tavro::ProcSlot<bool(ROPE name, ROPE other)> Replaces{2};
// Calls action (page context) and writes the page it drew; scale must be 1.0. A failed
// write raises ImagerSys.FileError once; the writer then writes nothing more.
inline constexpr tavro::ProcSlot<void(Word writer, const ProcDescriptor* action, float scale)>
    DoPage{7};
// Ends the master and puts it in its file's place. A failure, this one's or an earlier
// page's, leaves the file as it was; this one raises ImagerSys.FileError. A second close
// does nothing.
inline constexpr tavro::ProcSlot<void(Word writer)> Close{8};
// Ends the writer without putting the master in place: the file named stays as it was.
// Never raises ImagerSys.FileError; after a close it does nothing.
inline constexpr tavro::ProcSlot<void(Word writer)> Discard{9};
}  // namespace ImagerOmbrafax
