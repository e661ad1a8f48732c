// The debugger hook, leaving the world and formatted output to a file descriptor.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/kernel/process_record.h"

extern "C" {

// There is no debugger to enter: say which signal went uncaught and end the world.
void KR_CallDebugger(Word why) {
  const KR_ProcessRecord* rec = kr_tls_process;
  fflush(nullptr);
  if (rec != nullptr && rec->lastSignal != 0) {
    KR_FPrintF(2, "tavro: uncaught signal %#lx (debugger hook, code %lu)\n",
               static_cast<unsigned long>(rec->lastSignal), static_cast<unsigned long>(why));
  } else {
    KR_FPrintF(2, "tavro: uncaught signal (debugger hook, code %lu)\n",
               static_cast<unsigned long>(why));
  }
  _exit(1);
}

// The exit status is the code's low byte, so -1 ends the world with status 255.
void KR_ExitWorld(Word code) {
  fflush(nullptr);
  _exit(static_cast<int>(code & 0xFF));
}

int KR_FPrintF(int fd, const char* format, ...) {
  if (format == nullptr) return -1;
  // Keep the order of output written through stdio on the same descriptor.
  if (fd == 1) fflush(stdout);
  if (fd == 2) fflush(stderr);
  va_list ap;
  va_start(ap, format);
  const int n = vdprintf(fd, format, ap);
  va_end(ap);
  return n;
}

}  // extern "C"
