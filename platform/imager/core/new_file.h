// Files that replace a user's file: the new contents go to a new file beside it, which takes
// the old one's place by a rename only when it is whole, so a failure, an abort or a crash
// leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imager {

// Makes a new file beside `target`, named "." + its name + "." + six letters and created
// exclusively, so two writers of one target never share a file; its mode is that of any new
// file (0666 less the umask). The descriptor, or -1 with errno.
int CreateBeside(const std::string& target, std::string* made);

// Writes all of data to fd; 0 or the errno of the failure.
int WriteAll(int fd, const void* data, size_t n);

// Puts the written file `made` (descriptor fd, closed here) in the place of `target`: synced
// to the disk first, so that after a crash the target is the old file or the new one, never
// a part. On failure `made` is removed and the target left alone. 0 or the errno.
int PutInPlace(int fd, const std::string& made, const std::string& target);

// Replaces the file at path by data through a new file beside it. 0 or the errno.
int ReplaceFile(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace imager
