// SignalStatistics: the signal counters and the signal spy.
#pragma once

#include "runtime/iface.h"

namespace SignalStatistics {
inline constexpr tavro::Interface kInterface{"SignalStatistics", 2};

// The five counters, in this order.
struct Statistics {
  Word collectedPushes;  // catch frames pushed into collected storage
  Word stackPushes;      // catch frames pushed on the stack
  Word reserved;         // always 0
  Word errors;           // ERRORs raised
  Word signals;          // SIGNALs raised
};

// The five-word record is returned through a result address passed first.
inline constexpr tavro::ProcSlot<void(Statistics* out)> GetStatistics{
    .index = 0, .resultBytes = 5 * kSizeUnit, .argumentBytes = 0, .parameterCount = 0};
// Installs `spy` (called with no arguments at the start of every signal search, NIL for
// none); gives the previous spy.
inline constexpr tavro::ProcSlot<const ProcDescriptor*(const ProcDescriptor* spy)>
    RegisterSignalSpy{1};
}  // namespace SignalStatistics
