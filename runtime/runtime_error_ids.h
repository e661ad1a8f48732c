// The identity words of the runtime-error module, for the core's own units that need the
// runtime's SIGNAL and ERROR identities from load time on (the signals module raises
// through them before any interface record is bound).
#pragma once

#include "runtime/kr.h"

namespace tavro {

// The runtime-error module's global frame. Each identity is the address of one word of
// `identity`; the words' contents are never read or written.
struct RuntimeErrorFrame {
  ProcDescriptor main;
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

}  // namespace tavro

// The address of the identity word of RuntimeError slot `slot` (a constant expression
// usable in static initialisers).
#define TAVRO_RUNTIME_ERROR_ID(slot) \
  (reinterpret_cast<Word>(&::tavro::gRuntimeErrorFrame.identity[::tavro::RuntimeErrorWordIndex(slot)]))
