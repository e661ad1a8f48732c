// RefTabImpl: hash tables keyed by REF, with the client's equality and hash procedures,
// and the equality and hash procedures for rope keys that clients hand to Create.
#include "base/interfaces/RefTabBackdoor.h"
#include "base/interfaces/RopeHash.h"
#include "base/tables/table_reps.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::tables;

namespace {

[[gnu::used]] constexpr Module kModule{"RefTabImpl"};

struct Frame {
  InterfaceRecord* refTab;
  InterfaceRecord* refTabBackdoor;
  InterfaceRecord* rope;
  InterfaceRecord* ropeHash;
  Word ropeType;  // the type every rope object carries
  TableTypes<StampOf("RefTabImpl")> types;
} F;

struct Policy {
  using Rep = RefTabRep;
  using Handle = RefTab::Handle;
  using Key = Word;
  static auto& Types() { return F.types; }
  static bool CallsClient(const Rep* r) { return r->hashProc || r->equalProc; }
  static Word Hash(const Rep* r, Word key) {
    return r->hashProc ? uint32_t(CallDesc(r->hashProc, key)) : uint32_t(key);
  }
  static bool Match(const Rep* r, Word key, Word stored) {
    return key == stored || (r->equalProc && CallDesc(r->equalProc, key, stored) != 0);
  }
};
using T = Table<Policy>;

// The procedures pass KR_CheckProc before they are stored, the hash procedure first.
RefTab::Ref Create(uint32_t mod, const ProcDescriptor* equal, const ProcDescriptor* hash) {
  const ProcDescriptor* h = KR_CheckProc(hash);
  const ProcDescriptor* e = KR_CheckProc(equal);
  return T::New(mod, [&](RefTabRep* r) {
    r->hashProc = h;
    r->equalProc = e;
  });
}

// Equality and hash procedures for rope keys. A key that is not a rope raises
// SafeStorage.NarrowMismatch before the table is changed.
ROPE NarrowRope(Word key) {
  return static_cast<ROPE>(KR_Narrow(As<void*>(key), F.ropeType));
}
bool EqualRopes(Word key1, Word key2, bool caseMatters) {
  ROPE a = NarrowRope(key1);
  return Rope::Equal(F.rope, a, NarrowRope(key2), caseMatters);
}
uint32_t HashRope(Word key, bool caseMatters) {
  return RopeHash::FromRope(F.ropeHash, NarrowRope(key), caseMatters, 0, Rope::kMaxInt,
                            RopeHash::kSeed);
}
bool EqualRope(Word key1, Word key2) { return EqualRopes(key1, key2, true); }
bool EqualRopeCaseless(Word key1, Word key2) { return EqualRopes(key1, key2, false); }
uint32_t HashRopeCase(Word key) { return HashRope(key, true); }
uint32_t HashRopeCaseless(Word key) { return HashRope(key, false); }

}  // namespace

extern "C" Word KR_install_RefTabImpl(Word x) {
  F.types.Register();
  F.ropeType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  kModule.Declare(&F);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Equal>(F.rope);
  F.ropeHash = Import(RopeHash::kInterface);
  ImportProcs<RopeHash::FromRope>(F.ropeHash);
  F.refTab = Export(RefTab::kInterface);
  ExportProc<RefTab::Create, Create>(F.refTab);
  ExportTableProcs<Policy, RefTab::Procs>(F.refTab);
  ExportProc<RefTab::EqualRope, EqualRope>(F.refTab);
  ExportProc<RefTab::HashRope, HashRopeCase>(F.refTab);
  ExportProc<RefTab::EqualRopeCaseless, EqualRopeCaseless>(F.refTab);
  ExportProc<RefTab::HashRopeCaseless, HashRopeCaseless>(F.refTab);
  F.refTabBackdoor = Export(RefTabBackdoor::kInterface);
  ExportProc<RefTabBackdoor::UnmonitoredFetch, &T::UnmonitoredFetch>(F.refTabBackdoor);
  ExportProc<RefTabBackdoor::UnmonitoredPairs, &T::UnmonitoredPairs>(F.refTabBackdoor);
  KR_ExportType("RefTabImplRep", KR_GetTypeIndexS(RefTab::kRepType.get()), F.types.rep);
  return x;
}

TAVRO_MODULE_RUN(RefTabImpl, F)
