// UX strings and procedure conversion through the UXStrings and UXProcs interfaces of a
// started core.
#include <gtest/gtest.h>

#include <string>

#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/UXProcs.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/tests/units_test_util.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

using unittest::Catching;

namespace {

struct Records {
  InterfaceRecord* ux;
  InterfaceRecord* procs;
  InterfaceRecord* rope;
  InterfaceRecord* refText;
};
const Records& R() {
  static Records r = [] {
    KR_install_TavroCore(0);
    Records x{tavro::Import(UXStrings::kInterface), tavro::Import(UXProcs::kInterface),
              tavro::Import(Rope::kInterface), tavro::Import(RefText::kInterface)};
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

ROPE RopeOf(const std::string& s) {
  ROPE r = nullptr;
  for (char c : s) r = Rope::Concat(R().rope, r, Rope::FromChar(R().rope, uint8_t(c)));
  return r;
}
std::string StrOf(ROPE r) {
  std::string s;
  for (int32_t i = 0; i < Rope::Size(R().rope, r); i++) s += char(Rope::Fetch(R().rope, r, i));
  return s;
}
TEXT TextOf(const std::string& s) {
  TEXT t = RefText::New(R().refText, int32_t(s.size()));
  std::memcpy(t->Chars(), s.data(), s.size());
  t->SetLength(uint32_t(s.size()));
  return t;
}

}  // namespace

TEST(UXStrings, CreateFromRopesAndTexts) {
  auto ux = R().ux;
  std::string long40(40, 'x');
  for (const std::string& s : {std::string("hello"), std::string(""), long40 + "yz"}) {
    char* a = UXStrings::Create(ux, RopeOf(s));
    EXPECT_EQ(std::string(a), s);
    char* b = UXStrings::Create(ux, TextOf(s));
    EXPECT_EQ(std::string(b), s);
    // Zero after the terminator, up to a multiple of 4.
    for (size_t i = s.size(); i < (s.size() + 4) / 4 * 4; i++) EXPECT_EQ(a[i], 0);
  }
  char* empty = UXStrings::Create(ux, nullptr);
  EXPECT_EQ(empty[0], 0);
  // Something that is neither a rope nor a TEXT.
  auto other = static_cast<TextRec*>(KR_NewObject(8, 0));
  EXPECT_TRUE(Catching(RuntimeError::StaticId(RuntimeError::UnnamedError), [&] { UXStrings::Create(ux, other); }).raised);
  // A TEXT whose length has the top bit set.
  TEXT bad = TextOf("abc");
  bad->SetLength(0x8001);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] { UXStrings::Create(ux, bad); }).raised);
}

TEST(UXStrings, ToRope) {
  auto ux = R().ux;
  EXPECT_EQ(StrOf(UXStrings::ToRope(ux, "abc", 2)), "ab");
  EXPECT_EQ(StrOf(UXStrings::ToRope(ux, "abc", 2147483647)), "abc");
  EXPECT_EQ(UXStrings::ToRope(ux, "abc", 0), nullptr);
  EXPECT_EQ(UXStrings::ToRope(ux, "abc", -4), nullptr);
  EXPECT_EQ(UXStrings::ToRope(ux, "", 10), nullptr);
  EXPECT_EQ(UXStrings::ToRope(ux, nullptr, 10), nullptr);
  std::string big(40000, 'q');
  EXPECT_EQ(StrOf(UXStrings::ToRope(ux, big.c_str(), 2147483647)), big);
}

TEST(UXStrings, SpaceViewAndCopy) {
  auto ux = R().ux;
  char* s = UXStrings::CreateSpace(ux, 6);
  for (int i = 0; i < 8; i++) EXPECT_EQ(s[i], 0);
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] { UXStrings::CreateSpace(ux, -2); }).raised);
  TEXT t = TextOf("view");
  EXPECT_EQ(UXStrings::ViewRefText(ux, t), reinterpret_cast<char*>(t->Chars()));
  EXPECT_EQ(UXStrings::ViewRefText(ux, nullptr), nullptr);
  char dest[16];
  std::memset(dest, 'z', sizeof dest);
  UXStrings::CopyRefToString(ux, RopeOf("copy"), dest);
  EXPECT_STREQ(dest, "copy");
  EXPECT_EQ(dest[5], 'z');
  UXStrings::CopyRefToString(ux, nullptr, dest);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(dest[1], 'o');
}

// The pool: eight buffers of class 0 (up to 100 characters), two of class 1 (up to 512);
// larger requests are not pooled. With no free buffer, the one handed out longest ago is
// taken back.
TEST(UXStrings, ScratchClassesAndStealing) {
  auto ux = R().ux;
  char* first = UXStrings::ObtainScratch(ux, 50);
  char* more[7];
  for (char*& b : more) b = UXStrings::ObtainScratch(ux, -3);  // negative: class 0
  std::strcpy(first, "held");
  char* ninth = UXStrings::ObtainScratch(ux, 100);  // steals the first one's node
  EXPECT_NE(ninth, first);
  EXPECT_STREQ(first, "held");  // the holder keeps the old buffer
  UXStrings::ReleaseScratch(ux, first);  // not in the pool any more: left alone
  EXPECT_STREQ(first, "held");
  UXStrings::ReleaseScratch(ux, ninth);
  EXPECT_EQ(UXStrings::ObtainScratch(ux, 10), ninth);
  for (char* b : more) UXStrings::ReleaseScratch(ux, b);

  char* c1 = UXStrings::ObtainScratch(ux, 101);
  char* c2 = UXStrings::ObtainScratch(ux, 512);
  char* c3 = UXStrings::ObtainScratch(ux, 300);  // steals c1's node
  EXPECT_NE(c3, c1);
  EXPECT_NE(c3, c2);
  char* big = UXStrings::ObtainScratch(ux, 513);
  EXPECT_NE(big, nullptr);
  UXStrings::ReleaseScratch(ux, big);  // never pooled: nothing happens
  UXStrings::ReleaseScratch(ux, c2);
  UXStrings::ReleaseScratch(ux, c3);
  UXStrings::ReleaseScratch(ux, nullptr);
}

TEST(UXStrings, ScratchWrittenAfterReleaseIsInUse) {
  auto ux = R().ux;
  char* s = UXStrings::CreateScratch(ux, RopeOf("scratch"));
  EXPECT_STREQ(s, "scratch");
  UXStrings::ReleaseScratch(ux, s);
  EXPECT_EQ(s[0], 0);
  s[0] = 'x';  // misuse after release
  SignalId inUse = UXStrings::ScratchInUse(R().ux);
  // The released buffer is the first free one again.
  auto c = Catching(inUse, [&] { UXStrings::ObtainScratch(ux, 20); }, 1);
  ASSERT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], 0u);
}

TEST(UXProcs, OneDescriptorPerAddress) {
  auto procs = R().procs;
  EXPECT_EQ(UXProcs::ToTavroProc(procs, 0), nullptr);
  const ProcDescriptor* a = UXProcs::ToTavroProc(procs, 0x1234567);  // any alignment
  EXPECT_EQ(UXProcs::ToTavroProc(procs, 0x1234567), a);
  EXPECT_EQ(a->code, 0x1234567u);
  EXPECT_EQ(a->env, 0u);
  // Addresses that agree in their low 32 bits are different procedures.
  const ProcDescriptor* b = UXProcs::ToTavroProc(procs, 0x100001234567);
  EXPECT_NE(a, b);
  EXPECT_EQ(UXProcs::FromTavroProc(procs, b), 0x100001234567u);
  EXPECT_EQ(UXProcs::FromTavroProc(procs, nullptr), 0u);
  ProcDescriptor nested{0x4000, 1};
  EXPECT_TRUE(Catching(RuntimeError::StaticId(RuntimeError::UnnamedError), [&] { UXProcs::FromTavroProc(procs, &nested); }).raised);
}
