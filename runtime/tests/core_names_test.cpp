// After the core starts, the load-state names are real ropes and literals of ROPE and
// TEXT come from the rope package: names of programs, configs and interfaces, qualified
// names, the start-order listing, lookup by name, a type clash reported with its name,
// and the REF-literal creators.
#include <string>

#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/tests/install_test_util.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

using namespace insttest;
using namespace tavro::inst;

namespace {

struct Records {
  InterfaceRecord* rope;
  InterfaceRecord* ls;
  InterfaceRecord* query;
};
const Records& R() {
  // Runs once: it installs the core, imports the three records and commits. Tests call R() first
  // so the core is started before they look at load state.
  static Records r = [] {
    KR_install_TavroCore(0);
    Records x{tavro::Import(Rope::kInterface), tavro::Import(LurmLoadState::kInterface),
              tavro::Import(LurmLoadStateQuery::kInterface)};
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

// Reads the rope one character at a time through Size and Fetch, since a rope need not be one flat
// block.
std::string Str(Word r) {
  ROPE rope = As<ROPE>(r);
  std::string s;
  for (int32_t i = 0; i < Rope::Size(R().rope, rope); i++) s += char(Rope::Fetch(R().rope, rope, i));
  return s;
}
ROPE RopeOf(const std::string& s) {
  // Allocates a flat text of the string's length and copies the bytes in, without a terminator.
  TextRope t = Rope::NewText(R().rope, int32_t(s.size()));
  std::memcpy(t->Chars(), s.data(), s.size());
  return t;
}

ProgramRep* ProgramNamed(const char* name) {
  // Gives null when no program has the name, as the NoSuchModule lookup below expects.
  auto* c = LurmLoadStateQuery::ProgramListFromName(R().query, W(RopeOf(name)), nullptr);
  return c == nullptr ? nullptr : c->program;
}

}  // namespace

TEST(CoreNames, ProgramsConfigsAndInterfacesHaveRopeNames) {
  auto ls = R().ls;
  ProgramRep* p = ProgramNamed("RopeImpl");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->name, "RopeImpl");
  EXPECT_EQ(LurmLoadStateQuery::ProgramListFromName(R().query, W(RopeOf("NoSuchModule")), nullptr),
            nullptr);
  LurmLoadState::LoadObject program{LurmLoadState::kProgram, W(p)};
  EXPECT_EQ(Str(LurmLoadState::ObjectName(ls, &program)), "RopeImpl");
  // The qualified name joins the enclosing configs with dots. A config's own qualified name ends
  // in a dot, as checked two lines below.
  EXPECT_EQ(Str(LurmLoadState::QualifiedName(ls, &program)), "TavroCore.RopePackage.RopeImpl");
  LurmLoadState::LoadObject config{LurmLoadState::kConfig, W(p->config)};
  EXPECT_EQ(Str(LurmLoadState::ObjectName(ls, &config)), "RopePackage");
  EXPECT_EQ(Str(LurmLoadState::QualifiedName(ls, &config)), "TavroCore.RopePackage.");
  EXPECT_EQ(Str(LurmLoadState::InterfaceName(ls, R().rope)), "Rope");
}

// The listing holds the qualified names, first started first.
TEST(CoreNames, StartOrderListingNamesEveryStartedProgram) {
  R();
  std::vector<std::string> programs, listed;
  // StartOrder runs from the most recently started program back. Inserting each name at the front
  // yields first-started-first, the order ListStartOrder is expected to give.
  for (ProgramCell* c = StartOrder(); c; c = c->next) {
    LurmLoadState::LoadObject o{LurmLoadState::kProgram, W(c->program)};
    programs.insert(programs.begin(), Str(LurmLoadState::QualifiedName(R().ls, &o)));
  }
  for (RopeListCell* c = ListStartOrder(); c; c = c->rest) listed.push_back(Str(c->first));
  EXPECT_EQ(listed, programs);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "TavroCore.InstallationSupportPackage.InstallationScopesImpl");
  EXPECT_EQ(listed.back(), "TavroCore.UXStringsPackage.UXProcsImpl");
}

TEST(CoreNames, OpaqueTypeClashCarriesTheTypeName) {
  R();
  static TestModule m;
  // Opens a separate installation. It exports the same type name twice with a different last
  // argument, expects exactly one clash naming the type, then aborts so the core's committed state
  // is untouched.
  KR_BeginInstallation(0);
  Declare(m, "Clashing");
  KR_ExportType("PoolLike", 0x7701, 0x7702);
  KR_ExportType("PoolLike", 0x7701, 0x7703);
  auto problems = Check();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].code, LurmLoadState::kOpaqueTypeClash);
  EXPECT_EQ(Str(problems[0].program), "PoolLike");
  KR_AbortInstallation();
}

TEST(CoreNames, RopeAndTextLiterals) {
  R();
  const uint8_t hello[] = {0, 5, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  Word ropeType = KR_GetTypeIndexS(Rope::kRopeType.get());
  Word flatType = KR_GetTypeIndexS(Rope::kTextRopeType.get());
  Word textType = KR_GetTypeIndexS(RefText::kRefTextType.get());
  for (Word type : {ropeType, flatType}) {
    Word r = KR_GetRefLiteral(type, hello);
    EXPECT_EQ(Str(r), "hello");
    EXPECT_EQ(KR_GetReferentType(As<void*>(r)), KR_GetTypeIndexS(Rope::kRopeRecType.get()));
    // Each call makes a new text, so two equal literals never share an object.
    EXPECT_NE(KR_GetRefLiteral(type, hello), r);  // a new flat text each time
    // A null literal pointer gives 0 rather than a rope.
    EXPECT_EQ(KR_GetRefLiteral(type, nullptr), 0u);
  }
  auto t = As<TEXT>(KR_GetRefLiteral(textType, hello));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Length(), 5);
  EXPECT_EQ(t->MaxLength(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->Chars()), 5), "hello");
  EXPECT_EQ(KR_GetReferentType(t), KR_GetTypeIndexS(RefText::kTextRecType.get()));
  EXPECT_NE(As<TEXT>(KR_GetRefLiteral(textType, hello)), t);
  EXPECT_EQ(KR_GetRefLiteral(textType, nullptr), 0u);
  const uint8_t empty[] = {0, 0, 0, 4, 'x', 'x', 'x', 'x'};
  // A literal whose first bytes are zero gives the very same pointer as a zero-length NewText.
  EXPECT_EQ(As<ROPE>(KR_GetRefLiteral(ropeType, empty)), Rope::NewText(R().rope, 0));
}
