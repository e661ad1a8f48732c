// BasicTime: calendar time in seconds and clock pulses of one microsecond.
#pragma once

#include <cstdint>

#include "runtime/iface.h"

namespace BasicTime {

inline constexpr tavro::Interface kInterface{"BasicTime", 24};

// A time: whole seconds since 1970-01-01 00:00 UTC, in a word.
using GMT = Word;

// Microseconds of a monotonic clock, modulo 2^32: differences of two readings (in CARD
// arithmetic) are elapsed times of up to about 71 minutes.
inline constexpr tavro::ProcSlot<uint32_t()> ClockPulses{3};
inline constexpr tavro::ProcSlot<uint32_t(uint32_t pulses)> PulsesToMicroseconds{4};
inline constexpr tavro::ProcSlot<float(uint32_t pulses)> PulsesToSecs{5};
inline constexpr tavro::ProcSlot<GMT()> CurrentTime{10};
// to - from, in seconds, saturated to the INT range.
inline constexpr tavro::ProcSlot<int32_t(GMT from, GMT to)> SecondsBetween{12};

}  // namespace BasicTime
