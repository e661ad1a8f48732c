// AtomImpl: interned atoms and their property lists. One table of 4093 chains holds every
// atom, each chain in creation order; it never grows and atoms are never removed. One
// monitor guards the table and every property list the module touches. A name is made
// flat and immutable before the monitor is entered (a TEXT is copied, a rope flattened),
// so no client code runs under the monitor and no atom keeps a mutable buffer as its name.
#include <cstring>

#include "base/interfaces/AtomPrivate.h"
#include "base/interfaces/RopeHash.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {

[[gnu::used]] constexpr Module kModule{"AtomImpl"};
constexpr UnitTypeString kTableType(StampOf("AtomImpl"), 1);
constexpr Word kChains = 4093;

struct Frame {
  MonitorLock lock;
  InterfaceRecord* atom;
  InterfaceRecord* atomPrivate;
  InterfaceRecord* rope;
  InterfaceRecord* ropeHash;
  Word nilAtom;  // identity of Atom.NilAtom
  Word atomType, ropeType, tableType, dottedPairType, assocCellType;
  ATOM* table;  // kChains chain heads
  TextRope emptyText;
  ATOM emptyAtom;
} F;

// ---- the table ------------------------------------------------------------------------------

Word ChainOf(const TextRec* name) {
  return RopeHash::FromRefText(F.ropeHash, const_cast<TEXT>(name), RopeHash::kSeed) % kChains;
}
Word LengthOf(const TextRec* t) { return t->Length() & 0x7FFF; }

struct Found {
  ATOM atom;  // the atom with the name, or NIL
  ATOM last;  // the last atom of the chain visited
  Word chain;
};
// Lengths first, then the characters; allocates nothing.
Found Lookup(const TextRec* name) {
  Found f{nullptr, nullptr, ChainOf(name)};
  const Word n = LengthOf(name);
  for (ATOM a = F.table[f.chain]; a != nullptr; a = a->link) {
    if (LengthOf(a->pName) == n && std::memcmp(a->pName->Chars(), name->Chars(), n) == 0) {
      f.atom = a;
      return f;
    }
    f.last = a;
  }
  return f;
}

ATOM Append(const Found& f, TextRope pName) {
  auto* a = static_cast<ATOM>(KR_NewObject(sizeof(AtomRec), F.atomType));
  a->pName = pName;
  if (f.last != nullptr)
    f.last->link = a;
  else
    F.table[f.chain] = a;
  return a;
}

// A new flat text with the characters of a text record.
TextRope CopyText(const TextRec* t) {
  const Word n = LengthOf(t);
  TextRope c = Rope::NewText(F.rope, int32_t(n));
  if (n != 0) std::memcpy(c->Chars(), t->Chars(), n);
  return c;
}

// The interned atom named by the flat text `name`, which becomes the name of a new atom.
ATOM Intern(TextRope name) {
  return WithMonitor(&F.lock, [&] {
    Found f = Lookup(name);
    return f.atom != nullptr ? f.atom : Append(f, name);
  });
}

ATOM MakeAtom(ROPE pName, int32_t start, int32_t len) {
  TextRope name = Rope::Flatten(F.rope, pName, start, len);
  if (name == nullptr) name = F.emptyText;
  // A TEXT passed as a rope comes back whole: it is the caller's buffer, so it is copied.
  if (KR_GetReferentType(name) != F.ropeType) name = CopyText(name);
  return Intern(name);
}

ATOM MakeAtomFromChar(CHAR c) { return MakeAtom(Rope::FromChar(F.rope, c), 0, Rope::kMaxInt); }
ATOM MakeAtomFromChars(const ProcDescriptor* p) {
  return MakeAtom(Rope::FromChars(F.rope, p), 0, Rope::kMaxInt);
}

// The caller's record is only read: a new atom gets a copy of its characters.
ATOM UnsafeMakeAtom(const TextRec* text) {
  if (text == nullptr) return F.emptyAtom;
  return WithMonitor(&F.lock, [&] {
    Found f = Lookup(text);
    return f.atom != nullptr ? f.atom : Append(f, CopyText(text));
  });
}
ATOM UnsafeMakeAtomFromString(const TextRec* s) { return UnsafeMakeAtom(s); }
ATOM MakeAtomFromRefText(TEXT t) { return UnsafeMakeAtom(t); }

ATOM EmptyAtom() { return F.emptyAtom; }

TextRope GetPName(ATOM atom) {
  if (atom == nullptr) KR_RaiseError(W(&F.nilAtom), nullptr);
  return atom->pName;
}

// The atom after `a` in table order (NIL: the first), or NIL at the end.
ATOM NextAtom(ATOM a) {
  return WithMonitor(&F.lock, [&]() -> ATOM {
    Word chain = 0;
    if (a != nullptr) {
      if (a->link != nullptr) return a->link;
      chain = ChainOf(a->pName) + 1;
    }
    for (; chain < kChains; chain++)
      if (F.table[chain] != nullptr) return F.table[chain];
    return nullptr;
  });
}

// The client runs without the monitor, so it may make atoms and change properties.
void MapAtoms(const ProcDescriptor* proc) {
  for (ATOM a = NextAtom(nullptr); a != nullptr; a = NextAtom(a)) CallDesc(proc, a);
}
ATOM FindAtom(const ProcDescriptor* pred) {
  for (ATOM a = NextAtom(nullptr); a != nullptr; a = NextAtom(a))
    if (CallDesc(pred, a) != 0) return a;
  return nullptr;
}

// ---- property lists -------------------------------------------------------------------------
//
// A property list is a LIST of association cells whose elements are DottedPairs. An element
// that is not a DottedPair is skipped, never read as one.

bool IsPropList(Word list) {
  return list != 0 && KR_GetReferentType(As<void*>(list)) == F.assocCellType;
}
DottedPair PairOf(const ListCell* cell) {
  Word e = cell->first;
  return e != 0 && KR_GetReferentType(As<void*>(e)) == F.dottedPairType ? As<DottedPair>(e)
                                                                         : nullptr;
}

Word GetPropIn(LIST list, Word prop) {
  for (LIST c = list; c != nullptr; c = c->rest)
    if (DottedPair p = PairOf(c); p != nullptr && p->key == prop) return p->val;
  return 0;
}

LIST PutPropIn(LIST list, Word prop, Word val) {
  if (list != nullptr && !IsPropList(W(list))) KR_RaiseError(KR_UnnamedError, nullptr);
  LIST last = nullptr;
  for (LIST c = list; c != nullptr; last = c, c = c->rest)
    if (DottedPair p = PairOf(c); p != nullptr && p->key == prop) {
      p->val = val;
      return list;
    }
  auto* pair = static_cast<DottedPair>(KR_NewObject(sizeof(DottedPairRec), F.dottedPairType));
  pair->key = prop;
  pair->val = val;
  auto* cell = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.assocCellType));
  cell->first = W(pair);
  if (last == nullptr) return cell;
  last->rest = cell;
  return list;
}

LIST RemPropIn(LIST list, Word prop) {
  if (!IsPropList(W(list))) return nullptr;
  LIST prev = nullptr;
  for (LIST c = list; c != nullptr; prev = c, c = c->rest)
    if (DottedPair p = PairOf(c); p != nullptr && p->key == prop) {
      if (prev == nullptr) return c->rest;
      prev->rest = c->rest;
      return list;
    }
  return list;
}

LIST ListOf(ATOM atom) {
  return atom != nullptr && IsPropList(atom->propList) ? As<LIST>(atom->propList) : nullptr;
}

LIST GetPropertyList(ATOM atom) {
  return WithMonitor(&F.lock, [&] { return ListOf(atom); });
}
Word GetProp(ATOM atom, Word prop) {
  return WithMonitor(&F.lock, [&] { return GetPropIn(ListOf(atom), prop); });
}
Word GetPropFromList(LIST list, Word prop) {
  return WithMonitor(&F.lock, [&] { return GetPropIn(list, prop); });
}
void PutProp(ATOM atom, Word prop, Word val) {
  if (atom == nullptr) KR_RaiseError(W(&F.nilAtom), nullptr);
  WithMonitor(&F.lock, [&] {
    atom->propList = W(PutPropIn(As<LIST>(atom->propList), prop, val));
  });
}
LIST PutPropOnList(LIST list, Word prop, Word val) {
  return WithMonitor(&F.lock, [&] { return PutPropIn(list, prop, val); });
}
void RemProp(ATOM atom, Word prop) {
  if (atom == nullptr) return;
  WithMonitor(&F.lock, [&] { atom->propList = W(RemPropIn(As<LIST>(atom->propList), prop)); });
}
LIST RemPropFromList(LIST list, Word prop) {
  return WithMonitor(&F.lock, [&] { return RemPropIn(list, prop); });
}

void MainBody() {
  F.table = static_cast<ATOM*>(KR_NewObject(kChains * sizeof(ATOM), F.tableType));
  F.emptyText = Rope::NewText(F.rope, 0);
  F.emptyAtom = MakeAtom(F.emptyText, 0, Rope::kMaxInt);
}

}  // namespace

extern "C" Word KR_install_AtomImpl(Word x) {
  F.atomType = KR_GetTypeIndexS(Atom::kAtomRecType.get());
  F.ropeType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  F.tableType = KR_GetTypeIndexS(kTableType.get());
  F.dottedPairType = KR_GetTypeIndexS(List::kDottedPairType.get());
  F.assocCellType = KR_GetTypeIndexS(List::kAssocCellType.get());
  kModule.Declare<MainBody>(&F);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Flatten, Rope::FromChars, Rope::NewText, Rope::FromChar>(F.rope);
  F.ropeHash = Import(RopeHash::kInterface);
  ImportProcs<RopeHash::FromRefText>(F.ropeHash);
  F.atom = Export(Atom::kInterface);
  ExportProc<Atom::EmptyAtom, EmptyAtom>(F.atom);
  ExportProc<Atom::MakeAtom, MakeAtom>(F.atom);
  ExportProc<Atom::MakeAtomFromChar, MakeAtomFromChar>(F.atom);
  ExportProc<Atom::MakeAtomFromChars, MakeAtomFromChars>(F.atom);
  ExportProc<Atom::MakeAtomFromRefText, MakeAtomFromRefText>(F.atom);
  ExportProc<Atom::GetPName, GetPName>(F.atom);
  ExportProc<Atom::GetPropertyList, GetPropertyList>(F.atom);
  ExportProc<Atom::GetProp, GetProp>(F.atom);
  ExportProc<Atom::GetPropFromList, GetPropFromList>(F.atom);
  ExportProc<Atom::PutProp, PutProp>(F.atom);
  ExportProc<Atom::PutPropOnList, PutPropOnList>(F.atom);
  ExportProc<Atom::RemProp, RemProp>(F.atom);
  ExportProc<Atom::RemPropFromList, RemPropFromList>(F.atom);
  ExportProc<Atom::MapAtoms, MapAtoms>(F.atom);
  ExportProc<Atom::FindAtom, FindAtom>(F.atom);
  ExportVar(F.atom, Atom::NilAtom, &F.nilAtom);
  F.atomPrivate = Export(AtomPrivate::kInterface);
  ExportProc<AtomPrivate::UnsafeMakeAtom, UnsafeMakeAtom>(F.atomPrivate);
  ExportProc<AtomPrivate::UnsafeMakeAtomFromString, UnsafeMakeAtomFromString>(F.atomPrivate);
  return x;
}

TAVRO_MODULE_RUN(AtomImpl, F)
