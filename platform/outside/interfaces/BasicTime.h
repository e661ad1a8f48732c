// BasicTime: calendar time in seconds and clock pulses of ten microseconds.
#pragma once

#include <cstdint>

#include "runtime/iface.h"

namespace BasicTime {

inline constexpr tavro::Interface kInterface{"BasicTime", 24};

// A time: whole seconds since 1970-01-01 00:00 UTC, in a word.
using GMT = Word;

// Ten-microsecond pulses of a monotonic clock, modulo 2^32: differences of two readings (in
// CARD arithmetic) are elapsed times of up to about 11.9 hours.
inline constexpr tavro::ProcSlot<uint32_t()> ClockPulses{3};
// Exact up to 429496729 pulses (about 4295 seconds); more pulses give the largest CARD.
inline constexpr tavro::ProcSlot<uint32_t(uint32_t pulses)> PulsesToMicroseconds{4};
// The REAL nearest the pulses' seconds.
inline constexpr tavro::ProcSlot<float(uint32_t pulses)> PulsesToSecs{5};
inline constexpr tavro::ProcSlot<GMT()> CurrentTime{10};
// to - from, in seconds, saturated to the INT range.
inline constexpr tavro::ProcSlot<int32_t(GMT from, GMT to)> SecondsBetween{12};

}  // namespace BasicTime
