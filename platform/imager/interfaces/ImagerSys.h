// ImagerSys: files for the imager and its clients. Only the slots in use; 15 in all.
#pragma once

#include "platform/imager/interfaces/ImagerTypes.h"

namespace ImagerSys {
inline constexpr tavro::Interface kInterface{"ImagerSys", 15};

// ERROR [code ATOM, explanation ROPE]: a file could not be opened, read or written. The
// explanation is the file name, ": " and a fixed text for the kind of failure.
inline constexpr tavro::ErrorSlot FileError{0};
struct FileErrorArgs {
  ATOM code;
  ROPE explanation;
};
// An input stream reading the file name (an IO.Stream); raises FileError when the file
// cannot be opened for reading.
inline constexpr tavro::ProcSlot<Word(ROPE name)> OpenInputFile{9};
// What ImagerSys knows of a stream it opened: a FileInfo record, or NIL for another stream.
inline constexpr tavro::ProcSlot<Word(Word stream)> FileInfoOf{12};
// {full name ROPE, length in bytes INT}.
struct FileInfo {
  ROPE fullName;
  Word length;
};
}  // namespace ImagerSys
