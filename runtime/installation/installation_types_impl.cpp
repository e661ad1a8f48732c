// InstallationTypesImpl: the world's type registry. Every distinct type string gets one
// small type index (4, 5, 6, ... in order of first registration). Until the module starts
// the entries are kept in a list; its main body moves them into a RefTab (type string to
// TypeRecord) and a CardTab (index to type string).
#include "base/interfaces/CardTab.h"
#include "base/interfaces/CardTabBackdoor.h"
#include "base/interfaces/RefTab.h"
#include "base/interfaces/RefTabBackdoor.h"
#include "runtime/installation/installation_internal.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateBackdoor.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::inst;

namespace {
[[gnu::used]] constexpr Module kModule{"InstallationTypesImpl"};
constexpr UnitTypeString kTypeRecordString = kModule.Type(1);
constexpr UnitTypeString kTypeCellString = kModule.Type(2);

struct TypeRecord {
  Word index;
  TypeString referentDescription;
};
struct TypeCell {
  TypeString typeString;
  TypeRecord* record;
  TypeCell* next;
};

struct Frame {
  InterfaceRecord* cardTab;
  InterfaceRecord* cardTabBackdoor;
  InterfaceRecord* refTab;
  InterfaceRecord* refTabBackdoor;
  InterfaceRecord* lurmLoadState;
  InterfaceRecord* lurmLoadStateBackdoor;
  Word registryError;  // identity of the registry's own ERROR (not exported)
  Word typeRecordType;
  Word typeCellType;
  Word issued;  // type indexes handed out so far
  TypeCell* typeList;
  RefTab::Ref typeTable;     // NIL until the module starts
  CardTab::Ref indexTable;  // NIL until the module starts
};
Frame F;

// Indexes 0 to 3 are never handed out.
constexpr Word kFirstIndex = 4;
Word NextIndex() { return kFirstIndex + F.issued++; }

TypeRecord* NewTypeRecord(Word index, TypeString referent) {
  auto* r = static_cast<TypeRecord*>(KR_NewObject(sizeof(TypeRecord), F.typeRecordType));
  r->index = index;
  r->referentDescription = referent;
  return r;
}

void PushCell(TypeString s, TypeRecord* record) {
  auto* c = static_cast<TypeCell*>(KR_NewObject(sizeof(TypeCell), F.typeCellType));
  c->typeString = s;
  c->record = record;
  c->next = F.typeList;
  F.typeList = c;
}

// The registry's own two record types get their indexes right after the first string that
// is registered, before any record is allocated (the registry's records need them).
void EnsureOwnTypes() {
  if (F.typeRecordType != 0) return;
  F.typeRecordType = NextIndex();
  F.typeCellType = NextIndex();
  PushCell(kTypeRecordString.get(), NewTypeRecord(F.typeRecordType, nullptr));
  PushCell(kTypeCellString.get(), NewTypeRecord(F.typeCellType, nullptr));
}

TypeCell* FindInList(TypeString s) {
  for (TypeCell* c = F.typeList; c; c = c->next)
    if (TypeStringEqual(c->typeString, s)) return c;
  return nullptr;
}

bool Equal(TypeString a, TypeString b) { return TypeStringEqual(a, b); }
Word Hash(TypeString s) { return TypeStringHash(s); }

// LurmLoadState.TypeStringFromType and TypeFromTypeString.
TypeString TypeStringFromType(KR_TypeIndex index) { return TypeStringOf(index, true); }
KR_TypeIndex TypeFromTypeString(TypeString s) {
  return KR_TypeIndex(Register(s, 0, nullptr, false).index);
}
// LurmLoadStateBackdoor.UnmonitoredTypeStringFromType and UnmonitoredFindTypeFromTypeString.
TypeString UnmonitoredTypeStringFromType(KR_TypeIndex index) {
  return TypeStringOf(index, false);
}
void UnmonitoredFindTypeFromTypeString(FoundType* out, TypeString s) {
  *out = Register(s, 0, nullptr, true);
}

void MainBody() {
  RefTab::Ref types = RefTab::Create(F.refTab, 509, &ProcOf<Equal>, &ProcOf<Hash>);
  CardTab::Ref indexes = CardTab::Create(F.cardTab, 509);
  for (TypeCell* c = F.typeList; c; c = c->next) {
    RefTab::Store(F.refTab, types, W(c->typeString), W(c->record));
    CardTab::Store(F.cardTab, indexes, c->record->index, W(c->typeString));
  }
  F.indexTable = indexes;
  F.typeTable = types;
  F.typeList = nullptr;
}

}  // namespace

namespace tavro::inst {

bool TypeStringEqual(TypeString a, TypeString b) {
  if (a == b) return true;
  if (!a || !b) return false;
  Word n = TextLength(a);
  if (n != TextLength(b)) return false;
  return std::memcmp(a->bytes, b->bytes, n) == 0;
}

// Ones'-complement add-and-rotate over the big-endian 16-bit units of the characters; an
// odd length's missing last byte counts as 0, so equal strings always hash alike.
uint32_t TypeStringHash(TypeString s) {
  Word n = TextLength(s);
  uint32_t h = 0;
  for (Word i = 0; i < n; i += 2) {
    uint32_t unit = uint32_t(s->bytes[i]) << 8;
    if (i + 1 < n) unit |= s->bytes[i + 1];
    uint32_t t = h + unit;
    t = (t & 0xFFFF) + (t >> 16);
    t <<= 1;
    h = (t & 0xFFFF) + (t >> 16);
  }
  return h == 0xFFFF ? 0 : h;
}

bool RegistryInTables() { return F.typeTable && F.indexTable && !F.typeList; }

FoundType Register(TypeString s, Word check, TypeString referent, bool lookupOnly) {
  if (check != 0) {
    Word args[2] = {0, W(s)};
    KR_RaiseError(W(&F.registryError), args);
  }
  if (F.typeTable) {
    RefTab::FetchResult r;
    if (lookupOnly)
      RefTabBackdoor::UnmonitoredFetch(F.refTabBackdoor, &r, F.typeTable, W(s));
    else
      RefTab::Fetch(F.refTab, &r, F.typeTable, W(s));
    if (r.found) {
      auto* rec = static_cast<TypeRecord*>(KR_Narrow(As<void*>(r.val), F.typeRecordType));
      return {1, rec->index};
    }
    if (lookupOnly) return {0, 0};
    Word index = NextIndex();
    TypeRecord* rec = NewTypeRecord(index, referent);
    RefTab::Store(F.refTab, F.typeTable, W(s), W(rec));
    CardTab::Store(F.cardTab, F.indexTable, index, W(s));
    return {0, index};
  }
  if (TypeCell* c = FindInList(s)) return {1, c->record->index};
  if (lookupOnly) return {0, 0};
  Word index = NextIndex();
  EnsureOwnTypes();
  PushCell(s, NewTypeRecord(index, referent));
  return {0, index};
}

TypeString TypeStringOf(KR_TypeIndex index, bool monitored) {
  if (F.indexTable) {
    CardTab::FetchResult r;
    if (monitored)
      CardTab::Fetch(F.cardTab, &r, F.indexTable, index);
    else
      CardTabBackdoor::UnmonitoredFetch(F.cardTabBackdoor, &r, F.indexTable, index);
    return r.found ? As<TypeString>(r.val) : nullptr;
  }
  for (TypeCell* c = F.typeList; c; c = c->next)
    if (c->record->index == index) return c->typeString;
  return nullptr;
}

}  // namespace tavro::inst

extern "C" KR_TypeIndex KR_GetTypeIndex(TypeString s, Word mustBeZero, TypeString referent) {
  return KR_TypeIndex(Register(s, mustBeZero, referent, false).index);
}

extern "C" Word KR_install_InstallationTypesImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.cardTab = Import(CardTab::kInterface);
  ImportProcs<CardTab::Create, CardTab::Fetch, CardTab::Store>(F.cardTab);
  F.cardTabBackdoor = Import(CardTabBackdoor::kInterface);
  ImportProcs<CardTabBackdoor::UnmonitoredFetch>(F.cardTabBackdoor);
  F.refTab = Import(RefTab::kInterface);
  ImportProcs<RefTab::Create, RefTab::Fetch, RefTab::Store>(F.refTab);
  F.refTabBackdoor = Import(RefTabBackdoor::kInterface);
  ImportProcs<RefTabBackdoor::UnmonitoredFetch>(F.refTabBackdoor);
  F.lurmLoadState = Export(LurmLoadState::kInterface);
  ExportProc<LurmLoadState::TypeStringFromType, TypeStringFromType>(F.lurmLoadState);
  ExportProc<LurmLoadState::TypeFromTypeString, TypeFromTypeString>(F.lurmLoadState);
  F.lurmLoadStateBackdoor = Export(LurmLoadStateBackdoor::kInterface);
  ExportProc<LurmLoadStateBackdoor::UnmonitoredTypeStringFromType, UnmonitoredTypeStringFromType>(
      F.lurmLoadStateBackdoor);
  ExportProc<LurmLoadStateBackdoor::UnmonitoredFindTypeFromTypeString,
             UnmonitoredFindTypeFromTypeString>(F.lurmLoadStateBackdoor);
  return x;
}

TAVRO_MODULE_RUN(InstallationTypesImpl, F)
