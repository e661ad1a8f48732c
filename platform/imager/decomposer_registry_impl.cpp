// DecomposerRegistryImpl: the list of decomposers, in the order they were registered; one
// registered again under the same name takes the old one's place.
#include "base/interfaces/List.h"
#include "base/interfaces/Rope.h"
#include "platform/imager/interfaces/DecomposerRegistry.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"DecomposerRegistryImpl"};

// The module's state: imported and exported interfaces, the list cells' type, and the registered
// list, which the lock guards in both Register and Decomposers.
struct Frame {
  InterfaceRecord *registry, *rope;
  KR_TypeIndex cellType;
  MonitorLock lock;
  LIST decomposers;
} F;

LIST Cons(Word first, LIST rest) {
  // Cells are collected objects of cellType, so the install procedure must set that type before
  // any cell is made.
  auto c = static_cast<ListCell*>(KR_NewObject(sizeof(ListCell), F.cellType));
  c->first = first;
  c->rest = rest;
  return c;
}

void Register(Decomposer d) {
  if (d == nullptr) return;
  tavro::WithMonitor(&F.lock, [&] {
    // A decomposer whose name Rope::Equal matches replaces the old one in its cell, keeping its
    // place in the order.
    for (LIST l = F.decomposers; l != nullptr; l = l->rest) {
      auto old = reinterpret_cast<Decomposer>(l->first);
      if (Rope::Equal(F.rope, old->name, d->name, true)) {
        l->first = tavro::W(d);
        return;
      }
    }
    LIST cell = Cons(tavro::W(d), nullptr);
    // New names are appended at the tail, so the list keeps registration order.
    if (F.decomposers == nullptr) {
      F.decomposers = cell;
    } else {
      LIST l = F.decomposers;
      while (l->rest != nullptr) l = l->rest;
      l->rest = cell;
    }
  });
}

// A copy, so a caller walking it never sees a registration made meanwhile.
LIST Decomposers() {
  return tavro::WithMonitor(&F.lock, [&] {
    // tail points at the link that the next copied cell goes into, so the copy keeps the same
    // order.
    LIST head = nullptr, *tail = &head;
    for (LIST l = F.decomposers; l != nullptr; l = l->rest) {
      *tail = Cons(l->first, nullptr);
      tail = &(*tail)->rest;
    }
    return head;
  });
}

}  // namespace

extern "C" Word KR_install_DecomposerRegistryImpl(Word x) {
  // The cell type is looked up before the procedures that allocate cells are exported.
  F.cellType = KR_GetTypeIndexS(List::kCellType.get());
  kModule.Declare(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Equal>(F.rope);
  F.registry = tavro::Export(DecomposerRegistry::kInterface);
  tavro::ExportProc<DecomposerRegistry::Register, Register>(F.registry);
  tavro::ExportProc<DecomposerRegistry::Decomposers, Decomposers>(F.registry);
  return x;
}
TAVRO_MODULE_RUN(DecomposerRegistryImpl, F)
