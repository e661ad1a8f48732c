// The fixed names and texts of file failures: an ImagerSys.FileError carries the name as
// its code and "<file>: <text>" as its explanation, the same on every host and locale.
#pragma once

namespace imager {

struct FileFailure {
  const char* code;  // the ATOM's name
  const char* text;
};

// The failure an errno value stands for; every value not listed is an "IOError".
FileFailure FileFailureOf(int error);

}  // namespace imager
