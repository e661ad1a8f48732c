// UXProcsImpl: procedure values to and from bare code addresses. Each code address gets one
// descriptor {code, 0}, kept in a CardTab keyed by the address (a whole machine word), so
// every caller gets the same descriptor for the same code.
#include "base/interfaces/CardTab.h"
#include "runtime/interfaces/UXProcs.h"
#include "runtime/unit.h"

namespace {

using namespace tavro;

[[gnu::used]] constexpr Module kModule{"UXProcsImpl"};
constexpr UnitTypeString kDescriptorType = kModule.Type(1);

struct Frame {
  CardTab::Ref cache;
  KR_TypeIndex descriptorType;
  InterfaceRecord* cardTab;
  InterfaceRecord* uxProcs;
} F;

Word FromTavroProc(const ProcDescriptor* p) {
  if (p == nullptr) return 0;
  if (p->env != 0) KR_RaiseUnnamedError();  // nested procedures and traps have no bare code
  return p->code;
}

const ProcDescriptor* ToTavroProc(Word code) {
  if (code == 0) return nullptr;
  CardTab::FetchResult r{};
  CardTab::Fetch(F.cardTab, &r, F.cache, code);
  if (r.val != 0) return As<const ProcDescriptor*>(r.val);
  auto d = static_cast<ProcDescriptor*>(KR_NewObject(sizeof(ProcDescriptor), F.descriptorType));
  *d = ProcDescriptor{code, 0};
  // An entry another process made meanwhile keeps its value: return what the table holds.
  CardTab::Insert(F.cardTab, F.cache, code, W(d));
  CardTab::Fetch(F.cardTab, &r, F.cache, code);
  return As<const ProcDescriptor*>(r.val);
}

void MainBody() { F.cache = CardTab::Create(F.cardTab, 17); }

}  // namespace

extern "C" Word KR_install_UXProcsImpl(Word x) {
  F.descriptorType = KR_GetTypeIndexS(kDescriptorType.get());
  kModule.Declare<MainBody>(&F);
  F.cardTab = Import(CardTab::kInterface);
  ImportProcs<CardTab::Create, CardTab::Fetch, CardTab::Insert>(F.cardTab);
  F.uxProcs = Export(UXProcs::kInterface);
  ExportProc<UXProcs::FromTavroProc, FromTavroProc>(F.uxProcs);
  ExportProc<UXProcs::ToTavroProc, ToTavroProc>(F.uxProcs);
  return x;
}

TAVRO_MODULE_RUN(UXProcsImpl, F)
