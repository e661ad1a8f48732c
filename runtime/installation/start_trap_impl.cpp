// StartTrapImpl: the 18 start-trap stubs and their selector. A descriptor wrapped as a start
// trap holds a stub in its code word and its StartTrapRecord in its environment word; the
// first call through it starts the exporting program (and its enclosing packages) and then
// passes the call on, arguments and result unchanged, to the real procedure.
#include "runtime/installation/installation_internal.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::inst;

namespace {

[[gnu::used]] constexpr Module kModule{"StartTrapImpl"};

// The descriptor itself, after the first call through it started the exporting program
// and unwrapped it.
const ProcDescriptor* ResolveStart(Word self) {
  auto* d = As<ProcDescriptor*>(self);
  // Another process may have unwrapped the descriptor after our caller loaded its code
  // word. Unwrapping stores the code word before the environment word, so reading them
  // in the other order tells a wrapped descriptor from one being or already unwrapped.
  Word env = __atomic_load_n(&d->env, __ATOMIC_ACQUIRE);
  if (IsStartTrapCode(__atomic_load_n(&d->code, __ATOMIC_RELAXED))) {
    auto* rec = As<StartTrapRecord*>(env);
    StartTrapProgram(rec->program);
    // A program already marked started keeps nothing wrapped: restore this descriptor
    // directly rather than calling the stub again.
    if (d->env == env) UnwrapStartTrap(d);
  }
  return d;
}

using StartTraps = TrapStubs<ResolveStart>;

}  // namespace

namespace tavro::inst {

Word TrapArgumentWords(Word resultBytes, Word argumentBytes, Word parameterCount) {
  int64_t result = int64_t(resultBytes), args = int64_t(argumentBytes);
  int64_t k;
  if (args > 64)
    k = result > 4 ? 2 : 1;
  else
    k = int64_t(parameterCount) + (result > 4 ? 1 : 0);
  if (k < 0 || k > 17) KR_RaiseBoundsFault();
  return Word(k);
}

bool IsStartTrapCode(Word code) { return StartTraps::Contains(code); }

}  // namespace tavro::inst

extern "C" Word KR_GetStartTrap(Word resultBytes, Word argumentBytes, Word parameterCount) {
  return StartTraps::For(resultBytes, argumentBytes, parameterCount);
}
