// Tests of the outside commands: "RedirectIO" with files, "-pipe" and "|", "StackTrace" and
// "PreRegister", run through the stand-in interpreter.
#include <gc.h>
#include <unistd.h>

#include <cctype>

#include "platform/outside/tests/outside_test_util.h"

namespace outsidetest {
namespace {

std::string Trimmed(ROPE r) {
  std::string s = S(r);
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Commands of the tests: Echo writes its arguments and a line feed; Cat copies its input;
// Upper copies its input in upper case; Boom writes and then raises the unnamed error;
// Fail fails with its arguments as message.
void RegisterTestCommands() {
  static bool done = [] {
    RegisterCommand("Echo", [](CommanderHandle cmd) {
      IO::WriteRope(IOr(), cmd->out, R(Trimmed(cmd->commandLine) + "\n"), 0, Rope::kMaxInt);
      return CommandResult{0, nullptr};
    });
    auto copy = [](CommanderHandle cmd, bool upper) {
      for (;;) {
        ROPE line = nullptr;
        if (Catching(StreamEnd(), [&] { line = IO::ReadLine(IOr(), cmd->in); }).raised) break;
        std::string s = S(line) + "\n";
        if (upper)
          for (char& c : s) c = char(std::toupper(c));
        IO::WriteRope(IOr(), cmd->out, R(s), 0, Rope::kMaxInt);
      }
      return CommandResult{0, nullptr};
    };
    RegisterCommand("Cat", [=](CommanderHandle cmd) { return copy(cmd, false); });
    RegisterCommand("Upper", [=](CommanderHandle cmd) { return copy(cmd, true); });
    RegisterCommand("Boom", [](CommanderHandle cmd) -> CommandResult {
      IO::WriteRope(IOr(), cmd->out, R("partial"), 0, Rope::kMaxInt);
      KR_RaiseError(UnnamedError(), nullptr);
    });
    RegisterCommand("Fail", [](CommanderHandle cmd) {
      return CommandResult{Started().failure, R(Trimmed(cmd->commandLine))};
    });
    return true;
  }();
  (void)done;
}

struct Shell {
  IO::Stream out = Out();
  CommanderHandle root;
  Shell() {
    RegisterTestCommands();
    root = RootHandle(In(""), out);
  }
  CommandResult Run(const std::string& line) { return outsidetest::Run(root, line); }
  std::string Output() { return Written(out); }
};

bool Failed(const CommandResult& r) { return r.result == Started().failure; }

TEST(RedirectIO, OutputToAFileAndAppending) {
  TempDir dir;
  Shell sh;
  std::string f = dir.File("out.txt");
  CommandResult r = sh.Run("RedirectIO -to " + f + " Echo hello there");
  EXPECT_FALSE(Failed(r));
  EXPECT_EQ(ReadFile(f), "hello there\n");
  sh.Run("RedirectIO -append " + f + " Echo again");
  EXPECT_EQ(ReadFile(f), "hello there\nagain\n");
  sh.Run("RedirectIO -to " + f + " Echo replaced");
  EXPECT_EQ(ReadFile(f), "replaced\n");
  EXPECT_EQ(sh.Output(), "");  // nothing reached the commander's own output
}

TEST(RedirectIO, InputFromAFileAndBoth) {
  TempDir dir;
  Shell sh;
  std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  WriteFile(in, "first\nsecond\n");
  sh.Run("RedirectIO -from " + in + " Cat");
  EXPECT_EQ(sh.Output(), "first\nsecond\n");
  sh.Run("RedirectIO -from " + in + " -to " + out + " Upper");
  EXPECT_EQ(ReadFile(out), "FIRST\nSECOND\n");
}

TEST(RedirectIO, QuotedNamesStayFileNames) {
  TempDir dir;
  Shell sh;
  // A quoted name that looks like a switch and a command is still one file name.
  std::string name = dir.File("-pipe Echo x");
  sh.Run("RedirectIO -to \"" + name + "\" Echo quoted");
  EXPECT_EQ(ReadFile(name), "quoted\n");
  EXPECT_EQ(sh.Output(), "");
}

TEST(RedirectIO, PipeFeedsTheBarCommand) {
  Shell sh;
  EXPECT_FALSE(Failed(sh.Run("RedirectIO -pipe Echo piped text")));
  EXPECT_EQ(sh.Output(), "");
  sh.Run("| Upper");
  EXPECT_EQ(sh.Output(), "PIPED TEXT\n");
  // The output is taken by the first "|" only.
  CommandResult again = sh.Run("| Upper");
  EXPECT_TRUE(Failed(again));
  EXPECT_EQ(S(again.msg), "Error: Invalid pipe syntax");
  // A pipe with no command after it fails too.
  sh.Run("RedirectIO -pipe Echo x");
  EXPECT_EQ(S(sh.Run("|").msg), "Error: Invalid pipe syntax");
}

TEST(RedirectIO, PipesOfOneHandleDoNotMix) {
  Shell a, b;
  a.Run("RedirectIO -pipe Echo for a");
  b.Run("RedirectIO -pipe Echo for b");
  b.Run("| Cat");
  a.Run("| Cat");
  EXPECT_EQ(a.Output(), "for a\n");
  EXPECT_EQ(b.Output(), "for b\n");
}

TEST(RedirectIO, Errors) {
  TempDir dir;
  Shell sh;
  std::string f = dir.File("f"), g = dir.File("g"), missing = dir.File("missing");
  const struct {
    std::string line, msg;
  } cases[] = {
      {"RedirectIO -to " + f + " -to " + g + " Echo", "Error: Multiple output redirection"},
      {"RedirectIO -to " + f + " -append " + g + " Echo", "Error: Multiple output redirection"},
      {"RedirectIO -to " + f + " -pipe Echo", "Error: Multiple output redirection"},
      {"RedirectIO -from " + f + " -from " + g + " Echo", "Error: Multiple input redirection"},
      {"RedirectIO -to", "Error: Invalid redirection syntax"},
      {"RedirectIO -to \"\" Echo", "Error: Invalid redirection syntax"},
      {"RedirectIO -to " + f,
       "Usage: RedirectIO [-from file] [-to file | -append file] [-pipe] command"},
      {"RedirectIO -from " + missing + " Cat",
       "RedirectIO: cannot open " + missing + ": No such file or directory"},
      {"RedirectIO -to " + dir.path + " Echo", "RedirectIO: cannot open " + dir.path + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CommandResult r = sh.Run(c.line);
    EXPECT_TRUE(Failed(r));
    EXPECT_EQ(S(r.msg), c.msg);
  }
  EXPECT_EQ(access(f.c_str(), F_OK), -1);  // nothing was opened before the refusals
}

TEST(RedirectIO, TheCommandsResultComesBackAndFilesCloseOnUnwind) {
  TempDir dir;
  Shell sh;
  std::string f = dir.File("f");
  CommandResult r = sh.Run("RedirectIO -to " + f + " Fail disk full");
  EXPECT_TRUE(Failed(r));
  EXPECT_EQ(S(r.msg), "disk full");
  // The message went to the commander's err stream (the stand-in interpreter prints it at
  // both levels; the real one prints a message once).
  EXPECT_EQ(sh.Output().substr(0, 10), "disk full\n");
  auto c = Catching(UnnamedError(), [&] { sh.Run("RedirectIO -to " + f + " Boom"); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(ReadFile(f), "partial");  // the file was flushed and closed by the unwind
}

// A read from a pipe that stays empty waits until the reading process is aborted.
TEST(RedirectIO, AWaitingReadIsAborted) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Shell sh;
  struct Start {
    Word code;
    Word pad[4];
    ProcessId target;
  };
  auto* s = static_cast<Start*>(GC_malloc(sizeof(Start)));
  s->code = W(+[](Word start) -> Word {
    usleep(200000);
    CommanderSys::AbortProcess(Started().sys, &As<Start*>(start)->target);
    return 0;
  });
  KR_GetCurrent(&s->target);
  ProcessId aborter{};
  ASSERT_EQ(KR_Fork(&aborter, reinterpret_cast<Word*>(s)), 0u);
  std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  auto c = Catching(Aborted(), [&] { sh.Run("RedirectIO -from " + path + " Cat"); });
  EXPECT_TRUE(c.raised);
  Word result = 0;
  KR_JoinCT(&aborter, &result);
  close(fds[0]);
  close(fds[1]);
}

// ---- StackTrace and PreRegister ------------------------------------------------------------------

TEST(StackTrace, WritesFramesToTheOutput) {
  Shell sh;
  EXPECT_FALSE(Failed(sh.Run("StackTrace 5")));
  std::string out = sh.Output();
  EXPECT_NE(out.find("  #0 "), std::string::npos) << out;
  EXPECT_EQ(out.find("  #5 "), std::string::npos) << out;
  CommandResult bad = sh.Run("StackTrace -x");
  EXPECT_TRUE(Failed(bad));
  EXPECT_EQ(S(bad.msg), "Usage: StackTrace [frames]");
}

TEST(PreRegister, LoadsOnlyPackagesOfTheWorldsFolder) {
  Shell sh;
  for (const char* name : {"../lib/libTavroCore", "a/b", "x y", "NoSuchPackageHere", "TavroCore",
                           "OutsidePackage", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    CommandResult r = sh.Run(std::string("PreRegister ") + name);
    EXPECT_TRUE(Failed(r));
    EXPECT_EQ(S(r.msg), std::string("Unknown command: ") + name);
  }
  CommandResult r = sh.Run("PreRegister");
  EXPECT_EQ(S(r.msg), "Unknown command: ");

  EXPECT_EQ(Commander::Lookup(Started().commander, R("OutsideSampleCommand")), nullptr);
  for (int round = 0; round < 2; round++) {  // the second finds the package loaded already
    CommandResult ok = sh.Run("PreRegister OutsideSampleCommand");
    EXPECT_FALSE(Failed(ok));
    EXPECT_EQ(S(As<ROPE>(ok.result)), "OutsideSampleCommand");
  }
  Shell fresh;
  fresh.Run("OutsideSampleCommand");
  EXPECT_EQ(fresh.Output(), "sample ran\n");
}

}  // namespace
}  // namespace outsidetest
