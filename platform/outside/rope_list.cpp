// RopeListImpl: reversal and sorting of lists of ROPEs, and the comparison the listing
// commands sort with.
#include "platform/outside/interfaces/RopeList.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"RopeListImpl"};

struct Frame {
  InterfaceRecord* ropeList;
  InterfaceRecord* list;
  InterfaceRecord* rope;
  const ProcDescriptor* compareProc;  // RopeList.CompareProc
} F;

LIST Reversed(LIST list) { return List::Reverse(F.list, list); }

LIST SortList(LIST list, const ProcDescriptor* compare) {
  return List::Sort(F.list, list, compare);
}

// ASCII letter case ignored, ties broken with case, so names that differ only in case
// sort next to each other in a fixed order.
Rope::Comparison CompareRopes(Word r1, Word r2) {
  Rope::Comparison c = Rope::Compare(F.rope, tavro::As<ROPE>(r1), tavro::As<ROPE>(r2), false);
  if (c != Rope::equal) return c;
  return Rope::Compare(F.rope, tavro::As<ROPE>(r1), tavro::As<ROPE>(r2), true);
}

}  // namespace

extern "C" Word KR_install_RopeListImpl(Word x) {
  kModule.Declare(&F);
  F.list = tavro::Import(List::kInterface);
  tavro::ImportProcs<List::Reverse, List::Sort>(F.list);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Compare>(F.rope);
  F.ropeList = tavro::Export(RopeList::kInterface);
  tavro::ExportProc<RopeList::Reversed, Reversed>(F.ropeList);
  tavro::ExportProc<RopeList::SortList, SortList>(F.ropeList);
  F.compareProc = &tavro::ProcOf<CompareRopes>;
  tavro::ExportVar(F.ropeList, RopeList::CompareProc, &F.compareProc);
  return x;
}
TAVRO_MODULE_RUN(RopeListImpl, F)
