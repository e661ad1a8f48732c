// Atom: interned names. For every character sequence there is one ATOM, so atoms compare
// by identity; each carries a property list. Property lists are association lists of
// DottedPairs (List.PutAssoc makes cells of the same type) whose keys compare by identity.
#pragma once

#include "base/interfaces/List.h"
#include "base/interfaces/Rope.h"

// An atom: its print name (a flat text, set once), its property list and the next atom of
// its table chain.
struct AtomRec {
  TextRope pName;
  Word propList;  // a property list, or a value of another type that counts as none
  AtomRec* link;
};
using ATOM = AtomRec*;

namespace Atom {

inline constexpr tavro::Interface kInterface{"Atom", 16};

// ATOM is REF to the predefined atom type 0xA9; every atom carries kAtomRecType.
inline constexpr tavro::TypeStringLit<1> kAtomRecType(std::array<uint8_t, 1>{0xA9});
inline constexpr tavro::TypeStringLit<2> kAtomType(std::array<uint8_t, 2>{0x8E, 0xA9});

using PropList = LIST;

inline constexpr tavro::ProcSlot<ATOM()> EmptyAtom{0};
// The atom of base[start, start + len).
inline constexpr tavro::ProcSlot<ATOM(ROPE pName, int32_t start, int32_t len)> MakeAtom{1};
inline constexpr tavro::ProcSlot<ATOM(CHAR c)> MakeAtomFromChar{2};
// p as Rope.FromChars takes it: p(put), put(c).
inline constexpr tavro::ProcSlot<ATOM(const ProcDescriptor* p)> MakeAtomFromChars{3};
inline constexpr tavro::ProcSlot<ATOM(TEXT t)> MakeAtomFromRefText{4};
inline constexpr tavro::ProcSlot<TextRope(ATOM atom)> GetPName{5};
inline constexpr tavro::ProcSlot<PropList(ATOM atom)> GetPropertyList{6};
inline constexpr tavro::ProcSlot<Word(ATOM atom, Word prop)> GetProp{7};
inline constexpr tavro::ProcSlot<Word(PropList propList, Word prop)> GetPropFromList{8};
inline constexpr tavro::ProcSlot<void(ATOM atom, Word prop, Word val)> PutProp{9};
inline constexpr tavro::ProcSlot<PropList(PropList propList, Word prop, Word val)>
    PutPropOnList{10};
inline constexpr tavro::ProcSlot<void(ATOM atom, Word prop)> RemProp{11};
inline constexpr tavro::ProcSlot<PropList(PropList propList, Word prop)> RemPropFromList{12};
// proc(atom) for every atom; pred(atom) -> BOOL.
inline constexpr tavro::ProcSlot<void(const ProcDescriptor* proc)> MapAtoms{13};
inline constexpr tavro::ProcSlot<ATOM(const ProcDescriptor* pred)> FindAtom{14};
inline constexpr tavro::ErrorSlot NilAtom{15};  // no arguments

}  // namespace Atom
