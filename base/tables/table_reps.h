// The representations behind the three table handles. Clients see only the handles; the
// table modules and their white-box tests include this header.
#pragma once

#include "base/interfaces/CardTab.h"
#include "base/interfaces/RefTab.h"
#include "base/interfaces/SymTab.h"
#include "base/tables/table_core.h"

namespace tavro::tables {

// RefTabImplRep.
struct RefTabRep {
  const ProcDescriptor* hashProc;   // NIL: the key's address is its hash
  const ProcDescriptor* equalProc;  // NIL: keys match by identity only
  int32_t size;
  int32_t sizeLimit;
  int32_t inhibitCount;
  BucketSeq* data;
};

// SymTabImplRep.
struct SymTabRep {
  Word caseSensitive;  // BOOL: FALSE folds the 26 ASCII letters
  int32_t size;
  int32_t sizeLimit;
  int32_t inhibitCount;
  BucketSeq* data;
};

// CardTabImplRep.
struct CardTabRep {
  int32_t size;
  int32_t sizeLimit;
  int32_t inhibitCount;
  BucketSeq* data;
};

}  // namespace tavro::tables

struct RefTab::Handle : tavro::tables::HandleOf<tavro::tables::RefTabRep> {};
struct SymTab::Handle : tavro::tables::HandleOf<tavro::tables::SymTabRep> {};
struct CardTab::Handle : tavro::tables::HandleOf<tavro::tables::CardTabRep> {};
