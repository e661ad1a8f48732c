// SymTabImpl: hash tables keyed by ropes, with or without letter case. A key hashes as the
// rope hash of its characters and matches a stored key that is the same rope or has equal
// characters.
#include "base/interfaces/RopeHash.h"
#include "base/tables/table_reps.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::tables;

namespace {

[[gnu::used]] constexpr Module kModule{"SymTabImpl"};

struct Frame {
  InterfaceRecord* symTab;
  InterfaceRecord* rope;
  InterfaceRecord* ropeHash;
  TableTypes<StampOf("SymTabImpl")> types;
} F;

struct Policy {
  using Rep = SymTabRep;
  using Handle = SymTab::Handle;
  using Key = ROPE;
  static auto& Types() { return F.types; }
  static bool CallsClient(const Rep*) { return true; }  // a rope's own procedures may run
  static Word Hash(const Rep* r, ROPE key) {
    return RopeHash::FromRope(F.ropeHash, key, r->caseSensitive != 0, 0, Rope::kMaxInt,
                              RopeHash::kSeed);
  }
  static bool Match(const Rep* r, ROPE key, Word stored) {
    return W(key) == stored || Rope::Equal(F.rope, key, As<ROPE>(stored), r->caseSensitive != 0);
  }
};
using T = Table<Policy>;

SymTab::Ref Create(uint32_t mod, bool caseSensitive) {
  return T::New(mod, [&](SymTabRep* r) { r->caseSensitive = caseSensitive; });
}

// A TEXT hashes as the rope of its characters would, and matches by characters only.
void FetchText(SymTab::FetchResult* out, SymTab::Ref x, TEXT key) {
  *out = WithMonitor(&x->lock, [&] {
    const SymTabRep* r = x->rep;
    const bool cs = r->caseSensitive != 0;
    const Word hash =
        cs ? RopeHash::FromRefText(F.ropeHash, key, RopeHash::kSeed)
           : RopeHash::FromRope(F.ropeHash, key, false, 0, Rope::kMaxInt, RopeHash::kSeed);
    for (PairNode* n = r->data->heads[BucketOf(hash, r->data->count)]; n; n = n->next)
      if (Rope::Equal(F.rope, key, As<ROPE>(n->key), cs)) return SymTab::FetchResult{1, n->val};
    return SymTab::FetchResult{0, 0};
  });
}

}  // namespace

extern "C" Word KR_install_SymTabImpl(Word x) {
  F.types.Register();
  kModule.Declare(&F);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Equal>(F.rope);
  F.ropeHash = Import(RopeHash::kInterface);
  ImportProcs<RopeHash::FromRefText, RopeHash::FromRope>(F.ropeHash);
  F.symTab = Export(SymTab::kInterface);
  ExportProc<SymTab::Create, Create>(F.symTab);
  ExportProc<SymTab::FetchText, FetchText>(F.symTab);
  ExportTableProcs<Policy, SymTab::Procs>(F.symTab);
  KR_ExportType("SymTabImplRep", KR_GetTypeIndexS(SymTab::kRepType.get()), F.types.rep);
  return x;
}

TAVRO_MODULE_RUN(SymTabImpl, F)
