// The world host as a user runs it: loading units of each kind, and refusing bad input
// with a clear message and a non-zero exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct HostRun {
  int status;
  std::string output;
};

// Runs the host with `args` and standard input from `input` (a shell redirection);
// `shellPrefix` (a cd or an environment setting) goes first. The status is the exit code,
// or -1 when the host was killed by a signal.
HostRun Host(const std::string& args, const std::string& shellPrefix = "",
             const std::string& input = "</dev/null") {
  std::string cmd =
      shellPrefix + " " + std::string(TAVRO_HOST_PATH) + " " + args + " " + input + " 2>&1";
  HostRun r{0, {}};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 512> buf;
  while (p && fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  int st = p ? pclose(p) : -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Unit(const char* name) {
  return std::string(TAVRO_TEST_UNITS_DIR) + "/lib" + name + ".so";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder for the files of one test.
std::string TempFolder() {
  std::string pattern = testing::TempDir() + "/tavro_host_XXXXXX";
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern;
}

TEST(Host, StartsTheCoreAlone) {
  HostRun r = Host("");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Host, InstallsCommitsAndRunsAPackage) {
  HostRun r = Host(Unit("SamplePackage"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("SampleImpl started"), std::string::npos) << r.output;
}

TEST(Host, RunsATestProgram) {
  HostRun r = Host(Unit("SampleTestProgram"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("SampleTestProgram ran"), std::string::npos) << r.output;
}

TEST(Host, MissingFileIsRefused) {
  HostRun r = Host("/nonexistent/libNothing.so");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("cannot load /nonexistent/libNothing.so"), std::string::npos)
      << r.output;
}

TEST(Host, FileWithoutEntryPointsIsRefused) {
  HostRun r = Host(Unit("NoEntries"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("has no entry point KR_run_NoEntries"), std::string::npos)
      << r.output;
}

TEST(Host, ExplicitUnitName) {
  HostRun r = Host(Unit("SampleTestProgram") + ":SampleTestProgram");
  EXPECT_EQ(r.status, 0) << r.output;
}

// A unit file cut short, or a file that is no shared library, is refused with one line and
// exit status 2; the dynamic loader never maps it (a cut file used to end in SIGBUS).
TEST(Host, DamagedOrForeignFilesAreRefusedWithOneLine) {
  const std::string real = ReadFile(Unit("SamplePackage"));
  ASSERT_GT(real.size(), 4096u);
  std::string wrongClass = real.substr(0, 64);
  wrongClass[4] = 1;  // ELFCLASS32
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a shared library"},
      {"text", "hello, world\n", "not a shared library"},
      {"header only", real.substr(0, 64), "truncated"},
      {"first 700 bytes", real.substr(0, 700), "truncated"},
      {"first half", real.substr(0, real.size() / 2), "truncated"},
      {"32-bit class", wrongClass, "not a shared library for this host"},
  };
  const std::string folder = TempFolder();
  for (const auto& c : cases) {
    const std::string path = folder + "/libDamaged.so";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    HostRun r = Host(path);
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.output;
    const std::string prefix = "tavro: cannot load " + path + ": ";
    EXPECT_EQ(r.output.rfind(prefix, 0), 0u) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << c.name << ": " << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << c.name << ": " << r.output;
  }
}

// A unit file named without a slash is the file of that name in the current folder: it is
// found there, and never on the library search path.
TEST(Host, NameWithoutSlashIsAFileInTheCurrentFolder) {
  HostRun here = Host("libSampleTestProgram.so", "cd " + std::string(TAVRO_TEST_UNITS_DIR) + " &&");
  EXPECT_EQ(here.status, 0) << here.output;
  EXPECT_NE(here.output.find("SampleTestProgram ran"), std::string::npos) << here.output;

  HostRun elsewhere =
      Host("libSampleTestProgram.so",
           "cd " + TempFolder() + " && LD_LIBRARY_PATH=" + std::string(TAVRO_TEST_UNITS_DIR));
  EXPECT_EQ(elsewhere.status, 2) << elsewhere.output;
  EXPECT_EQ(elsewhere.output.find("SampleTestProgram ran"), std::string::npos) << elsewhere.output;
  EXPECT_NE(elsewhere.output.find("cannot load libSampleTestProgram.so"), std::string::npos)
      << elsewhere.output;
}

}  // namespace

// ---- the root commander ---------------------------------------------------------------------

namespace {

// Runs the host with the script as its piped standard input.
HostRun Script(const std::string& script, const std::string& args = Unit("SampleCommands")) {
  const std::string path = TempFolder() + "/script";
  std::ofstream(path) << script;
  return Host(args, "", "<" + path);
}

TEST(HostCommander, APipedScriptRunsAsABatch) {
  HostRun r = Script("Say hi\nSay there\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "Commander %  hi\nCommander %  there\nCommander % ");
}

TEST(HostCommander, AFailedCommandMakesTheExitStatusOne) {
  HostRun r = Script("Nosuch\nSay after\n");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output,
            "Commander % Failed in PreRegister Nosuch: Unknown command: Nosuch\n"
            "Commander %  after\nCommander % ");
}

// The uncaught-error dialogue never takes the script's next line as its answer.
TEST(HostCommander, AnUncaughtErrorInABatchEatsNoLines) {
  HostRun r = Script("Boom\nSay after\n");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output,
            "Commander % \n*** Uncaught ERROR or SIGNAL: RuntimeError.UnnamedError\n"
            "Commander %  after\nCommander % ");
}

// Reads from fd until `want` has appeared in what was read (at `from` or later) or the time
// is up.
bool ReadUntil(int fd, std::string& seen, const std::string& want, size_t from = 0,
               int ms = 10000) {
  for (int waited = 0; seen.find(want, from) == std::string::npos; waited += 10) {
    if (waited > ms) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return seen.find(want, from) != std::string::npos;
      seen.append(buf, size_t(n));
    }
  }
  return true;
}

// The host started on a new terminal, with its unit files; the terminal's master side reads
// what it shows and types to it. A host still running at the end of the test is killed.
struct PtyHost {
  pid_t pid = -1;
  int master = -1;
  std::string seen;  // everything the terminal showed so far
  explicit PtyHost(const std::vector<std::string>& units) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(TAVRO_HOST_PATH)};
      for (const std::string& u : units) argv.push_back(const_cast<char*>(u.c_str()));
      argv.push_back(nullptr);
      execv(TAVRO_HOST_PATH, argv.data());
      _exit(127);
    }
  }
  ~PtyHost() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  bool Started() const { return pid > 0; }
  // Whether `want` shows (at `from` or later) within ten seconds.
  bool Await(const std::string& want, size_t from = 0) { return ReadUntil(master, seen, want, from); }
  bool Type(const std::string& text) {
    return write(master, text.data(), text.size()) == ssize_t(text.size());
  }
  // Whether the host ends within ten seconds.
  bool Ends() {
    pid_t ended = 0;
    int status = 0;
    for (int i = 0; i < 1000 && (ended = waitpid(pid, &status, WNOHANG)) == 0; i++) usleep(10000);
    return ended == pid;
  }
};

// On a terminal the prompt shows before each read, and Ctrl-C aborts the running command.
TEST(HostCommander, CtrlCAbortsTheRunningCommandOnATerminal) {
  PtyHost host({Unit("SampleCommands")});
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(host.Await("Commander ")) << host.seen;  // the % is in bold
  ASSERT_TRUE(host.Type("Spin\n"));
  ASSERT_TRUE(host.Await("\r\nspinning")) << host.seen;  // running, not the echo
  ASSERT_TRUE(host.Type("\x03"));
  ASSERT_TRUE(host.Await(" -- Aborted")) << host.seen;
  // The loop discards what was typed ahead of the abort, then prompts: type only then.
  ASSERT_TRUE(host.Await("Commander ", host.seen.find(" -- Aborted"))) << host.seen;
  ASSERT_TRUE(host.Type("Say still here\n"));
  EXPECT_TRUE(host.Await("\r\n still here")) << host.seen;  // not the echo
  ASSERT_TRUE(host.Type("\x04"));  // end of input
  EXPECT_TRUE(host.Ends()) << "the host did not end at the end of its input: " << host.seen;
}

// Types "Echo started; " and the command on a new host's terminal, and Ctrl-C once
// "started" shows, so the interrupt comes while the command runs: the command must end with
// " -- Aborted", and the host take the next line.
void InterruptWhileRunning(const std::string& command) {
  PtyHost host({});
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(host.Await("Commander ")) << host.seen;
  ASSERT_TRUE(host.Type("Echo started; " + command + "\n"));
  ASSERT_TRUE(host.Await("\r\nstarted")) << host.seen;  // the output, not the echo
  ASSERT_TRUE(host.Type("\x03"));
  ASSERT_TRUE(host.Await(" -- Aborted")) << host.seen;
  // Ended by the interrupt, not by a failure of its own.
  EXPECT_EQ(host.seen.find("too large"), std::string::npos) << host.seen;
  EXPECT_EQ(host.seen.find("too long"), std::string::npos) << host.seen;
  ASSERT_TRUE(host.Await("Commander ", host.seen.find(" -- Aborted"))) << host.seen;
  ASSERT_TRUE(host.Type("Echo still here\n"));
  EXPECT_TRUE(host.Await("\r\nstill here")) << host.seen;
  ASSERT_TRUE(host.Type("\x04"));
  EXPECT_TRUE(host.Ends()) << host.seen;
}

// Ctrl-C ends a command whose read never ends (a device that never runs dry) or never
// begins (a named pipe no one writes to), and one that waits to open a named pipe no one
// reads (as a redirection or as a master).
TEST(HostCommander, CtrlCEndsReadsThatNeverEndAndPipesThatNeverOpen) {
  const std::string pipe = TempFolder() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& command : {
           std::string("Indent < /dev/zero > /dev/null"),
           std::string("HighlightProof /dev/zero"),
           "Indent < " + pipe,
           "Commander < " + pipe,
           "HighlightProof " + pipe,
           "Echo lost > " + pipe,
           "HighlightProof -out " + pipe + " none.ps",
       }) {
    SCOPED_TRACE(command);
    InterruptWhileRunning(command);
  }
}

// A script whose input never ends in a line feed (standard input from /dev/zero) ends with a
// clear notice and status 1, not with the world's memory gone.
TEST(HostCommander, AnEndlessLineOnStandardInputEndsTheScript) {
  HostRun r = Host("", "timeout 120", "</dev/zero");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output, "Commander %  -- Input line too long\n");
}

// Named pipes carry what their other end writes: a page read by HighlightProof, and lines
// read by a nested commander.
TEST(HostCommander, NamedPipesCarryPagesAndCommands) {
  const std::string folder = TempFolder();
  const std::string pages = folder + "/page.ps", commands = folder + "/commands";
  ASSERT_EQ(mkfifo(pages.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(commands.c_str(), 0600), 0);
  // Writes text once the host has opened the pipe to read (given up after half a minute).
  auto writeLater = [](std::string path, std::string text) {
    return std::thread([path, text] {
      usleep(100000);  // mostly after the host has begun to wait for a writer
      int fd = -1;
      for (int i = 0; i < 3000 && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0; i++)
        usleep(10000);
      if (fd < 0) return;
      fcntl(fd, F_SETFL, 0);
      if (write(fd, text.data(), text.size()) != ssize_t(text.size())) perror("write");
      close(fd);
    });
  };
  std::thread pageWriter =
      writeLater(pages, "%!PS\n0 setgray 72 72 216 72 rectfill showpage\n");
  std::thread commandWriter = writeLater(commands, "Echo from the pipe\n");
  HostRun r = Script("HighlightProof -out " + folder + "/m.ox " + pages + "\nCommander < " + commands +
                         "\nEcho after\n",
                     "");
  pageWriter.join();
  commandWriter.join();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Copy 1:  [1]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("from the pipe\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("after\n"), std::string::npos) << r.output;
}

}  // namespace
