// Reads that never end by themselves, from a source that never ends (/dev/zero, a rope of
// two thousand million blanks) or one that never speaks (a named pipe without a writer), and
// named pipes opened without their other end: each ends with ABORTED when another process
// aborts the reader. Lines and tokens longer than IO::kMaxLine fail instead of filling the
// world's memory; long runs are gathered into ropes a piece at a time. A hang is caught by a
// watchdog.
#include <dirent.h>
#include <fcntl.h>
#include <gc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "platform/outside/outside_util.h"
#include "platform/outside/tests/outside_test_util.h"
#include "tests/watchdog.h"

namespace outsidetest {
namespace {

constexpr int kWatchdogSeconds = 120;

std::string Trimmed(ROPE r) {
  std::string s = S(r);
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Another process that aborts the calling one after a pause; joined at the end of the scope.
class AbortLater {
 public:
  explicit AbortLater(int ms) {
    start_ = static_cast<Start*>(GC_malloc(sizeof(Start)));
    start_->code = W(&Abort);
    start_->ms = Word(ms);
    KR_GetCurrent(&start_->target);
    EXPECT_EQ(KR_Fork(&aborter_, reinterpret_cast<Word*>(start_)), 0u);
  }
  ~AbortLater() {
    Word result = 0;
    KR_JoinCT(&aborter_, &result);
  }

 private:
  struct Start {
    Word code;
    Word pad[4];
    ProcessId target;
    Word ms;
  };
  static Word Abort(Word start) {
    auto* s = As<Start*>(start);
    usleep(useconds_t(s->ms * 1000));
    CommanderSys::AbortProcess(Started().sys, &s->target);
    return 0;
  }
  Start* start_;
  ProcessId aborter_{};
};

// "Read how" reads its input to its end, if it has one, the way named: "line" (ReadLine),
// "lineinto" (ReadLineInto, as the line filters do), "char" (ReadChar), "block" (ReadBlock,
// 64 KiB at a time), "chars" (ReadChars, 1 MiB at a time) or "token" (ReadToken with the
// default classifier, for which NUL and blank separate tokens).
void RegisterReader() {
  static bool done = [] {
    RegisterCommand("Read", [](CommanderHandle cmd) {
      const std::string how = Trimmed(cmd->commandLine);
      IO::Stream in = cmd->in;
      Catching(StreamEnd(), [&] {
        if (how == "line") {
          for (;;) IO::ReadLine(IOr(), in);
        } else if (how == "lineinto") {
          for (TEXT t = nullptr;;) t = IO::ReadLineInto(IOr(), in, t);
        } else if (how == "char") {
          for (;;) IO::ReadChar(IOr(), in);
        } else if (how == "block") {
          std::vector<uint8_t> buf(65536);
          Rope::ByteBlock b{buf.data(), 0, intptr_t(buf.size())};
          while (IO::ReadBlock(IOr(), in, &b) != 0) {
          }
        } else if (how == "chars") {
          while (outside::RopeSize(Started().rope, IO::ReadChars(IOr(), in, 1 << 20, false)) != 0) {
          }
        } else if (how == "token") {
          for (IO::TokenResult t{};;) IO::ReadToken(IOr(), &t, in, nullptr);
        }
      });
      return CommandResult{0, nullptr};
    });
    RegisterCommand("Copy", [](CommanderHandle cmd) {  // line by line, as a filter does
      for (;;) {
        ROPE line = nullptr;
        if (Catching(StreamEnd(), [&] { line = IO::ReadLine(IOr(), cmd->in); }).raised) break;
        IO::WriteRope(IOr(), cmd->out, line, 0, Rope::kMaxInt);
        IO::WriteChar(IOr(), cmd->out, '\n');
      }
      return CommandResult{0, nullptr};
    });
    RegisterCommand("Slurp", [](CommanderHandle cmd) {  // all of the input in one read
      IO::WriteRope(IOr(), cmd->out, IO::ReadChars(IOr(), cmd->in, Rope::kMaxInt, false), 0,
                    Rope::kMaxInt);
      return CommandResult{0, nullptr};
    });
    RegisterCommand("Say", [](CommanderHandle cmd) {
      IO::WriteRope(IOr(), cmd->out, R(Trimmed(cmd->commandLine) + "\n"), 0, Rope::kMaxInt);
      return CommandResult{0, nullptr};
    });
    return true;
  }();
  (void)done;
}

// The descriptors the test process has open.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) n++;
    closedir(d);
  }
  return n;
}

// Readers that never end on /dev/zero, and on the rope of blanks (where ReadChars takes
// pieces of the rope without reading them).
constexpr const char* kEndlessReaders[] = {"lineinto", "char", "block", "chars", "token"};
constexpr const char* kEndlessRopeReaders[] = {"lineinto", "char", "block", "token"};

TEST(EndlessReads, ADeviceThatNeverEndsGivesWayToAnAbort) {
  RegisterReader();
  unittest::Watchdog dog(kWatchdogSeconds, "a read of /dev/zero");
  for (const char* how : kEndlessReaders) {
    SCOPED_TRACE(how);
    CommanderHandle root = RootHandle(In(""), Out());
    AbortLater abort(50);
    auto c = Catching(Aborted(), [&] { outsidetest::Run(root, std::string("RedirectIO -from /dev/zero Read ") + how); });
    EXPECT_TRUE(c.raised);
  }
}

// A rope stream is read a buffer at a time too: 2147483647 blanks take seconds to read.
TEST(EndlessReads, ALongRopeGivesWayToAnAbort) {
  RegisterReader();
  unittest::Watchdog dog(kWatchdogSeconds, "a read of a long rope");
  ROPE blanks = Rope::MakeConstantRope(Started().rope, ' ', Rope::kMaxInt);
  for (const char* how : kEndlessRopeReaders) {
    SCOPED_TRACE(how);
    CommanderHandle root = RootHandle(IO::RopeInput(IOr(), blanks, nullptr), Out());
    AbortLater abort(50);
    auto c = Catching(Aborted(), [&] { outsidetest::Run(root, std::string("Read ") + how); });
    EXPECT_TRUE(c.raised);
  }
}

// A named pipe no one writes to is opened at once and read in steps; one no one reads is
// waited for in steps. Either way an abort ends the command, and what RedirectIO had opened
// is closed.
TEST(NamedPipes, WithoutTheOtherEndTheyWaitUntilAborted) {
  RegisterReader();
  unittest::Watchdog dog(kWatchdogSeconds, "a named pipe without its other end");
  TempDir dir;
  const std::string pipe = dir.File("pipe"), plain = dir.File("plain");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  WriteFile(plain, "text\n");
  const std::string lines[] = {
      "RedirectIO -from " + pipe + " Read line",
      "RedirectIO -from " + pipe + " Read block",
      "RedirectIO -to " + pipe + " Say x",
      "RedirectIO -from " + plain + " -to " + pipe + " Say x",
      "RedirectIO -from " + pipe + " -to " + dir.File("out") + " Read line",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    CommanderHandle root = RootHandle(In(""), Out());
    const int before = OpenDescriptors();
    {
      AbortLater abort(100);
      EXPECT_TRUE(Catching(Aborted(), [&] { outsidetest::Run(root, line); }).raised);
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST(NamedPipes, CarryWhatTheOtherEndWrites) {
  RegisterReader();
  unittest::Watchdog dog(kWatchdogSeconds, "a named pipe with both ends");
  TempDir dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto writeLater = [&](std::string text) {
    return std::thread([&pipe, text] {
      usleep(50000);  // mostly after the reader has opened the pipe
      int fd = open(pipe.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t at = 0; at < text.size();) {
        ssize_t k = write(fd, text.data() + at, text.size() - at);
        if (k <= 0) break;
        at += size_t(k);
      }
      close(fd);
    });
  };
  std::string big;
  for (int i = 0; i < 20000; i++) big += "line " + std::to_string(i) + "\n";
  for (const std::string& text : {std::string("one\ntwo\n"), std::string(), big}) {
    IO::Stream out = Out();
    CommanderHandle root = RootHandle(In(""), out);
    std::thread writer = writeLater(text);
    CommandResult r = outsidetest::Run(root, "RedirectIO -from " + pipe + " Copy");
    writer.join();
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(Written(out), text);
  }
  // The other way: a reader that opens the pipe after RedirectIO has begun to wait for one.
  std::string got;
  std::thread reader([&] {
    usleep(50000);
    int fd = open(pipe.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buf[4096];
    for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
    close(fd);
  });
  CommanderHandle root = RootHandle(In(""), Out());
  CommandResult r = outsidetest::Run(root, "RedirectIO -to " + pipe + " Say through the pipe");
  reader.join();
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(got, "through the pipe\n");
}

// ---- lines and tokens longer than the readers hold ---------------------------------------------

ROPE ReadLineOf(IO::Stream s) { return IO::ReadLine(IOr(), s); }
ROPE ReadTokenOf(IO::Stream s) {
  IO::TokenResult t{};
  IO::ReadToken(IOr(), &t, s, nullptr);
  return t.token;
}

// What two reads of the stream gave: the size of the first, then the failure code of the
// second ("6" is kTooLong) and whether it named the stream, or the size of the second.
std::string TwoReads(IO::Stream s, ROPE (*read)(IO::Stream)) {
  std::string r = std::to_string(outside::RopeSize(Started().rope, read(s))) + " ";
  ROPE second = nullptr;
  auto c = Catching(StreamFailure(), [&] { second = read(s); }, 2);
  if (c.raised) return r + "failed " + std::to_string(c.args[0]) + (c.args[1] == W(s) ? " on s" : "");
  return r + std::to_string(outside::RopeSize(Started().rope, second));
}

// A line of IO::kMaxLine characters is read and a longer one refused, from a file and from a
// rope alike; so is a token from a file, while one from a rope is never longer than its rope.
TEST(LongReads, ALineOrTokenBeyondTheLimitFailsAndOneAtItIsRead) {
  RegisterReader();
  const std::string atLimit(size_t(IO::kMaxLine), 'a'), beyond(size_t(IO::kMaxLine) + 1, 'b');
  TempDir dir;
  WriteFile(dir.File("lines"), atLimit + "\n" + beyond + "\nnext\n");
  WriteFile(dir.File("tokens"), atLimit + " " + beyond + " next\n");
  for (bool line : {true, false}) {
    SCOPED_TRACE(line ? "lines" : "tokens");
    auto read = line ? &ReadLineOf : &ReadTokenOf;
    IO::Stream out = Out();
    CommanderHandle root = RootHandle(In(""), out);
    RegisterCommand("TwoReads", [read](CommanderHandle cmd) {
      IO::WriteRope(IOr(), cmd->out, R(TwoReads(cmd->in, read)), 0, Rope::kMaxInt);
      return CommandResult{0, nullptr};
    });
    outsidetest::Run(root, "RedirectIO -from " + dir.File(line ? "lines" : "tokens") + " TwoReads");
    EXPECT_EQ(Written(out), "16777216 failed 6 on s");
    const InterfaceRecord* rope = Started().rope;
    IO::Stream s = IO::RopeInput(
        IOr(),
        Rope::Concat(rope, Rope::MakeConstantRope(rope, 'a', IO::kMaxLine),
                     Rope::Concat(rope, R(line ? "\n" : " "),
                                  Rope::MakeConstantRope(rope, 'b', IO::kMaxLine + 1))),
        nullptr);
    EXPECT_EQ(TwoReads(s, read), line ? "16777216 failed 6 on s" : "16777216 16777217");
  }
}

// A line of /dev/zero never ends: reading it is a failure of the stream, not the world's end.
TEST(LongReads, AnEndlessLineFailsTheRead) {
  RegisterReader();
  unittest::Watchdog dog(kWatchdogSeconds, "ReadLine on /dev/zero");
  CommanderHandle root = RootHandle(In(""), Out());
  auto c = Catching(StreamFailure(), [&] { outsidetest::Run(root, "RedirectIO -from /dev/zero Read line"); }, 1);
  ASSERT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], Word(IO::kTooLong));
}

// ---- building ropes a piece at a time ----------------------------------------------------------

// A run read from a file is gathered a text at a time: every byte arrives, in order.
TEST(RopeBuilder, ReadCharsFromAFileGathersEveryByte) {
  RegisterReader();
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  TempDir dir;
  for (size_t n : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(200000)}) {
    std::string text;
    for (size_t i = 0; i < n; i++) text += char(rng.Byte());
    WriteFile(dir.File("bytes"), text);
    IO::Stream out = Out();
    CommanderHandle root = RootHandle(In(""), out);
    outsidetest::Run(root, "RedirectIO -from " + dir.File("bytes") + " Slurp");
    EXPECT_EQ(Written(out), text) << n;
  }
}

[[noreturn]] void RaiseTooLong(void*) { KR_RaiseError(UnnamedError(), nullptr); }

TEST(RopeBuilder, GathersWhatAStringWouldAndStopsAtItsLimit) {
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  const InterfaceRecord* rope = Started().rope;
  for (int round = 0; round < 30; round++) {
    outside::RopeBuilder b(rope, size_t(Rope::kMaxInt), &RaiseTooLong, nullptr);
    std::string model;
    const size_t target = rng.Below(round < 10 ? 100 : 200000);
    while (model.size() < target) {
      if (rng.Below(2) == 0) {
        char c = char(rng.Byte());
        b.Add(c);
        model += c;
      } else {
        std::string run(rng.Below(rng.Below(4) == 0 ? 70000 : 40), char('a' + rng.Below(26)));
        b.Add(run);
        model += run;
      }
      ASSERT_EQ(b.Size(), model.size());
      if (rng.Below(100) == 0) {  // taken midway, and gathered on from empty
        ASSERT_EQ(S(b.Take()), model);
        model.clear();
      }
    }
    EXPECT_EQ(S(b.Take()), model);
    EXPECT_EQ(b.Size(), 0u);
  }
  // Exactly at the limit is taken; one more is refused.
  for (size_t extra : {0, 1}) {
    const size_t limit = 100000;
    outside::RopeBuilder b(rope, limit, &RaiseTooLong, nullptr);
    auto c = Catching(UnnamedError(), [&] {
      b.Add(std::string(limit - 1, 'x'));
      b.Add(extra == 0 ? std::string("y") : std::string("yz"));
      EXPECT_EQ(outside::RopeSize(rope, b.Take()), int32_t(limit));
    });
    EXPECT_EQ(c.raised, extra == 1);
  }
}

// Long texts are quoted a piece at a time: the pieces join to the escapes of the whole text.
TEST(RopeBuilder, LongTextsQuoteAsAWhole) {
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  for (size_t n : {size_t(65535), size_t(65536), size_t(65537), size_t(300000)}) {
    std::string text;
    for (size_t i = 0; i < n; i++) text += char(rng.Byte());
    std::string escaped;
    outside::AppendEscaped(escaped, text);
    EXPECT_EQ(S(Convert::QuoteRope(Started().convert, R(text), true)), "\"" + escaped + "\"");
    EXPECT_EQ(S(Convert::QuoteRope(Started().convert, R(text), false)), escaped);
  }
}

}  // namespace
}  // namespace outsidetest
