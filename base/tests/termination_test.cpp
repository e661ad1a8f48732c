// Termination through its interface record. Quitting ends the process, so each quit runs in
// a forked child whose standard output and exit status the test reads.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "base/interfaces/Termination.h"
#include "base/tests/rope_test_util.h"
#include "runtime/interfaces/SafeStorage.h"

using namespace unittest;

namespace {

InterfaceRecord* Term() {
  ropetest::R();
  InterfaceRecord* r = CoreInterface(Termination::kInterface);
  *Termination::DebuggingMode(r) = 0;  // every test starts out of debugging mode
  return r;
}

// Registered once per process: A, then B, then R (which raises while gRaise is set). A and B
// write, through stdio and unflushed, while gArmed is set.
bool gArmed = false, gRaise = false;
int gCalls = 0;
Word gError;  // an ERROR of the test
void BeforeQuit(Word name) {
  gCalls++;
  if (gArmed) printf("[%c]", char(name));
}
void RaiseBeforeQuit(Word) {
  gCalls++;
  if (gRaise) KR_RaiseError(tavro::W(&gError), nullptr);
}
void RegisterOnce(InterfaceRecord* r) {
  static bool done = false;
  if (done) return;
  done = true;
  Termination::CallBeforeQuitWorld(r, &tavro::ProcOf<BeforeQuit>, 'A');
  Termination::CallBeforeQuitWorld(r, &tavro::ProcOf<BeforeQuit>, 'B');
  Termination::CallBeforeQuitWorld(r, &tavro::ProcOf<RaiseBeforeQuit>, 0);
}

struct Exit {
  int status;  // -1: did not exit normally
  std::string out;
};

// Runs quit() in a forked child with its standard output on a pipe.
Exit InChild(const std::function<void()>& quit) {
  fflush(nullptr);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    gArmed = true;
    quit();
    _exit(99);  // QuitWorld returned
  }
  close(fds[1]);
  Exit e{-1, ""};
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) e.out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
  return e;
}

TEST(Termination, MessageNewlineAndStatus) {
  InterfaceRecord* r = Term();
  const struct {
    std::string message;
    bool flag;
    std::string out;
    int status;
  } table[] = {
      {"abcd", true, "abcd\n", 0},     {"abc\n", true, "abc\n", 0},
      {"", true, "", 0},               {"x", false, "x\n", 255},
      {"two\nlines", false, "two\nlines\n", 255},
      {"\n", true, "\n", 0},
  };
  for (const auto& t : table) {
    ROPE message = ropetest::Flat(t.message);
    Exit e = InChild([&] { Termination::QuitWorld(r, message, t.flag); });
    EXPECT_EQ(e.out, t.out) << t.message;
    EXPECT_EQ(e.status, t.status) << t.message;
  }
  Exit e = InChild([&] { Termination::QuitWorld(r, nullptr, true); });  // NIL: the empty rope
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.status, 0);
}

TEST(Termination, ProceduresRunNewestFirstBeforeTheMessage) {
  InterfaceRecord* r = Term();
  RegisterOnce(r);
  ROPE message = ropetest::Flat("bye");
  Exit e = InChild([&] {
    printf("(before)");  // earlier output, still in stdio's buffer, comes first
    Termination::QuitWorld(r, message, true);
  });
  EXPECT_EQ(e.out, "(before)[B][A]bye\n");
  EXPECT_EQ(e.status, 0);
}

TEST(Termination, DebuggingMode) {
  InterfaceRecord* r = Term();
  RegisterOnce(r);
  ROPE message = ropetest::Flat("stop");
  Termination::SetDebuggingMode(r);
  EXPECT_EQ(*Termination::DebuggingMode(r), 1u);
  // With flag TRUE: DebugQuit with the message; no procedure ran, nothing was written.
  gCalls = 0;
  testing::internal::CaptureStdout();
  Caught c = Catching(Termination::DebugQuit(r), [&] { Termination::QuitWorld(r, message, true); }, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], tavro::W(message));
  EXPECT_EQ(gCalls, 0);
  // With flag FALSE the world ends with status -1, as out of debugging mode.
  Exit e = InChild([&] { Termination::QuitWorld(r, message, false); });
  EXPECT_EQ(e.out, "[B][A]stop\n");
  EXPECT_EQ(e.status, 255);
}

TEST(Termination, RaisingProcedureStopsTheQuit) {
  InterfaceRecord* r = Term();
  RegisterOnce(r);
  gRaise = true;
  gCalls = 0;
  testing::internal::CaptureStdout();
  Caught c = Catching(tavro::W(&gError), [&] { Termination::QuitWorld(r, ropetest::Flat("no"), true); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the message is not written
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(gCalls, 1);  // the newest procedure raised; the others did not run
  gRaise = false;
}

TEST(Termination, NestedProcedureIsRefused) {
  InterfaceRecord* r = Term();
  InterfaceRecord* safe = tavro::Import(SafeStorage::kInterface);
  static ProcDescriptor nested{tavro::W(&tavro::Adapter<BeforeQuit>::Call), 1};
  EXPECT_TRUE(Catching(SafeStorage::NestedProcedureValue(safe),
                       [&] { Termination::CallBeforeQuitWorld(r, &nested, 'N'); })
                  .raised);
}

}  // namespace
