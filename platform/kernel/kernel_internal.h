// Helpers shared by the kernel's sources: futex calls, the monotonic clock and deadlines.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/kernel/kernel.h"

namespace tavro::kernel {

// The 32-bit futex word kept in the low half of a kernel word (this host is little-endian).
inline uint32_t* LowHalf(Word* w) { return reinterpret_cast<uint32_t*>(w); }

inline uint32_t Load32(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }

// Waits while *addr == expected, until woken or the absolute CLOCK_MONOTONIC deadline
// (NIL: none). Returns 0 when woken (or the value differed), else the errno value
// (ETIMEDOUT, EINTR, EAGAIN).
inline int FutexWait(const void* addr, uint32_t expected, const timespec* deadline) {
  long r = syscall(SYS_futex, addr, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
  return r == 0 ? 0 : errno;
}

inline void FutexWake(const void* addr, int count) {
  syscall(SYS_futex, addr, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr, 0);
}
inline void FutexWakeAll(const void* addr) { FutexWake(addr, INT_MAX); }

inline timespec MonotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

// The absolute deadline `ms` milliseconds from now (no overflow for any Word value).
inline timespec DeadlineAfter(Word ms) {
  timespec t = MonotonicNow();
  Word secs = ms / 1000;
  const Word kMaxSecs = Word(1) << 50;  // far beyond any real wait; keeps time_t in range
  if (secs > kMaxSecs) secs = kMaxSecs;
  t.tv_sec += static_cast<time_t>(secs);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    t.tv_sec += 1;
  }
  return t;
}

// Ends the wait of a process blocked on `cond` in KR_WaitCV (monitor.cpp).
void WakeConditionForAbort(Condition* cond);

// The vector registers KR_ClearDeadState clears (dead_state.cpp): xmm0-15; ymm0-15 (AVX);
// zmm0-31 (AVX-512), zmm16-31 by their 128-bit EVEX forms, which clear a whole register
// without a 512-bit operation (AVX-512 VL), or by their 512-bit forms. The widest the host
// has is chosen at load; tests choose the others in turn.
enum class VectorClearing : uint8_t { kXmm, kYmm, kZmmByEvex128, kZmm };
VectorClearing HostVectorClearing();
VectorClearing UseVectorClearing(VectorClearing clearing);  // the one before

// Keeps the collector from scanning the process table (process.cpp).
void ExcludeProcessTableFromRoots();

// Sets up the collector; idempotent (collector.cpp).
void EnsureCollector();

// Holds a monitor lock for a scope.
struct Locked {
  explicit Locked(MonitorLock* l) : lock(l) { KR_MonitorEntry(lock); }
  ~Locked() { KR_MonitorExit(lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  MonitorLock* lock;
};

}  // namespace tavro::kernel
