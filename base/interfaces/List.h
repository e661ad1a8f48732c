// List: singly linked lists of REFs, association lists of DottedPairs, a merge sort with a
// client comparison and a default comparison of ropes, integers and atoms. Elements compare
// by identity except in the sort family. The module keeps no state and takes no lock.
#pragma once

#include "base/interfaces/Rope.h"

// A list cell; a LIST is NIL (the empty list) or a cell.
struct ListCell {
  Word first;  // the element, a REF of any type (NIL allowed)
  ListCell* rest;
};
using LIST = ListCell*;

// An association: the elements of association and property lists.
struct DottedPairRec {
  Word key;
  Word val;
};
using DottedPair = DottedPairRec*;

namespace List {

inline constexpr tavro::Interface kInterface{"List", 28};

// The referent types of the records: cells of ordinary lists, DottedPairs, and cells of
// association lists (the cells List.PutAssoc makes and property lists are made of); and
// INT, the referent of the REF INT that List.Compare compares.
inline constexpr tavro::UnitTypeString kCellType(tavro::StampOf("List"), 1);
inline constexpr tavro::UnitTypeString kDottedPairType(tavro::StampOf("List"), 2);
inline constexpr tavro::UnitTypeString kAssocCellType(tavro::StampOf("List"), 3);
inline constexpr tavro::TypeStringLit<1> kIntType(std::array<uint8_t, 1>{0xA1});

using Comparison = Rope::Comparison;
// compareProc(ref1, ref2) -> Comparison; Map's proc(element, cell).

inline constexpr tavro::ProcSlot<bool(LIST l1, LIST l2)> EqLists{0};
inline constexpr tavro::ProcSlot<bool(Word ref, LIST list)> Memb{1};
inline constexpr tavro::ProcSlot<LIST(LIST l1, LIST l2)> Append{2};
inline constexpr tavro::ProcSlot<LIST(Word ref, LIST list)> Remove{3};
inline constexpr tavro::ProcSlot<LIST(LIST list)> Reverse{4};
inline constexpr tavro::ProcSlot<LIST(LIST l1, LIST l2)> Union{5};
inline constexpr tavro::ProcSlot<LIST(LIST l1, LIST l2)> Intersection{6};
inline constexpr tavro::ProcSlot<LIST(LIST l1, LIST l2)> ListDifference{7};
inline constexpr tavro::ProcSlot<LIST(LIST list, LIST tailOfList)> LDiff{8};
inline constexpr tavro::ProcSlot<LIST(LIST l1, LIST l2)> Nconc{9};
inline constexpr tavro::ProcSlot<LIST(LIST list, Word x)> Nconc1{10};
inline constexpr tavro::ProcSlot<LIST(Word ref, LIST list)> DRemove{11};
inline constexpr tavro::ProcSlot<LIST(LIST list)> DReverse{12};
inline constexpr tavro::ProcSlot<LIST(Word newElement, Word old, LIST expr)> DSubst{13};
inline constexpr tavro::ProcSlot<LIST(LIST list, int32_t n)> NthTail{14};
inline constexpr tavro::ProcSlot<Word(LIST list, int32_t n)> NthElement{15};
inline constexpr tavro::ProcSlot<Word(Word key, LIST aList)> Assoc{16};
inline constexpr tavro::ProcSlot<DottedPair(Word key, Word val)> DotCons{17};
inline constexpr tavro::ProcSlot<LIST(Word key, Word val, LIST aList)> PutAssoc{18};
inline constexpr tavro::ProcSlot<int32_t(LIST list)> Length{19};
inline constexpr tavro::ProcSlot<void(LIST list, const ProcDescriptor* proc)> Map{20};
inline constexpr tavro::ProcSlot<LIST(Word newElement, Word old, LIST expr)> Subst{21};
inline constexpr tavro::ProcSlot<void(LIST list)> Kill{22};
inline constexpr tavro::ProcSlot<LIST(LIST list, const ProcDescriptor* compareProc)> Sort{23};
inline constexpr tavro::ProcSlot<LIST(LIST list, const ProcDescriptor* compareProc)>
    UniqueSort{24};
inline constexpr tavro::ProcSlot<LIST(LIST x, LIST y, const ProcDescriptor* compareProc)>
    Merge{25};
inline constexpr tavro::ProcSlot<Comparison(Word ref1, Word ref2)> Compare{26};
// SIGNAL {list, tailOfList} -> LIST: raised by LDiff when tailOfList is not in the list;
// what a catch resumes it with is LDiff's result.
inline constexpr tavro::ErrorSlot TailNotFound{27};
struct TailNotFoundArgs {
  Word list;
  Word tailOfList;
};

}  // namespace List
