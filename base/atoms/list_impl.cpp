// ListImpl: operations on singly linked lists of REFs. Copying operations make new cells and
// leave their arguments alone; the destructive ones relink or overwrite the cells they are
// given. Elements compare by identity except in the sort family. No state, no lock.
#include <algorithm>

#include "base/interfaces/Atom.h"
#include "runtime/unit.h"

using namespace tavro;
using Rope::Comparison;

namespace {

[[gnu::used]] constexpr Module kModule{"ListImpl"};

struct Frame {
  InterfaceRecord* list;
  InterfaceRecord* atom;
  InterfaceRecord* rope;
  Word tailNotFound;  // identity of List.TailNotFound
  Word cellType, dottedPairType, assocCellType, intType, ropeType, atomType;
} F;

Word TypeOf(Word ref) { return KR_GetReferentType(As<void*>(ref)); }

LIST Cons(Word first, LIST rest) {
  auto* c = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.cellType));
  c->first = first;
  c->rest = rest;
  return c;
}

// Builds a new list front to back.
struct Builder {
  LIST head = nullptr;
  LIST* tail = &head;
  void Add(Word e) {
    *tail = Cons(e, nullptr);
    tail = &(*tail)->rest;
  }
};

bool Memb(Word ref, LIST list) {
  for (LIST c = list; c != nullptr; c = c->rest)
    if (c->first == ref) return true;
  return false;
}

bool EqLists(LIST l1, LIST l2) {
  if (l1 == l2) return true;
  for (; l1 != nullptr && l2 != nullptr; l1 = l1->rest, l2 = l2->rest)
    if (l1->first != l2->first) return false;
  return l1 == nullptr && l2 == nullptr;
}

LIST Append(LIST l1, LIST l2) {
  if (l1 == nullptr) return l2;
  Builder b;
  for (LIST c = l1; c != nullptr; c = c->rest) b.Add(c->first);
  *b.tail = l2;
  return b.head;
}

LIST Remove(Word ref, LIST list) {
  Builder b;
  for (LIST c = list; c != nullptr; c = c->rest)
    if (c->first != ref) b.Add(c->first);
  return b.head;
}

LIST Reverse(LIST list) {
  LIST r = nullptr;
  for (LIST c = list; c != nullptr; c = c->rest) r = Cons(c->first, r);
  return r;
}

LIST Union(LIST l1, LIST l2) {
  LIST r = l2;
  for (LIST c = l1; c != nullptr; c = c->rest)
    if (!Memb(c->first, r)) r = Cons(c->first, r);
  return r;
}

LIST Intersection(LIST l1, LIST l2) {
  LIST r = nullptr;
  for (LIST c = l1; c != nullptr; c = c->rest)
    if (Memb(c->first, l2)) r = Cons(c->first, r);
  return r;
}

LIST ListDifference(LIST l1, LIST l2) {
  if (l2 == nullptr) return l1;
  Builder b;
  for (LIST c = l1; c != nullptr; c = c->rest)
    if (!Memb(c->first, l2)) b.Add(c->first);
  return b.head;
}

// The elements before the cell tailOfList. When the list does not hold that cell the
// SIGNAL TailNotFound {NIL, tailOfList} is raised and what a catch resumes it with is the
// result.
LIST LDiff(LIST list, LIST tailOfList) {
  if (tailOfList == nullptr) return list;
  Builder b;
  for (LIST c = list; c != nullptr; c = c->rest) {
    if (c == tailOfList) return b.head;
    b.Add(c->first);
  }
  List::TailNotFoundArgs args{0, W(tailOfList)};
  Word result = 0;
  KR_RaiseSignal(W(&F.tailNotFound), &result, &args);
  return As<LIST>(result);
}

LIST LastCell(LIST list) {
  while (list->rest != nullptr) list = list->rest;
  return list;
}

LIST Nconc(LIST l1, LIST l2) {
  if (l1 == nullptr) return l2;
  LastCell(l1)->rest = l2;
  return l1;
}

LIST Nconc1(LIST list, Word x) { return Nconc(list, Cons(x, nullptr)); }

LIST DRemove(Word ref, LIST list) {
  LIST prev = nullptr;
  for (LIST c = list; c != nullptr; prev = c, c = c->rest)
    if (c->first == ref) {
      if (prev == nullptr) return c->rest;
      prev->rest = c->rest;
      return list;
    }
  return list;
}

LIST DReverse(LIST list) {
  LIST r = nullptr;
  while (list != nullptr) {
    LIST next = list->rest;
    list->rest = r;
    r = list;
    list = next;
  }
  return r;
}

// Replaces old by new in place, also inside elements that are ordinary lists.
LIST DSubst(Word newElement, Word old, LIST expr) {
  for (LIST c = expr; c != nullptr; c = c->rest) {
    if (c->first == old) c->first = newElement;
    if (c->first != 0 && TypeOf(c->first) == F.cellType)
      c->first = W(DSubst(newElement, old, As<LIST>(c->first)));
  }
  return expr;
}

LIST Subst(Word newElement, Word old, LIST expr) {
  Builder b;
  for (LIST c = expr; c != nullptr; c = c->rest) b.Add(c->first == old ? newElement : c->first);
  return b.head;
}

LIST NthTail(LIST list, int32_t n) {
  if (n == 0 || list == nullptr) return list;
  if (n > 0) {
    for (int32_t i = 0; i < n && list != nullptr; i++) list = list->rest;
    return list;
  }
  // The last |n| cells: walk a second pointer |n| cells ahead.
  int64_t k = -int64_t(n);
  LIST ahead = list;
  for (int64_t i = 0; i < k && ahead != nullptr; i++) ahead = ahead->rest;
  if (ahead == nullptr) return list;
  for (; ahead != nullptr; ahead = ahead->rest) list = list->rest;
  return list;
}

Word NthElement(LIST list, int32_t n) {
  if (n == 0) KR_RaiseUnnamedError();
  LIST tail = NthTail(list, n > 0 ? n - 1 : n);
  if (tail == nullptr) KR_RaiseUnnamedError();
  return tail->first;
}

// Association lists: an element that is not a DottedPair is skipped, never read as one.
DottedPair PairOf(LIST cell) {
  const Word e = cell->first;
  return e != 0 && TypeOf(e) == F.dottedPairType ? As<DottedPair>(e) : nullptr;
}

Word Assoc(Word key, LIST aList) {
  for (LIST c = aList; c != nullptr; c = c->rest)
    if (DottedPair p = PairOf(c); p != nullptr && p->key == key) return p->val;
  return 0;
}

DottedPair DotCons(Word key, Word val) {
  auto* p = static_cast<DottedPair>(KR_NewObject(sizeof(DottedPairRec), F.dottedPairType));
  p->key = key;
  p->val = val;
  return p;
}

LIST PutAssoc(Word key, Word val, LIST aList) {
  LIST last = nullptr;
  for (LIST c = aList; c != nullptr; last = c, c = c->rest)
    if (DottedPair p = PairOf(c); p != nullptr && p->key == key) {
      p->val = val;
      return aList;
    }
  auto* cell = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.assocCellType));
  cell->first = W(DotCons(key, val));
  if (last == nullptr) return cell;
  last->rest = cell;
  return aList;
}

int32_t Length(LIST list) {
  int32_t n = 0;
  for (; list != nullptr; list = list->rest) n++;
  return n;
}

// The next cell is read after proc returns.
void Map(LIST list, const ProcDescriptor* proc) {
  for (LIST c = list; c != nullptr; c = c->rest) CallDesc(proc, c->first, c);
}

void Kill(LIST list) {
  while (list != nullptr) {
    LIST next = list->rest;
    list->first = 0;
    list->rest = nullptr;
    list = next;
  }
}

// ---- sorting ----------------------------------------------------------------------------------

Comparison Cmp(const ProcDescriptor* p, Word a, Word b) {
  return Comparison(uint32_t(CallDesc(p, a, b)));
}

// Links two sorted lists. The list whose first element comes first is walked first; its
// elements are always the first argument of the comparison. Ties stay with the list being
// walked, so the merge is not stable.
LIST Merge(LIST x, LIST y, const ProcDescriptor* cmp) {
  if (x == nullptr) return y;
  if (y == nullptr) return x;
  LIST a = x, b = y;
  if (Cmp(cmp, x->first, y->first) == Rope::greater) std::swap(a, b);
  LIST head = a, tail = a;
  a = a->rest;
  for (;;) {
    while (a != nullptr && Cmp(cmp, a->first, b->first) != Rope::greater) {
      tail = a;
      a = a->rest;
    }
    tail->rest = b;
    if (a == nullptr) return head;
    tail = b;
    b = b->rest;
    while (b != nullptr && Cmp(cmp, a->first, b->first) != Rope::less) {
      tail = b;
      b = b->rest;
    }
    tail->rest = a;
    if (b == nullptr) return head;
    tail = a;
    a = a->rest;
  }
}

// A run of the first one or two cells of a non-empty list, put in order; *rest gets the
// cells after them.
LIST Pair(LIST l, LIST* rest, const ProcDescriptor* cmp) {
  LIST second = l->rest;
  if (second == nullptr) {
    *rest = nullptr;
    return l;
  }
  *rest = second->rest;
  if (Cmp(cmp, l->first, second->first) == Rope::greater) {
    second->rest = l;
    l->rest = nullptr;
    return second;
  }
  second->rest = nullptr;
  return l;
}

// Sorts the first 2^k cells of a non-empty list (k >= 2): runs of two merged into runs of
// 4, 8, 16 ... as the list is consumed from the front. *rest gets the cells left.
LIST InnerSort(LIST l, int k, LIST* rest, const ProcDescriptor* cmp) {
  LIST run = Pair(l, rest, cmp);
  if (*rest == nullptr) return run;
  run = Merge(run, Pair(*rest, rest, cmp), cmp);
  for (int i = 2; i < k && *rest != nullptr; i++) run = Merge(run, InnerSort(*rest, i, rest, cmp), cmp);
  return run;
}

LIST Sort(LIST list, const ProcDescriptor* cmp) {
  if (list == nullptr || list->rest == nullptr) return list;
  LIST rest = nullptr;
  return InnerSort(list, 32, &rest, cmp);
}

LIST UniqueSort(LIST list, const ProcDescriptor* cmp) {
  LIST sorted = Sort(list, cmp);
  for (LIST c = sorted; c != nullptr && c->rest != nullptr;) {
    LIST s = c->rest;
    if (Cmp(cmp, c->first, s->first) == Rope::equal)
      c->rest = s->rest;
    else
      c = s;
  }
  return sorted;
}

// The default comparison: ropes (NIL is the empty rope) with case, integers signed, atoms by
// print name. A second ref of another type raises SafeStorage.NarrowMismatch.
Comparison Compare(Word ref1, Word ref2) {
  auto narrow = [](Word ref, Word type) { return W(KR_Narrow(As<void*>(ref), type)); };
  const Word t = TypeOf(ref1);
  if (ref1 == 0 || t == F.ropeType)
    return Rope::Compare(F.rope, As<ROPE>(ref1), As<ROPE>(narrow(ref2, F.ropeType)), true);
  if (t == F.intType) {
    if (ref2 == 0) KR_RaiseUnnamedError();  // no integer to compare with
    const int32_t a = *As<int32_t*>(ref1), b = *As<int32_t*>(narrow(ref2, F.intType));
    return a == b ? Rope::equal : a > b ? Rope::greater : Rope::less;
  }
  if (t == F.atomType) {
    TextRope n1 = Atom::GetPName(F.atom, As<ATOM>(ref1));
    TextRope n2 = Atom::GetPName(F.atom, As<ATOM>(narrow(ref2, F.atomType)));
    return Rope::Compare(F.rope, n1, n2, true);
  }
  KR_RaiseUnnamedError();
}

}  // namespace

extern "C" Word KR_install_ListImpl(Word x) {
  F.cellType = KR_GetTypeIndexS(List::kCellType.get());
  F.dottedPairType = KR_GetTypeIndexS(List::kDottedPairType.get());
  F.assocCellType = KR_GetTypeIndexS(List::kAssocCellType.get());
  F.intType = KR_GetTypeIndexS(List::kIntType.get());
  F.ropeType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  F.atomType = KR_GetTypeIndexS(Atom::kAtomRecType.get());
  kModule.Declare(&F);
  F.atom = Import(Atom::kInterface);
  ImportProcs<Atom::GetPName>(F.atom);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Compare>(F.rope);
  F.list = Export(List::kInterface);
  ExportProc<List::EqLists, EqLists>(F.list);
  ExportProc<List::Memb, Memb>(F.list);
  ExportProc<List::Append, Append>(F.list);
  ExportProc<List::Remove, Remove>(F.list);
  ExportProc<List::Reverse, Reverse>(F.list);
  ExportProc<List::Union, Union>(F.list);
  ExportProc<List::Intersection, Intersection>(F.list);
  ExportProc<List::ListDifference, ListDifference>(F.list);
  ExportProc<List::LDiff, LDiff>(F.list);
  ExportProc<List::Nconc, Nconc>(F.list);
  ExportProc<List::Nconc1, Nconc1>(F.list);
  ExportProc<List::DRemove, DRemove>(F.list);
  ExportProc<List::DReverse, DReverse>(F.list);
  ExportProc<List::DSubst, DSubst>(F.list);
  ExportProc<List::NthTail, NthTail>(F.list);
  ExportProc<List::NthElement, NthElement>(F.list);
  ExportProc<List::Assoc, Assoc>(F.list);
  ExportProc<List::DotCons, DotCons>(F.list);
  ExportProc<List::PutAssoc, PutAssoc>(F.list);
  ExportProc<List::Length, Length>(F.list);
  ExportProc<List::Map, Map>(F.list);
  ExportProc<List::Subst, Subst>(F.list);
  ExportProc<List::Kill, Kill>(F.list);
  ExportProc<List::Sort, Sort>(F.list);
  ExportProc<List::UniqueSort, UniqueSort>(F.list);
  ExportProc<List::Merge, Merge>(F.list);
  ExportProc<List::Compare, Compare>(F.list);
  ExportVar(F.list, List::TailNotFound, &F.tailNotFound);
  return x;
}

TAVRO_MODULE_RUN(ListImpl, F)
