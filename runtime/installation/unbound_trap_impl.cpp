// UnboundTrapImpl: the 18 unbound-trap stubs, their selector and the unbound-procedure
// signal. An unbound-trap descriptor {code, 2, target} sits in an imported slot that no
// installed module exports. A call through it goes to the target once a later commit has
// bound the slot; otherwise it raises RuntimeError.UnboundProcedure, whose resuming catch
// supplies a replacement that the descriptor then becomes.
#include "runtime/installation/installation_internal.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::inst;

namespace {

[[gnu::used]] constexpr Module kModule{"UnboundTrapImpl"};

// The target once a later commit bound the slot; else the descriptor itself after the
// unbound-procedure signal made it a copy of the replacement.
const ProcDescriptor* ResolveUnbound(Word self) {
  auto* d = As<UnboundTrapDescriptor*>(self);
  if (d->target != 0) return As<const ProcDescriptor*>(d->target);
  KR_RaiseUnbound(d);
  return As<const ProcDescriptor*>(self);
}

using UnboundTraps = TrapStubs<ResolveUnbound>;

}  // namespace

namespace tavro::inst {
bool IsUnboundTrapCode(Word code) { return UnboundTraps::Contains(code); }
}  // namespace tavro::inst

extern "C" Word KR_GetUnboundTrap(Word resultBytes, Word argumentBytes, Word parameterCount) {
  return UnboundTraps::For(resultBytes, argumentBytes, parameterCount);
}

// Raises RuntimeError.UnboundProcedure with {d} and a one-word results record; a catch that
// resumes it stores the replacement procedure value there, which d then becomes.
extern "C" void KR_RaiseUnbound(UnboundTrapDescriptor* d) {
  Word args[1] = {W(d)};
  Word results[1] = {0};
  KR_RaiseSignal(UnboundProcedureId(), results, args);
  auto* r = As<ProcDescriptor*>(results[0]);
  // Nothing resumed the signal with a replacement: there is no procedure to call.
  if (r == nullptr) KR_RaiseError(KR_UnnamedError, nullptr);
  // A replacement that is still wrapped as a start trap: start its program first so that
  // the copy holds the real procedure, not the trap (which would call itself).
  // The environment word is read before the code word: unwrapping stores them in the other
  // order, so a start-trap code word read second means the environment word is its record.
  Word env = __atomic_load_n(&r->env, __ATOMIC_ACQUIRE);
  if (IsStartTrapCode(__atomic_load_n(&r->code, __ATOMIC_RELAXED))) {
    StartTrapProgram(As<StartTrapRecord*>(env)->program);
    if (IsStartTrapCode(r->code)) UnwrapStartTrap(r);
  }
  d->code = r->code;
  d->env = r->env;
}

// Registration keeps nothing: unbound traps always raise through KR_RaiseUnbound.
extern "C" ProcDescriptor* KR_RegisterUnboundSignaller(ProcDescriptor* p) { return p; }
