// SystemSite through its interface record: the defaults, and Set before and after Get.
#include "base/interfaces/SystemSite.h"
#include "base/tests/rope_test_util.h"

using namespace unittest;
using ropetest::Str;
using SystemSite::SiteInfo;

namespace {

InterfaceRecord* Site() {
  ropetest::R();
  return CoreInterface(SystemSite::kInterface);
}

SiteInfo Get(InterfaceRecord* r) {
  // Filled beforehand, so a field Get leaves alone shows.
  SiteInfo info{tavro::As<ROPE>(Word(1)), tavro::As<ROPE>(Word(2)), tavro::As<ROPE>(Word(3))};
  // Any field still holding Word 1, 2 or 3 after this call was left untouched by Get.
  SystemSite::Get(r, &info);
  return info;
}

TEST(SystemSite, DefaultsThenSet) {
  InterfaceRecord* r = Site();
  SiteInfo first = Get(r);
  EXPECT_EQ(Str(first.siteCode), "ke");
  EXPECT_EQ(Str(first.laboratory), "VORN");
  EXPECT_EQ(Str(first.organization), "Quarn");
  // Each default must be a rope record, checked by its referent type rather than its text.
  for (ROPE rope : {first.siteCode, first.laboratory, first.organization})
    EXPECT_EQ(KR_GetReferentType(rope), KR_GetTypeIndexS(Rope::kRopeRecType.get()));
  // The defaults are made once.
  SiteInfo again = Get(r);
  // These comparisons are by ROPE identity, so equal values mean the second Get handed back the
  // same stored ropes.
  EXPECT_EQ(again.siteCode, first.siteCode);
  EXPECT_EQ(again.organization, first.organization);

  // The NIL organization is stored as given: Get then yields nullptr, not the default "Quarn".
  const SiteInfo set{ropetest::Flat("zz"), ropetest::Flat("Lab"), nullptr};
  SystemSite::Set(r, &set);
  SiteInfo now = Get(r);
  EXPECT_EQ(now.siteCode, set.siteCode);
  EXPECT_EQ(now.laboratory, set.laboratory);
  EXPECT_EQ(now.organization, nullptr);
}

// In this test Set comes before any Get, so the values read back must be the ones set.
TEST(SystemSite, SetBeforeGet) {
  InterfaceRecord* r = Site();
  const SiteInfo set{ropetest::Flat("a"), ropetest::Flat("b"), ropetest::Flat("c")};
  SystemSite::Set(r, &set);
  SiteInfo now = Get(r);
  EXPECT_EQ(now.siteCode, set.siteCode);
  EXPECT_EQ(now.laboratory, set.laboratory);
  EXPECT_EQ(now.organization, set.organization);
  // Beyond identity, this checks that the returned rope's text is "c".
  EXPECT_EQ(Str(now.organization), "c");
}

}  // namespace
