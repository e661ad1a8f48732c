// BasicTimeImpl: calendar time in whole seconds and clock pulses of one microsecond from
// the host's monotonic clock.
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/outside/interfaces/BasicTime.h"
#include "runtime/unit.h"

namespace {

// Installing the module binds each of the five BasicTime slots to the function of the same name;
// every function reads the host clocks directly and keeps no state of its own.
[[gnu::used]] constexpr tavro::Module kModule{"BasicTimeImpl"};

struct Frame {
  InterfaceRecord* basicTime;
} F;

uint32_t ClockPulses() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Microseconds since the monotonic clock's origin, cut to 32 bits, so pulses wrap about every
  // 71.6 minutes (2^32 µs is about 4295 s).
  return uint32_t(uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u);
}

uint32_t PulsesToMicroseconds(uint32_t pulses) { return pulses; }

float PulsesToSecs(uint32_t pulses) { return float(double(pulses) / 1e6); }

BasicTime::GMT CurrentTime() { return BasicTime::GMT(time(nullptr)); }

int32_t SecondsBetween(BasicTime::GMT from, BasicTime::GMT to) {
  int64_t d = int64_t(to) - int64_t(from);
  // The difference is taken in 64 bits and then clamped: 3,000,000,000 seconds apart gives
  // 2,147,483,647.
  return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

}  // namespace

extern "C" Word KR_install_BasicTimeImpl(Word x) {
  kModule.Declare(&F);
  F.basicTime = tavro::Export(BasicTime::kInterface);
  tavro::ExportProc<BasicTime::ClockPulses, ClockPulses>(F.basicTime);
  tavro::ExportProc<BasicTime::PulsesToMicroseconds, PulsesToMicroseconds>(F.basicTime);
  tavro::ExportProc<BasicTime::PulsesToSecs, PulsesToSecs>(F.basicTime);
  tavro::ExportProc<BasicTime::CurrentTime, CurrentTime>(F.basicTime);
  tavro::ExportProc<BasicTime::SecondsBetween, SecondsBetween>(F.basicTime);
  return x;
}
TAVRO_MODULE_RUN(BasicTimeImpl, F)
