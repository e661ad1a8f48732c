// BasicTimeImpl: calendar time in whole seconds and clock pulses of ten microseconds from
// the host's monotonic clock. Ten microseconds keep short timings meaningful while the 32-bit
// pulse count wraps only after about 11.9 hours, well beyond the longest run that callers time
// by pulses.
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/outside/interfaces/BasicTime.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"BasicTimeImpl"};

struct Frame {
  InterfaceRecord* basicTime;
} F;

constexpr uint64_t kMicrosecondsPerPulse = 10;
constexpr uint64_t kPulsesPerSecond = 1000000 / kMicrosecondsPerPulse;

uint32_t ClockPulses() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * kPulsesPerSecond +
                  uint64_t(ts.tv_nsec) / (kMicrosecondsPerPulse * 1000));
}

// Exact while it fits a CARD (about 4295 seconds); longer counts give the largest CARD.
uint32_t PulsesToMicroseconds(uint32_t pulses) {
  return uint32_t(std::min<uint64_t>(pulses * kMicrosecondsPerPulse, UINT32_MAX));
}

// The double quotient is close enough to the exact one that rounding it to a REAL gives the
// REAL nearest the exact quotient.
float PulsesToSecs(uint32_t pulses) { return float(double(pulses) / double(kPulsesPerSecond)); }

BasicTime::GMT CurrentTime() { return BasicTime::GMT(time(nullptr)); }

int32_t SecondsBetween(BasicTime::GMT from, BasicTime::GMT to) {
  int64_t d = int64_t(to) - int64_t(from);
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
