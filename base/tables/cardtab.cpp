// CardTabImpl: hash tables keyed by machine words; a key is its own hash.
#include "base/interfaces/CardTabBackdoor.h"
#include "base/tables/table_reps.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::tables;

namespace {

// Every operation of these tables keys on the word itself.
[[gnu::used]] constexpr Module kModule{"CardTabImpl"};

struct Frame {
  InterfaceRecord* cardTab;
  InterfaceRecord* cardTabBackdoor;
  TableTypes<StampOf("CardTabImpl")> types;
} F;

struct Policy {
  using Rep = CardTabRep;
  using Handle = CardTab::Handle;
  using Key = Word;
  static auto& Types() { return F.types; }
  // False because Hash and Match call no client procedure, so Fetch, Replace and Delete lock
  // without an UNWIND catch.
  static bool CallsClient(const Rep*) { return false; }
  // A key is its own hash: key 12 in a table of 5 buckets lands in bucket 2.
  static Word Hash(const Rep*, Word key) { return key; }
  static bool Match(const Rep*, Word key, Word stored) { return key == stored; }
};
using T = Table<Policy>;

CardTab::Ref Create(uint32_t mod) {
  // Nothing of the policy's own to fill; mod below 3 gives 2 buckets, and above kMaxBuckets raises
  // a bounds fault.
  return T::New(mod, [](CardTabRep*) {});
}

// Names the ten CardTab procedures that ExportTableProcs binds, each to the Table operation of the
// same name.
struct Slots {
  static constexpr auto& GetSize = CardTab::GetSize;
  static constexpr auto& Fetch = CardTab::Fetch;
  static constexpr auto& Replace = CardTab::Replace;
  static constexpr auto& Store = CardTab::Store;
  static constexpr auto& Insert = CardTab::Insert;
  static constexpr auto& Delete = CardTab::Delete;
  static constexpr auto& Erase = CardTab::Erase;
  static constexpr auto& Pairs = CardTab::Pairs;
  static constexpr auto& Update = CardTab::Update;
  static constexpr auto& Copy = CardTab::Copy;
};

}  // namespace

extern "C" Word KR_install_CardTabImpl(Word x) {
  // Registered before any export, since New, Copy and InsertAt allocate with these type indexes.
  F.types.Register();
  kModule.Declare(&F);
  F.cardTab = Export(CardTab::kInterface);
  ExportProc<CardTab::Create, Create>(F.cardTab);
  ExportTableProcs<Policy, Slots>(F.cardTab);
  F.cardTabBackdoor = Export(CardTabBackdoor::kInterface);
  // Reads the chains without the monitor, so a concurrent Grow or Unlink is not held off.
  ExportProc<CardTabBackdoor::UnmonitoredFetch, &T::UnmonitoredFetch>(F.cardTabBackdoor);
  KR_ExportType("CardTabImplRep", KR_GetTypeIndexS(CardTab::kRepType.get()), F.types.rep);
  return x;
}

TAVRO_MODULE_RUN(CardTabImpl, F)
