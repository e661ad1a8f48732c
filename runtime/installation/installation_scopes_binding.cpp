// InstallationScopesImpl, binding: recording exports and imports of interface slots,
// binding them at commit (start traps for exports, unbound traps for imports nobody
// exports), aborting, the problem check and opaque type exports.
#include "base/interfaces/RefTab.h"
#include "runtime/installation/installation_scopes_impl.h"
#include "runtime/interfaces/UXStrings.h"

using namespace tavro;

namespace tavro::inst {
namespace {

// Returns the binding entry of slot in r. It raises a bounds fault for a null record, for a record
// with no binding table (one created with zero slots) and for a slot at or past the table's count.
// The extern "C" entry points reach entries only through here.
BindingEntry& EntryOf(InterfaceRecord* r, Word slot) {
  if (r == nullptr || r->binding == nullptr || slot >= r->binding->count) KR_RaiseBoundsFault();
  return r->binding->entries[slot];
}

// Scans needsWork before prepending, so the list never holds a record twice. A record with several
// touched slots is therefore bound and checked once per commit. Commit and abort empty the list.
void AddToNeedsWork(InterfaceRecord* r) {
  for (RecordCell* c = SF.needsWork; c; c = c->next)
    if (c->iface == r) return;
  auto* cell = static_cast<RecordCell*>(NewRecord(sizeof(RecordCell), SF.recordCellType));
  cell->iface = r;
  cell->next = SF.needsWork;
  SF.needsWork = cell;
}

// Hands out descriptors from fixed blocks of kUnboundBlockSize. SF.unboundUsed counts the used
// descriptors of the newest block, which sits at the head of SF.unboundBlocks. A fresh block is
// chained in when there is none yet or the newest is full, so descriptors already handed out never
// move.
UnboundTrapDescriptor* NewUnboundDescriptor(Word resultBytes, Word argumentBytes,
                                            Word parameterCount) {
  Word code = KR_GetUnboundTrap(resultBytes, argumentBytes, parameterCount);
  if (SF.unboundBlocks == nullptr || SF.unboundUsed == kUnboundBlockSize) {
    auto* block = static_cast<UnboundBlock*>(NewRecord(sizeof(UnboundBlock), SF.unboundBlockType));
    auto* cell = static_cast<UnboundBlockCell*>(
        NewRecord(sizeof(UnboundBlockCell), SF.unboundBlockCellType));
    cell->block = block;
    cell->next = SF.unboundBlocks;
    SF.unboundBlocks = cell;
    SF.unboundUsed = 0;
  }
  UnboundTrapDescriptor* d = &SF.unboundBlocks->block->d[SF.unboundUsed++];
  d->code = code;
  // env 2 is what KR_IsBound treats as unbound. target stays 0 until BindSlot forwards the
  // descriptor to an export.
  d->env = 2;
  d->target = 0;
  return d;
}

// Applies one entry's pending work at commit and always clears it afterwards. Only the head of
// each pending list is used. Every list is built by prepending, so the head is the most recent
// export or import.
void BindSlot(InterfaceRecord* r, Word slot) {
  BindingEntry& e = r->binding->entries[slot];
  switch (e.pending) {
    case kPendProcExports: {
      auto* x = static_cast<ProcExport*>(e.list);
      ProcDescriptor* d = x->descriptor;
      // Saved before the state is overwritten below, because the forwarding step depends on the
      // earlier state.
      Word previousState = e.state;
      if (x->program != nullptr) {
        WrapStartTrap(d, x->resultBytes, x->argumentBytes, x->parameterCount, x->program);
        e.state = kSlotStartTrap;
      } else {
        // An export made outside any declared program has no program to start.
        e.state = kSlotBound;
      }
      // The unbound-trap descriptor that was in the slot forwards to the new export.
      if (previousState == kSlotUnboundTrap)
        As<UnboundTrapDescriptor*>(r->slots[slot])->target = W(d);
      r->slots[slot] = W(d);
      break;
    }
    // A variable slot holds the exported address itself, with no trap. A variable export in a
    // later commit simply overwrites it.
    case kPendVarExports:
      r->slots[slot] = W(static_cast<VarExport*>(e.list)->address);
      e.state = kSlotBound;
      break;
    case kPendImports:
      // An import installs an unbound trap only in an empty slot. A slot that already holds an
      // unbound trap keeps its descriptor, so earlier callers and any later forwarding share that
      // one descriptor.
      if (e.state == kSlotEmpty) {
        auto* i = static_cast<ProcImport*>(e.list);
        r->slots[slot] = W(NewUnboundDescriptor(i->resultBytes, i->argumentBytes,
                                                i->parameterCount));
        e.state = kSlotUnboundTrap;
      }
      break;
    default:
      break;
  }
  e.pending = kPendNone;
  e.list = nullptr;
}

// The Problem lives on this frame and is passed by address, so p may use it only during the call.
// iface and slot are 0 for problems that are not tied to a slot.
void Report(const ProcDescriptor* p, Word iface, Word slot, Word code, Word w4, Word w5,
            Word w6) {
  Problem problem{iface, slot, code, w4, w5, w6};
  CallAs<void(Problem*)>(p, &problem);
}

struct ClashCheck {
  const ProcDescriptor* problemProc;
};
// Reports each pending interface whose name already appears in the global environment. Type is
// ignored in both cases: a list is compared by name only, and the table key's type 0 matches any
// type under KeyMatch.
void CheckClash(InterfaceRecord* r, Word data) {
  auto* check = As<ClashCheck*>(data);
  Environment* global = SF.globalConfig->environment;
  bool clash = false;
  if (global->kind == kEnvList) {
    for (auto* c = As<EnvCell*>(global->value); c && !clash; c = c->next)
      clash = NamesEqual(c->iface->name, r->name);
  } else {
    // The shared lookup key is made on first use and refilled before each fetch.
    if (SF.lookupKey == nullptr) SF.lookupKey = NewInterfaceRecord(nullptr, 0, 0);
    SF.lookupKey->name = r->name;
    SF.lookupKey->type = 0;
    RefTab::FetchResult found;
    RefTab::Fetch(SF.refTab, &found, TableOf(global), W(SF.lookupKey));
    clash = found.found != 0;
  }
  if (clash) Report(check->problemProc, W(r), 0, kInterfaceClash, 0, 0, 0);
}

}  // namespace

// Reports through p everything the next commit would bind questionably, without binding anything:
// name clashes, conflicting exports, imports that nobody exports, and opaque type clashes. It does
// nothing before the world is begun.
void CheckInstallation(const ProcDescriptor* p) {
  if (!SF.worldBegun) return;
  ClashCheck check{p};
  ForEachInterface(SF.pendingConfig->environment, true, &CheckClash, W(&check));
  for (RecordCell* rc = SF.needsWork; rc; rc = rc->next) {
    InterfaceRecord* r = rc->iface;
    for (Word slot = 0; slot < r->slotCount; slot++) {
      BindingEntry& e = r->binding->entries[slot];
      switch (e.pending) {
        case kPendProcExports: {
          auto* first = static_cast<ProcExport*>(e.list);
          // A single export into an empty slot, or into one holding an unbound trap, passes. Two
          // pending exports, or one over a slot that a commit already bound, are reported once per
          // export. kMultipleExports is chosen only when the slot is empty, so two exports over an
          // unbound trap count as a rebinding.
          if (first->next != nullptr || e.state == kSlotStartTrap || e.state == kSlotBound) {
            Word code = e.state == kSlotEmpty ? kMultipleExports : kRebinding;
            for (ProcExport* x = first; x; x = x->next)
              Report(p, W(r), slot, code, W(x->program), 0, 0);
          }
          break;
        }
        case kPendVarExports: {
          auto* first = static_cast<VarExport*>(e.list);
          // Unlike procedure slots, any earlier state counts here, so a variable export over an
          // unbound trap is reported too.
          if (first->next != nullptr || e.state != kSlotEmpty) {
            Word code = e.state == kSlotEmpty ? kMultipleExports : kRebinding;
            for (VarExport* x = first; x; x = x->next)
              Report(p, W(r), slot, code, W(x->program), 0, 0);
          }
          break;
        }
        // Any imports still pending have no export to bind them, because an export replaces the
        // import list. Each importing program is reported.
        case kPendImports:
          for (auto* i = static_cast<ProcImport*>(e.list); i; i = i->next)
            Report(p, W(r), slot, kUnboundImport, W(i->program), 0, 0);
          break;
        default:
          break;
      }
    }
  }
  // Each clash carries the name as a rope (0 before UXStrings is bound), then the program that
  // exported a different concrete type, then the earlier exporter.
  for (TypeClash* c = SF.typeClashes; c; c = c->next)
    Report(p, 0, 0, kOpaqueTypeClash, RopeOf(c->name), W(c->program), W(c->earlierProgram));
}

}  // namespace tavro::inst

using namespace tavro::inst;

extern "C" {

// Records one procedure export for the slot, to be bound at commit, and returns r. Mixing
// procedure and variable exports in one slot raises an error. Several procedure exports are
// chained newest first and are later reported by CheckInstallation.
InterfaceRecord* KR_ExportProc(InterfaceRecord* r, Word slot, ProcDescriptor* d,
                               Word resultBytes, Word argumentBytes, Word parameterCount) {
  BindingEntry& e = EntryOf(r, slot);
  // The sizes must name a trap stub; checked here so that the commit cannot fail.
  TrapArgumentWords(resultBytes, argumentBytes, parameterCount);
  if (e.pending == kPendVarExports) KR_RaiseError(KR_UnnamedError, nullptr);
  auto* x = static_cast<ProcExport*>(NewRecord(sizeof(ProcExport), SF.procExportType));
  x->descriptor = d;
  x->resultBytes = resultBytes;
  x->argumentBytes = argumentBytes;
  x->parameterCount = parameterCount;
  x->program = SF.currentProgram;
  if (e.pending == kPendProcExports) {
    x->next = static_cast<ProcExport*>(e.list);
  } else {
    e.pending = kPendProcExports;  // pending imports are dropped
  }
  e.list = x;
  AddToNeedsWork(r);
  // Exports made while a program is being declared are also listed on that program, newest first.
  // One entry is added per call, even for a repeated export.
  if (SF.currentProgram != nullptr) {
    auto* s = static_cast<ExportedSlot*>(NewRecord(sizeof(ExportedSlot), SF.exportedSlotType));
    s->iface = r;
    s->slot = slot;
    s->next = SF.currentProgram->exports;
    SF.currentProgram->exports = s;
  }
  return r;
}

// Records that the slot is imported. Nothing is recorded when a commit already bound the slot. A
// pending export already satisfies the import, so in that case the record is only marked for work.
void KR_ImportProc(InterfaceRecord* r, Word slot, Word resultBytes, Word argumentBytes,
                   Word parameterCount) {
  BindingEntry& e = EntryOf(r, slot);
  TrapArgumentWords(resultBytes, argumentBytes, parameterCount);
  if (e.state == kSlotStartTrap || e.state == kSlotBound) return;
  if (e.pending == kPendVarExports) KR_RaiseError(KR_UnnamedError, nullptr);
  if (e.pending == kPendProcExports) {
    AddToNeedsWork(r);
    return;
  }
  auto* i = static_cast<ProcImport*>(NewRecord(sizeof(ProcImport), SF.procImportType));
  i->resultBytes = resultBytes;
  i->argumentBytes = argumentBytes;
  i->parameterCount = parameterCount;
  i->program = SF.currentProgram;
  // Imports chain newest first. The only other pending kind that can reach here is kPendNone,
  // since both export kinds were handled above.
  i->next = e.pending == kPendImports ? static_cast<ProcImport*>(e.list) : nullptr;
  e.list = i;
  e.pending = kPendImports;
  AddToNeedsWork(r);
}

// Records a variable export, chained newest first like procedure exports. Pending imports are
// dropped because the list is replaced rather than extended. A pending procedure export in the
// slot raises an error.
void KR_ExportVar(InterfaceRecord* r, Word slot, void* address) {
  BindingEntry& e = EntryOf(r, slot);
  if (e.pending == kPendProcExports) KR_RaiseError(KR_UnnamedError, nullptr);
  auto* v = static_cast<VarExport*>(NewRecord(sizeof(VarExport), SF.varExportType));
  v->address = address;
  v->program = SF.currentProgram;
  v->next = e.pending == kPendVarExports ? static_cast<VarExport*>(e.list) : nullptr;
  e.list = v;
  e.pending = kPendVarExports;
  AddToNeedsWork(r);
}

// Searches pending exports before committed ones, so the newest export of an opaque type decides.
// An identical concrete type is a no-op. A different one records a TypeClash against the earlier
// program and still records the new export, which later lookups then find first.
const char* KR_ExportType(const char* name, Word opaqueType, Word concreteType) {
  TypeExport* found = nullptr;
  for (TypeExport* t = SF.pendingTypeExports; t && !found; t = t->next)
    if (t->opaqueType == opaqueType) found = t;
  for (TypeExport* t = SF.committedTypeExports; t && !found; t = t->next)
    if (t->opaqueType == opaqueType) found = t;
  if (found != nullptr) {
    if (found->concreteType == concreteType) return name;
    auto* c = static_cast<TypeClash*>(NewRecord(sizeof(TypeClash), SF.typeClashType));
    c->name = name;
    c->program = SF.currentProgram;
    c->earlierProgram = found->program;
    c->next = SF.typeClashes;
    SF.typeClashes = c;
  }
  auto* t = static_cast<TypeExport*>(NewRecord(sizeof(TypeExport), SF.typeExportType));
  t->name = name;
  t->opaqueType = opaqueType;
  t->concreteType = concreteType;
  t->program = SF.currentProgram;
  t->next = SF.pendingTypeExports;
  // Exports are prepended, so the first one pushed into an empty list remains its tail. The commit
  // uses that tail to splice the pending list onto the committed one.
  if (SF.pendingTypeExports == nullptr) SF.pendingTypeExportsTail = t;
  SF.pendingTypeExports = t;
  return name;
}

// Publishes the pending transaction: interfaces move into the global environment, children into
// the global config, every needsWork slot is bound, and type exports become committed. Only the
// inspection lock is taken here. The installation lock given back at the end is the one
// KR_BeginInstallation takes.
void KR_CommitInstallation(void) {
  EnsureWorld();
  TakeInspectionLock();
  // Both locks are given back whether the commit ends or an UNWIND passes.
  auto commit = [&] {
    Environment* pending = SF.pendingConfig->environment;
    for (auto* c = As<EnvCell*>(pending->value); c; c = c->next)
      EnvironmentInsert(SF.globalConfig->environment, c->iface);
    pending->value = 0;
    // Each child is prepended to the global list while walking the newest-first pending list, so
    // their order is reversed. For example, pending C, B, A becomes A, B, C ahead of the older
    // children.
    for (ChildCell* c = SF.pendingConfig->children; c; c = c->next) {
      auto* cell = static_cast<ChildCell*>(NewRecord(sizeof(ChildCell), SF.childCellType));
      cell->object = c->object;
      cell->next = SF.globalConfig->children;
      SF.globalConfig->children = cell;
    }
    SF.pendingConfig->children = nullptr;
    for (RecordCell* rc = SF.needsWork; rc; rc = rc->next)
      for (Word slot = 0; slot < rc->iface->slotCount; slot++) BindSlot(rc->iface, slot);
    if (SF.pendingTypeExports != nullptr) {
      SF.pendingTypeExportsTail->next = SF.committedTypeExports;
      SF.committedTypeExports = SF.pendingTypeExports;
      SF.pendingTypeExports = SF.pendingTypeExportsTail = nullptr;
      // Clashes are cleared together with the exports they came from. Every clash is recorded
      // alongside a pending export, so a non-empty clash list means this branch runs.
      SF.typeClashes = nullptr;
    }
    SF.needsWork = nullptr;
  };
  Guarded(commit, GiveBothLocks);
  GiveBothLocks();
}

// Drops everything pending without binding it: interfaces, children, type exports, clashes and the
// pending work of each needsWork slot. Slot states are kept, so whatever earlier commits bound
// stays bound. Only the installation lock is given back, because abort never takes the inspection
// lock.
void KR_AbortInstallation(void) {
  EnsureWorld();
  SF.pendingConfig->environment->value = 0;
  for (RecordCell* rc = SF.needsWork; rc; rc = rc->next)
    for (Word slot = 0; slot < rc->iface->slotCount; slot++) {
      rc->iface->binding->entries[slot].pending = kPendNone;
      rc->iface->binding->entries[slot].list = nullptr;
    }
  SF.needsWork = nullptr;
  SF.pendingConfig->children = nullptr;
  SF.pendingTypeExports = SF.pendingTypeExportsTail = nullptr;
  SF.typeClashes = nullptr;
  GiveInstallationLock();
}

}  // extern "C"
