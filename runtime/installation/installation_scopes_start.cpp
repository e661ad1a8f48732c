// InstallationScopesImpl, starting: controls, the start of configs and programs, start
// traps (wrapping exported descriptors at commit and unwrapping them when their program
// starts) and KR_Start.
#include "runtime/installation/installation_scopes_impl.h"
#include "runtime/interfaces/RuntimeError.h"

using namespace tavro;

namespace tavro::inst {
namespace {

// Puts a wrapped descriptor's own code and environment back. The code word goes first and
// the environment word last, so a process that entered the stub meanwhile and reads the
// environment word first never takes the real environment for a start-trap record.
void Restore(ProcDescriptor* d, const StartTrapRecord* rec) {
  __atomic_store_n(&d->code, rec->code, __ATOMIC_RELAXED);
  __atomic_store_n(&d->env, rec->env, __ATOMIC_RELEASE);
}

void PushProgram(ProgramCell** list, ProgramRep* p) {
  auto* cell = static_cast<ProgramCell*>(NewRecord(sizeof(ProgramCell), SF.programCellType));
  cell->program = p;
  cell->next = *list;
  *list = cell;
}

// Marks p started and unwraps the start traps of its exports. Reports whether this call was
// the one that marked it (so two processes racing through p's traps run its body once).
bool FixStartTraps(ProgramRep* p) {
  bool wasStarted = false;
  WithMonitor(&SF.monitor, [&] {
    wasStarted = p->started != 0;
    p->started = 1;
    for (ExportedSlot* s = p->exports; s; s = s->next) {
      BindingEntry& e = s->iface->binding->entries[s->slot];
      if (e.state != kSlotStartTrap) continue;
      auto* d = As<ProcDescriptor*>(s->iface->slots[s->slot]);
      if (!IsStartTrapCode(d->code)) {
        // The same descriptor bound in another slot has already been unwrapped.
        e.state = kSlotBound;
        continue;
      }
      auto* rec = static_cast<StartTrapRecord*>(KR_Narrow(As<void*>(d->env), SF.startTrapType));
      if (rec == nullptr || rec->program != p) continue;
      Restore(d, rec);
      e.state = kSlotBound;
    }
    if (!wasStarted) PushProgram(&SF.startOrder, p);
  });
  return !wasStarted;
}

void RunProgram(ProgramRep* p) {
  Word scopes = SF.scopesStarted;
  if (p->started) return;
  if (!FixStartTraps(p)) return;
  CallAs<void()>(p->mainBody);
  // The installation module's own commit wraps its exports after it was marked started.
  if (SF.scopesStarted != scopes) FixStartTraps(p);
}

}  // namespace

SignalId StartedTwiceId() {
  return RuntimeError::BoundId(SF.runtimeError, RuntimeError::StartedTwice);
}
SignalId UnboundProcedureId() {
  return RuntimeError::BoundId(SF.runtimeError, RuntimeError::UnboundProcedure);
}

void WrapStartTrap(ProcDescriptor* d, Word resultBytes, Word argumentBytes,
                   Word parameterCount, ProgramRep* program) {
  // A descriptor exported again while still wrapped: wrap the real procedure, not the trap.
  if (IsStartTrapCode(d->code)) UnwrapStartTrap(d);
  auto* rec = static_cast<StartTrapRecord*>(NewRecord(sizeof(StartTrapRecord), SF.startTrapType));
  rec->code = d->code;
  rec->env = d->env;
  rec->program = program;
  d->code = KR_GetStartTrap(resultBytes, argumentBytes, parameterCount);
  d->env = W(rec);
}

void UnwrapStartTrap(ProcDescriptor* d) {
  if (!IsStartTrapCode(d->code)) return;
  auto* rec = static_cast<StartTrapRecord*>(KR_Narrow(As<void*>(d->env), SF.startTrapType));
  if (rec == nullptr) return;
  Restore(d, rec);
}

void StartTrapProgram(ProgramRep* p) { KR_StartProgram(p); }

void StartConfig(ConfigRep* c) {
  c->started = 1;
  for (ChildCell* cell = c->controls; cell; cell = cell->next) {
    if (cell->object.kind == kKindConfig)
      StartConfig(static_cast<ConfigRep*>(cell->object.ref));
    else if (cell->object.kind == kKindProgram)
      RunProgram(static_cast<ProgramRep*>(cell->object.ref));
    else
      KR_RaiseError(KR_UnnamedError, nullptr);
  }
}

void StartProgram(ProgramRep* p) {
  AutomaticCommit();
  KR_StartTavroModule(p->config);
  if (!p->started) RunProgram(p);
}

}  // namespace tavro::inst

using namespace tavro::inst;

extern "C" {

void KR_AddControl(const char* name) {
  ConfigRep* c = SF.currentConfig;
  if (c == nullptr) return;
  for (ChildCell* child = c->children; child; child = child->next) {
    const char* childName = child->object.kind == kKindProgram
                                ? static_cast<ProgramRep*>(child->object.ref)->name
                                : static_cast<ConfigRep*>(child->object.ref)->name;
    if (!NamesEqual(childName, name)) continue;
    auto* cell = static_cast<ChildCell*>(NewRecord(sizeof(ChildCell), SF.childCellType));
    cell->object = child->object;
    if (c->controls == nullptr)
      c->controls = cell;
    else
      c->lastControl->next = cell;
    c->lastControl = cell;
    return;
  }
}

ConfigRep* KR_FirstControl(void) { return SF.currentConfig; }

void KR_StartTavroModule(ConfigRep* c) {
  if (c == nullptr || c->started) return;
  if (SF.firstStartDone) {
    KR_StartTavroModule(c->parent);
    if (c->started) return;
  } else {
    SF.firstStartDone = 1;
  }
  StartConfig(c);
}

void KR_Start(void* globalFrame) {
  if (globalFrame == nullptr) return;
  ProgramRep* p = nullptr;
  for (ProgramCell* cell = SF.allPrograms; cell && !p; cell = cell->next)
    if (cell->program->globalFrame == globalFrame) p = cell->program;
  if (p == nullptr) {
    Word args[1] = {W(globalFrame)};
    KR_RaiseError(W(&SF.undeclaredFrame), args);
  }
  if (p->started) {
    Word args[1] = {W(p)};
    KR_RaiseError(StartedTwiceId(), args);
  }
  StartProgram(p);
}

void KR_StartModule(Word unused, void* globalFrame) {
  (void)unused;
  KR_Start(globalFrame);
}

void KR_StartProgram(ProgramRep* p) {
  WithMonitor(&SF.monitor, [&] { PushProgram(&SF.trapStarts, p); });
  StartProgram(p);
}

Word KR_Unload(ConfigRep* c) {
  (void)c;
  KR_RaiseError(KR_UnnamedError, nullptr);
}

}  // extern "C"
