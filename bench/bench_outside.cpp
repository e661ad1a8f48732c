// The outside services on the interpreter's path, each beside a C++ peer: reading lines from
// a rope input stream (std::getline on a std::istringstream), from a file stream
// (std::getline on a std::ifstream), and lines longer than a flat text (std::getline on a
// std::istringstream), reading white-space tokens
// (operator>> on a std::istringstream), formatting an INT with "%g" into a ROPE (snprintf
// into a std::string), and looking a command up in the registry (a std::unordered_map of
// std::string behind a std::mutex).
#include <benchmark/benchmark.h>
#include <gc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/outside_util.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);
extern "C" Word KR_install_OutsidePackage(Word);
extern "C" Word KR_run_OutsidePackage(Word);

namespace {

struct Bound {
  InterfaceRecord* io;
  InterfaceRecord* commander;
  InterfaceRecord* rope;
};
std::string Script(int lines);
constexpr int kScriptLines = 1000;

// The script in a file, made once; it also becomes the world's standard input, so the
// standard input stream is a file stream on it.
const std::string& ScriptFile() {
  static std::string path = [] {
    char name[] = "/tmp/bench_outside_XXXXXX";
    int fd = mkstemp(name);
    std::string text = Script(kScriptLines);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
    lseek(fd, 0, SEEK_SET);
    dup2(fd, 0);
    close(fd);
    return std::string(name);
  }();
  return path;
}

const Bound& Setup() {
  static Bound b = [] {
    ScriptFile();  // before the package makes its standard input stream
    KR_install_TavroCore(0);
    KR_install_OutsidePackage(0);
    KR_CommitInstallation();
    KR_run_OutsidePackage(0);
    Bound r{tavro::Import(IO::kInterface), tavro::Import(Commander::kInterface),
            tavro::Import(Rope::kInterface)};
    KR_CommitInstallation();
    return r;
  }();
  return b;
}

ROPE R(const std::string& s) { return outside::MakeRope(Setup().rope, s); }

std::string Script(int lines) {
  std::string s;
  for (int i = 0; i < lines; i++) s += "Echo line number " + std::to_string(i) + " of the script\n";
  return s;
}

void BM_ReadLineRopeStream(benchmark::State& state) {
  const Bound& b = Setup();
  ROPE script = R(Script(1000));
  IO::Stream s = nullptr;
  for (auto _ : state) {
    s = IO::RopeInput(b.io, script, s);
    for (int i = 0; i < 1000; i++) benchmark::DoNotOptimize(IO::ReadLine(b.io, s));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReadLineRopeStream);

void BM_GetlineIstringstream(benchmark::State& state) {
  std::string script = Script(1000);
  for (auto _ : state) {
    std::istringstream in(script);
    std::string line;
    for (int i = 0; i < 1000; i++) {
      std::getline(in, line);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GetlineIstringstream);

// The same lines from a file: the standard input stream, set back to the start each time.
void BM_ReadLineFileStream(benchmark::State& state) {
  const Bound& b = Setup();
  IO::Stream s = *IO::StandardInput(b.io);
  for (auto _ : state) {
    IO::SetPosition(b.io, s, 0);
    for (int i = 0; i < kScriptLines; i++) benchmark::DoNotOptimize(IO::ReadLine(b.io, s));
  }
  state.SetItemsProcessed(state.iterations() * kScriptLines);
}
BENCHMARK(BM_ReadLineFileStream);

void BM_GetlineIfstream(benchmark::State& state) {
  std::ifstream in(ScriptFile());
  std::string line;
  for (auto _ : state) {
    in.clear();
    in.seekg(0);
    for (int i = 0; i < kScriptLines; i++) {
      std::getline(in, line);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kScriptLines);
}
BENCHMARK(BM_GetlineIfstream);

// Lines longer than a flat text, gathered a piece at a time.
std::string LongLines() {
  std::string s;
  for (int i = 0; i < 10; i++) s += std::string(100000, char('a' + i)) + "\n";
  return s;
}

void BM_ReadLongLinesRopeStream(benchmark::State& state) {
  const Bound& b = Setup();
  ROPE text = R(LongLines());
  IO::Stream s = nullptr;
  for (auto _ : state) {
    s = IO::RopeInput(b.io, text, s);
    for (int i = 0; i < 10; i++) benchmark::DoNotOptimize(IO::ReadLine(b.io, s));
  }
  state.SetBytesProcessed(state.iterations() * 1000010);
}
BENCHMARK(BM_ReadLongLinesRopeStream);

void BM_GetlineLongLinesIstringstream(benchmark::State& state) {
  std::string text = LongLines();
  for (auto _ : state) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 10; i++) {
      std::getline(in, line);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * 1000010);
}
BENCHMARK(BM_GetlineLongLinesIstringstream);

void BM_ReadTokenRopeStream(benchmark::State& state) {
  const Bound& b = Setup();
  ROPE line = R("Echo line number 12 of the script\n");
  const ProcDescriptor* classify = *IO::TokenClassifier(b.io);
  IO::Stream s = nullptr;
  for (auto _ : state) {
    s = IO::RopeInput(b.io, line, s);
    for (int i = 0; i < 7; i++) {
      IO::TokenResult t{};
      IO::ReadToken(b.io, &t, s, classify);
      benchmark::DoNotOptimize(t.token);
    }
  }
  state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_ReadTokenRopeStream);

void BM_ExtractIstringstream(benchmark::State& state) {
  std::string line = "Echo line number 12 of the script\n";
  for (auto _ : state) {
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < 7; i++) {
      in >> word;
      benchmark::DoNotOptimize(word.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_ExtractIstringstream);

void BM_FormatRope1Int(benchmark::State& state) {
  const Bound& b = Setup();
  ROPE format = R("count %g of %g");
  int32_t i = 0;
  for (auto _ : state) {
    IO::Value v = IO::IntValue(i++);
    benchmark::DoNotOptimize(IO::FormatRope1(b.io, format, &v));
  }
}
BENCHMARK(BM_FormatRope1Int);

void BM_SnprintfInt(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "count %d of ", i++);
    std::string s(buf, size_t(n));
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_SnprintfInt);

constexpr int kCommands = 300;
std::string CommandName(int i) { return "Command" + std::to_string(i * 7919 % 1009); }

void BM_CommanderLookup(benchmark::State& state) {
  const Bound& b = Setup();
  static ProcDescriptor proc{0, 0};
  static ROPE* names = [&] {
    auto* n = static_cast<ROPE*>(GC_MALLOC_UNCOLLECTABLE(kCommands * sizeof(ROPE)));
    for (int i = 0; i < kCommands; i++) {
      n[i] = R(CommandName(i));
      Commander::Register(b.commander, n[i], &proc, nullptr, 0, true);
    }
    return n;
  }();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Commander::Lookup(b.commander, names[i++ % kCommands]));
}
BENCHMARK(BM_CommanderLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, int> table;
  std::mutex lock;
  std::vector<std::string> names;
  for (int i = 0; i < kCommands; i++) {
    names.push_back(CommandName(i));
    table[names.back()] = i;
  }
  int i = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> g(lock);
    benchmark::DoNotOptimize(table.find(names[size_t(i++ % kCommands)]));
  }
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace

BENCHMARK_MAIN();
