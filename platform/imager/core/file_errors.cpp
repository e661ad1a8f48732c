/*
 * Maps an errno value to a fixed pair of failure name and text, chosen by the errno value alone.
 */
#include "platform/imager/core/file_errors.h"

#include <cerrno>

namespace imager {

FileFailure FileFailureOf(int error) {
  switch (error) {
    case ENOENT: return {"NotFound", "no such file"};
    case ENOTDIR: return {"NotFound", "a folder on the path is not a folder"};
    case EACCES:
    case EPERM: return {"AccessDenied", "permission denied"};
    case EISDIR: return {"IsFolder", "is a folder, not a file"};
    case ENOSPC:
    case EDQUOT: return {"DiskFull", "no space left on the device"};
    case EROFS: return {"ReadOnly", "the file system is read-only"};
    case ENAMETOOLONG: return {"BadName", "the name is too long"};
    case EINVAL: return {"BadName", "the name is not a file name"};
    case EMFILE:
    case ENFILE: return {"TooManyFiles", "too many files are open"};
    case EFBIG: return {"TooLarge", "the file is too large"};
    // Any errno not matched above, zero included, falls here as a generic input or output failure.
    default: return {"IOError", "input or output failed"};
  }
}

}  // namespace imager
