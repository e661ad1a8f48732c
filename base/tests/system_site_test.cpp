// SystemSite through its interface record: the defaults, and Set before and after Get.
#include "base/interfaces/SystemSite.h"
#include "tests/rope_standin.h"

using namespace unittest;
using basetest::MakeRope;
using basetest::RopeText;
using SystemSite::SiteInfo;

namespace {

InterfaceRecord* Site() {
  basetest::Ropes();
  return CoreInterface(SystemSite::kInterface);
}

SiteInfo Get(InterfaceRecord* r) {
  SiteInfo info{1, 2, 3};
  SystemSite::Get(r, &info);
  return info;
}

TEST(SystemSite, DefaultsThenSet) {
  InterfaceRecord* r = Site();
  SiteInfo first = Get(r);
  EXPECT_EQ(RopeText(first.siteCode), "ke");
  EXPECT_EQ(RopeText(first.laboratory), "VORN");
  EXPECT_EQ(RopeText(first.organization), "Quarn");
  for (Word rope : {first.siteCode, first.laboratory, first.organization})
    EXPECT_EQ(KR_GetReferentType(tavro::As<void*>(rope)), basetest::RopeType());
  // The defaults are made once.
  SiteInfo again = Get(r);
  EXPECT_EQ(again.siteCode, first.siteCode);
  EXPECT_EQ(again.organization, first.organization);

  const SiteInfo set{MakeRope("zz"), MakeRope("Lab"), 0};
  SystemSite::Set(r, &set);
  SiteInfo now = Get(r);
  EXPECT_EQ(now.siteCode, set.siteCode);
  EXPECT_EQ(now.laboratory, set.laboratory);
  EXPECT_EQ(now.organization, 0u);
}

TEST(SystemSite, SetBeforeGet) {
  InterfaceRecord* r = Site();
  const SiteInfo set{MakeRope("a"), MakeRope("b"), MakeRope("c")};
  SystemSite::Set(r, &set);
  SiteInfo now = Get(r);
  EXPECT_EQ(now.siteCode, set.siteCode);
  EXPECT_EQ(now.laboratory, set.laboratory);
  EXPECT_EQ(now.organization, set.organization);
  EXPECT_EQ(RopeText(now.organization), "c");
}

}  // namespace
