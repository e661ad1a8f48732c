// Leaving the world, the debugger hook and formatted output to a descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/process_record.h"
#include "platform/kernel/tests/kernel_test_util.h"

namespace {

// Reads until read returns 0 or fails, so on a pipe it returns only once every write end is
// closed; an error just ends the text early.
std::string ReadAll(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

TEST(World, FPrintFWritesFormattedTextToTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The expected 13 bytes are "x|-42|ok|beef": 1+1+3+1+2+1+4.
  EXPECT_EQ(KR_FPrintF(fds[1], "%c|%d|%s|%lx", 'x', -42, "ok", 0xbeefUL), 13);
  // A character passed as a signed byte comes out as that byte.
  EXPECT_EQ(KR_FPrintF(fds[1], "%c", static_cast<int>(static_cast<signed char>(0xE9))), 1);
  // Without closing the write end, ReadAll would block waiting for more input.
  close(fds[1]);
  EXPECT_EQ(ReadAll(fds[0]), std::string("x|-42|ok|beef\xE9"));
  close(fds[0]);
  // A bad descriptor must report failure; a null format returns -1 before anything is written.
  EXPECT_LT(KR_FPrintF(-1, "lost"), 0);
  EXPECT_LT(KR_FPrintF(1, nullptr), 0);
}

class WorldDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WorldDeath, ExitWorldUsesTheCodesLowByte) {
  EXPECT_EXIT(KR_ExitWorld(0), ::testing::ExitedWithCode(0), "");
  // -1 as a Word has every bit set, so its low byte 0xFF gives status 255.
  EXPECT_EXIT(KR_ExitWorld(static_cast<Word>(-1)), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(KR_ExitWorld(3), ::testing::ExitedWithCode(3), "");
}

TEST_F(WorldDeath, ExitWorldFlushesBufferedOutput) {
  // The child must see the same file name: fork it instead of running the test again.
  GTEST_FLAG_SET(death_test_style, "fast");
  char path[] = "/tmp/tavro_exit_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EXIT(
      {
        FILE* f = fopen(path, "w");
        fputs("still buffered", f);
        KR_ExitWorld(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The child exited through _exit, so the text is there only if KR_ExitWorld flushed the child's
  // stdio buffer first.
  fd = open(path, O_RDONLY);
  EXPECT_EQ(ReadAll(fd), "still buffered");
  close(fd);
  unlink(path);
}

TEST_F(WorldDeath, CallDebuggerNamesTheUncaughtSignalAndEndsWithStatusOne) {
  EXPECT_EXIT(KR_CallDebugger(5), ::testing::ExitedWithCode(1),
              "tavro: uncaught signal \\(debugger hook, code 5\\)");
  // With lastSignal set, the message also carries that signal in hex; the pattern escapes its
  // parentheses.
  EXPECT_EXIT(
      {
        kr_current_process()->lastSignal = 0x1234;
        KR_CallDebugger(5);
      },
      ::testing::ExitedWithCode(1), "tavro: uncaught signal 0x1234 \\(debugger hook, code 5\\)");
}

}  // namespace
