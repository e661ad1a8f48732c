/*
 * Replaces a file without ever leaving it half written: a fresh, exclusively created file beside
 * the target is filled, synced, closed and renamed over the target, and removed on any failure.
 * ReplaceFile runs these steps in that order.
 */
#include "platform/imager/core/new_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace imager {

int CreateBeside(const std::string& target, std::string* made) {
  static std::atomic<uint64_t> counter{0};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // The name less what the dot and the suffix add, so the new name is never too long.
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, NAME_MAX - 8);
  for (int attempt = 0; attempt < 100; attempt++) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Mixes a shared counter, the process id and the clock's nanoseconds so that concurrent
    // writers rarely draw the same seed.
    uint64_t x = counter.fetch_add(1) ^ uint64_t(::getpid()) << 40 ^ uint64_t(now.tv_nsec) << 8;
    std::string name = folder + "." + base + ".";
    for (int k = 0; k < 6; k++) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      // Each letter is taken from the high bits of the stepped value, one of 62 characters.
      name += kLetters[(x >> 33) % (sizeof kLetters - 1)];
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *made = name;
      return fd;
    }
    // Only a name clash is retried; any other open failure returns at once with errno as open left
    // it.
    if (errno != EEXIST) return -1;
  }
  // After 100 clashes errno reports the clash.
  errno = EEXIST;
  return -1;
}

int WriteAll(int fd, const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      // An interrupted write is retried, and a short write continues from where it stopped.
      if (errno == EINTR) continue;
      return errno;
    }
    p += k, n -= size_t(k);
  }
  return 0;
}

int PutInPlace(int fd, const std::string& made, const std::string& target) {
  int error = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename happens only when sync and close both succeeded, so a partly written file never
  // takes the target's place.
  if (error == 0 && ::rename(made.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(made.c_str());
  return error;
}

int ReplaceFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::string made;
  const int fd = CreateBeside(path, &made);
  if (fd < 0) return errno;
  if (int error = WriteAll(fd, data.data(), data.size()); error != 0) {
    ::close(fd);
    ::unlink(made.c_str());
    return error;
  }
  return PutInPlace(fd, made, path);
}

}  // namespace imager
