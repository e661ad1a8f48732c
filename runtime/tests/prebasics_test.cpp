// Environment variables (read live), the thread start procedure, debug output and
// extension storage.
#include <gc.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "runtime/tests/units_test_util.h"

extern "C" {
Word KR_install_BulletproofVestImpl(Word);
Word KR_run_KREnvironImpl(Word);
Word KR_install_TavroPreBasicsPackage(Word);
Word KR_run_TavroPreBasicsPackage(Word);
Word KR_run_tavroprebasicsother(Word);
}

// The cases show that a name is matched only up to any '=' in it: "TAVRO_T_A=whatever" finds
// TAVRO_T_A, the bare prefix "TAVRO_T_" finds nothing even though longer names start with it, and
// an empty value is found as "".
TEST(PreBasics, FindenvEdgeCases) {
  ASSERT_EQ(setenv("TAVRO_T_A", "1", 1), 0);
  ASSERT_EQ(setenv("TAVRO_T_AB", "2", 1), 0);
  ASSERT_EQ(setenv("TAVRO_T_E", "", 1), 0);
  unsetenv("TAVRO_T_MISSING");
  struct {
    const char* name;
    const char* value;  // nullptr: not found
  } cases[] = {{"TAVRO_T_A", "1"},         {"TAVRO_T_AB", "2"},
               {"TAVRO_T_A=whatever", "1"}, {"TAVRO_T_AB=", "2"},
               {"TAVRO_T_E", ""},           {"TAVRO_T_", nullptr},
               {"TAVRO_T_MISSING", nullptr}, {"", nullptr},
               {"=", nullptr}};
  for (auto& c : cases) {
    // The sentinel shows whether KR_findenv wrote the index; on a miss it must be left untouched.
    Word index = 0xDEAD;
    const char* v = KR_findenv(c.name, &index);
    if (c.value == nullptr) {
      EXPECT_EQ(v, nullptr) << c.name;
      EXPECT_EQ(index, 0xDEADu) << "index written for " << c.name;
    } else {
      ASSERT_NE(v, nullptr) << c.name;
      EXPECT_STREQ(v, c.value) << c.name;
      // The value lies inside the environment string at the reported position.
      EXPECT_EQ(v, environ[index] + std::strcspn(environ[index], "=") + 1) << c.name;
      EXPECT_EQ(KR_getenv(c.name), v);
    }
  }
  // A null name gives null, and a null index pointer is accepted, with only the value returned.
  EXPECT_EQ(KR_findenv(nullptr, nullptr), nullptr);
  EXPECT_STREQ(KR_findenv("TAVRO_T_A", nullptr), "1");
  // The live environment is read on every call.
  unsetenv("TAVRO_T_A");
  EXPECT_EQ(KR_getenv("TAVRO_T_A"), nullptr);
  setenv("TAVRO_T_A", "again", 1);
  EXPECT_STREQ(KR_getenv("TAVRO_T_A"), "again");
}

TEST(PreBasics, EnvironIsTheLiveVector) {
  // KR_environ must still be null here, because the environment unit's main body has not run yet
  // in this process.
  EXPECT_EQ(KR_environ, nullptr);
  KR_run_KREnvironImpl(0);
  EXPECT_EQ(KR_environ, environ);
}

TEST(PreBasics, PackageStartsTheOtherUnits) {
  KR_install_TavroPreBasicsPackage(0);
  KR_CommitInstallation();
  KR_run_TavroPreBasicsPackage(0);
  EXPECT_EQ(KR_environ, environ);
  KR_run_TavroPreBasicsPackage(0);  // a started package starts nothing again
  KR_run_tavroprebasicsother(0);    // the second name does the same work
  EXPECT_EQ(KR_environ, environ);
}

TEST(PreBasics, DebugPutCharAndExtensionAlloc) {
  EXPECT_EQ(KR_DebugPutChar('x'), Word('x'));
  EXPECT_EQ(KR_DebugPutChar(0x10A), Word(0x10A));  // writes the low byte, gives the word
  // Five words are requested: the block must come back zeroed and come from the collected heap,
  // since GC_size is asked for its size.
  auto p = static_cast<Word*>(KR_ExtensionAlloc(5));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 5; i++) EXPECT_EQ(p[i], 0u);
  EXPECT_GE(GC_size(p), 5 * sizeof(Word));
  // A count this large cannot be allocated, and the call gives null rather than raising.
  EXPECT_EQ(KR_ExtensionAlloc(~Word(0) / 4), nullptr);
}

namespace {
Word RootReturnsFive(Word start) {
  (void)start;
  return 5;
}
Word RootAborted(Word start) {
  (void)start;
  KR_RaiseError(KR_Aborted, nullptr);
}
Word RunUnderThreadStart(Word (*code)(Word)) {
  // The start record is five collected words, with the root procedure in word 0.
  auto start = static_cast<Word*>(GC_malloc(5 * sizeof(Word)));
  start[0] = reinterpret_cast<Word>(code);
  ProcessId p{};
  EXPECT_EQ(KR_Fork(&p, start), 0u);
  // The preset 99 shows if the join never writes the result.
  Word result = 99;
  EXPECT_EQ(KR_JoinCT(&p, &result), 0u);
  return result;
}
}  // namespace

TEST(PreBasics, ThreadStartProcedure) {
  // With the vest unit installed, a root that raises Aborted ends its thread with result 0 instead
  // of passing the signal on.
  KR_install_BulletproofVestImpl(0);
  EXPECT_EQ(RunUnderThreadStart(&RootReturnsFive), 5u);
  EXPECT_EQ(RunUnderThreadStart(&RootAborted), 0u);
}
