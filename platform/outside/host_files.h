// Host files opened and read in steps that an abort can end, shared by the streams of IOImpl
// and the input files of ImagerSysImpl. A wait (for input, for the writer or the reader of a
// named pipe) polls a tenth of a second at a time, and every read calls the caller's abort
// check first, so neither a source that never ends nor one that never speaks holds a process
// past its abort. The check is the caller's (it raises ABORTED when an abort is pending for
// the calling process), since each package reaches the process interface its own way.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/kernel/kernel.h"

namespace outside {

inline constexpr int kWaitStepMs = 100;

// Waits until fd has input, its end or an error (the next read tells which), calling check
// between steps. Input already there is taken at once; a process that has to wait first
// clears its dead state (KR_ClearDeadState), as the kernel's own waits do.
template <typename Check>
void AwaitInput(int fd, Check&& check) {
  auto ready = [fd](int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    return r > 0 || (r < 0 && errno != EINTR);
  };
  if (ready(0)) return;
  KR_ClearDeadState();
  while (!ready(kWaitStepMs)) check();
}

// One read of at most n bytes after an abort check: the count read (0 at the end), or -errno.
// `waits` says that fd may have no input yet (anything but a regular file); such a read
// first waits for input in steps. A named pipe opened by OpenInSteps never blocks a read.
template <typename Check>
ssize_t ReadInSteps(int fd, bool waits, void* buf, size_t n, Check&& check) {
  for (;;) {
    check();
    if (waits) AwaitInput(fd, check);
    ssize_t k = read(fd, buf, n);
    if (k >= 0) return k;
    if (errno != EINTR && errno != EAGAIN) return -errno;
  }
}

// open(path, flags, perm) without the waits of a named pipe: the descriptor, or -errno.
// Opening a pipe to read returns at once (its reads wait for a writer, in ReadInSteps:
// without one ever having opened the pipe, poll reports nothing, so the wait goes on until a
// writer comes and writes or leaves). Opening one to write waits for a reader in steps,
// calling check between them, and then writes block as usual. Everything else is opened for
// blocking reads and writes.
template <typename Check>
int OpenInSteps(const char* path, int flags, mode_t perm, Check&& check) {
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  for (;;) {
    int fd = open(path, flags | O_NONBLOCK, perm);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || !reading) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
      }
      return fd;
    }
    const int error = errno;
    struct stat st;
    if (error == EINTR) continue;
    // ENXIO: a pipe to write that has no reader yet (and other things that are no pipe).
    if (error != ENXIO || reading || stat(path, &st) != 0 || !S_ISFIFO(st.st_mode))
      return -error;
    check();
    KR_ClearDeadState();
    poll(nullptr, 0, kWaitStepMs);
  }
}

}  // namespace outside
