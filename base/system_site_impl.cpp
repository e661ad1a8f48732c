// SystemSiteImpl: the site description, three ropes with built-in defaults ("ke", "VORN",
// "Quarn", made from the module's text literals on the first Get) that Set replaces.
#include "base/interfaces/SystemSite.h"
#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using SystemSite::SiteInfo;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"SystemSiteImpl"};
constexpr tavro::UnitTypeString kSiteInfoType(tavro::StampOf("SystemSiteImpl"), 1);

constexpr auto kSiteCode = tavro::TextLit("ke");
constexpr auto kLaboratory = tavro::TextLit("VORN");
constexpr auto kOrganization = tavro::TextLit("Quarn");

struct Frame {
  MonitorLock lock;
  SiteInfo* info;  // NIL until the first Get or Set
  KR_TypeIndex siteInfoType;
  KR_TypeIndex ropeType;     // ROPE: the type its literals are made for
  KR_TypeIndex ropeRecType;  // the type every rope object carries
  InterfaceRecord* registerRefLiteral;
  InterfaceRecord* systemSite;
} F;

SiteInfo* NewInfo() {
  return static_cast<SiteInfo*>(KR_NewObject(sizeof(SiteInfo), F.siteInfoType));
}

ROPE DefaultRope(const void* literal) {
  Word r = RegisterRefLiteral::GetRefLiteral(F.registerRefLiteral, F.ropeType, literal);
  return static_cast<ROPE>(KR_Narrow(tavro::As<void*>(r), F.ropeRecType));
}

void Get(SiteInfo* out) {
  *out = tavro::WithMonitor(&F.lock, [] {
    if (F.info == nullptr) {
      SiteInfo* info = NewInfo();
      info->siteCode = DefaultRope(kSiteCode.get());
      info->laboratory = DefaultRope(kLaboratory.get());
      info->organization = DefaultRope(kOrganization.get());
      F.info = info;
    }
    return *F.info;
  });
}

void Set(const SiteInfo* info) {
  tavro::WithMonitor(&F.lock, [info] {
    if (F.info == nullptr) F.info = NewInfo();
    *F.info = *info;
  });
}

}  // namespace

extern "C" Word KR_install_SystemSiteImpl(Word x) {
  F.siteInfoType = KR_GetTypeIndexS(kSiteInfoType.get());
  F.ropeType = KR_GetTypeIndexS(Rope::kRopeType.get());
  F.ropeRecType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  kModule.Declare(&F);
  F.registerRefLiteral = tavro::Import(RegisterRefLiteral::kInterface);
  tavro::ImportProcs<RegisterRefLiteral::GetRefLiteral>(F.registerRefLiteral);
  F.systemSite = tavro::Export(SystemSite::kInterface);
  tavro::ExportProc<SystemSite::Get, Get>(F.systemSite);
  tavro::ExportProc<SystemSite::Set, Set>(F.systemSite);
  return x;
}

TAVRO_MODULE_RUN(SystemSiteImpl, F)
