// The identity words of the runtime-error module and the signal environment, for the core's
// own units that need the runtime's SIGNAL and ERROR identities from load time on (the
// signals module raises through them before any interface record is bound).
#pragma once

#include "runtime/interfaces/RuntimeError.h"

namespace tavro {

// The runtime-error module's global frame. Each identity is the address of one word of
// `identity`; the words' contents are never read or written.
struct RuntimeErrorFrame {
  Word identity[24];
  InterfaceRecord* runtimeError;
};
extern RuntimeErrorFrame gRuntimeErrorFrame;

// The word of `identity` that stands for RuntimeError slot `slot`; slots 17 and 18 share
// one word, slots 24 and 25 (procedures) and slots beyond 26 have none (-1).
constexpr int RuntimeErrorWordIndex(Word slot) {
  if (slot <= 17) return int(slot);
  if (slot == 18) return 17;
  if (slot <= 23) return int(slot) - 1;
  if (slot == 26) return 23;
  return -1;
}

// The signal environment: 24 words, word 0 zero and words 1 to 23 the identities of these
// RuntimeError slots, in this order. The runtime-error module publishes one with the
// static identities at load; the signals module publishes a collected one with the bound
// identities when it starts (KR_SetSignalEnvironment), which also refreshes the shared
// identity words from it.
struct SignalEnvironment {
  Word zero;
  Word ids[23];
};
static_assert(sizeof(SignalEnvironment) == 24 * sizeof(Word));
inline constexpr tavro::ErrorSlot kSignalEnvironmentSlots[23] = {
    RuntimeError::Aborted,          RuntimeError::AbstractionFault,
    RuntimeError::ArithmeticFault,  RuntimeError::Unnamed3,
    RuntimeError::BoundsFault,      RuntimeError::Unnamed5,
    RuntimeError::InvalidProcess,   RuntimeError::Unnamed6,
    RuntimeError::NarrowFault,      RuntimeError::NarrowRefFault,
    RuntimeError::Unnamed9,         RuntimeError::Unnamed10,
    RuntimeError::ErrorResumed,     RuntimeError::CurrentSignalQuery,
    RuntimeError::Unnamed14,        RuntimeError::StartedTwice,
    RuntimeError::UnboundProcedure, RuntimeError::Uncaught,
    RuntimeError::UnnamedError,     RuntimeError::UnnamedSignal,
    RuntimeError::Unwind,           RuntimeError::UnwindExit,
    RuntimeError::ZeroDivisor};
// The word of a signal environment that holds the identity of slot s.
constexpr Word SignalEnvironmentWord(tavro::ErrorSlot s) {
  for (Word i = 0; i < 23; i++)
    if (kSignalEnvironmentSlots[i].index == s.index) return i + 1;
  throw "the slot is not in the signal environment";
}
// Fills env from the identity of each slot.
template <typename IdOf>
void FillSignalEnvironment(SignalEnvironment* env, IdOf idOf) {
  env->zero = 0;
  for (Word i = 0; i < 23; i++) env->ids[i] = idOf(kSignalEnvironmentSlots[i]);
}

}  // namespace tavro
