// ProcessPropsImpl: process properties. The list in force is kept in an entry of the
// process's dynamic environment that WithProperties puts in its own frame, so the previous
// list is in force again whichever way the frame is left: the entry is taken off on return,
// and an unwind puts back the environment of the frame that catches it.
#include "base/interfaces/List.h"
#include "platform/outside/interfaces/ProcessProps.h"
#include "runtime/unit.h"

using tavro::As;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ProcessPropsImpl"};

// Word 1 of a ProcessProps entry: {link, kind, list}. Differs from every handler kind.
constexpr Word kPropsKind = 0x50524F50;

struct Frame {
  InterfaceRecord* processProps;
  Word assocCellType, dottedPairType;
} F;

LIST PropertyList() {
  Word* e = KR_LookupInDynamicEnvironment(kPropsKind, KR_GetDynamicEnvironment());
  return e == nullptr ? nullptr : As<LIST>(e[2]);
}

Word GetProperty(Word key) {
  for (LIST c = PropertyList(); c != nullptr; c = c->rest) {
    Word p = c->first;
    if (p != 0 && KR_GetReferentType(As<void*>(p)) == F.dottedPairType &&
        As<DottedPair>(p)->key == key)
      return As<DottedPair>(p)->val;
  }
  return 0;
}

void WithProperties(LIST pairs, const ProcDescriptor* proc) {
  LIST list = PropertyList();
  LIST* tail = &list;
  for (LIST c = pairs; c != nullptr; c = c->rest) {
    auto* cell = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.assocCellType));
    cell->first = c->first;
    cell->rest = *tail;
    *tail = cell;
    tail = &cell->rest;
  }
  Word* saved = KR_GetDynamicEnvironment();
  Word entry[3] = {W(saved), kPropsKind, W(list)};
  struct Restore {
    Word* saved;
    ~Restore() { KR_SetDynamicEnvironment(saved); }
  } restore{saved};
  KR_SetDynamicEnvironment(entry);
  tavro::CallAs<void()>(proc);
}

}  // namespace

extern "C" Word KR_install_ProcessPropsImpl(Word x) {
  F.assocCellType = KR_GetTypeIndexS(List::kAssocCellType.get());
  F.dottedPairType = KR_GetTypeIndexS(List::kDottedPairType.get());
  kModule.Declare(&F);
  F.processProps = tavro::Export(ProcessProps::kInterface);
  tavro::ExportProc<ProcessProps::WithProperties, WithProperties>(F.processProps);
  tavro::ExportProc<ProcessProps::PropertyList, PropertyList>(F.processProps);
  tavro::ExportProc<ProcessProps::GetProperty, GetProperty>(F.processProps);
  return x;
}
TAVRO_MODULE_RUN(ProcessPropsImpl, F)
