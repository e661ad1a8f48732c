// Simple command lines through KR_DoCommanderCommands beside bash and dash running the same
// number of builtin echo lines, each shell reading its script from a file with its output
// thrown away; the latency of one line at the prompt; the memory after a million lines; and
// the line filter Indent beside sed indenting the same file, of short lines or one long line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "commander/tests/shell_world.h"

namespace {

using namespace shelltest;

constexpr int kLines = 100000;

std::string Lines(const char* line, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += line;
  return s;
}

// Runs f with file descriptor 1 sent to /dev/null.
template <typename F>
void Quietly(F f) {
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  f();
  IO::FlushOutput(W0().io, *IO::StandardOutput(W0().io));
  dup2(saved, 1);
  close(null);
  close(saved);
}

void BM_TavroEchoLines(benchmark::State& state) {
  W0();
  const std::string script = Lines("Echo hello\n", kLines);
  for (auto _ : state) Quietly([&] { KR_DoCommanderCommands(script.c_str()); });
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel("lines");
}
BENCHMARK(BM_TavroEchoLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shell reads the same number of builtin echo lines from a file.
void ShellEchoLines(benchmark::State& state, const char* shell) {
  const std::string path = "/tmp/tavro_bench_echo.sh";
  std::ofstream(path) << Lines("echo hello\n", kLines);
  const std::string cmd = std::string(shell) + " " + path + " >/dev/null";
  if (std::system((std::string("command -v ") + shell + " >/dev/null").c_str()) != 0) {
    state.SkipWithError("shell not installed");
    return;
  }
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("shell failed");
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel("lines");
}
void BM_BashEchoLines(benchmark::State& state) { ShellEchoLines(state, "bash"); }
void BM_DashEchoLines(benchmark::State& state) { ShellEchoLines(state, "dash"); }
BENCHMARK(BM_BashEchoLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DashEchoLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line read, run and answered by a root commander's loop, prompt included.
void BM_LineAtThePrompt(benchmark::State& state) {
  World& w = W0();
  IO::Stream out = IO::RopeOutput(w.io, nullptr);
  CommanderHandle root = CommanderOps::CreateFromStreams(w.ops, nullptr, out, out, nullptr);
  ROPE line = R("Echo hello\n");
  for (auto _ : state) {
    root->in = IO::RopeInput(w.io, line, root->in);
    CommanderOps::ReadEvalPrintLoop(w.ops, root);
    IO::RopeOutput(w.io, out);  // empties it
  }
}
BENCHMARK(BM_LineAtThePrompt);

// The collected heap after a million lines through one root commander, whose history
// keeps every line.
void BM_MemoryAfterAMillionLines(benchmark::State& state) {
  W0();
  const std::string script = Lines("Echo hello\n", 1000000);
  for (auto _ : state) Quietly([&] { KR_DoCommanderCommands(script.c_str()); });
  state.counters["heap_MB"] = double(KR_GCHeapSize()) / (1 << 20);
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  state.counters["rss_MB"] = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}
BENCHMARK(BM_MemoryAfterAMillionLines)->Iterations(1)->Unit(benchmark::kMillisecond);

// A file of short lines and a file of one line of 16 MB, for Indent and its peer sed.
const std::string& ShortLinesFile() {
  static const std::string path = [] {
    std::string p = "/tmp/tavro_bench_short_lines.txt";
    std::ofstream(p) << Lines("a line of some forty characters or so...\n", kLines);
    return p;
  }();
  return path;
}
const std::string& LongLineFile() {
  static const std::string path = [] {
    std::string p = "/tmp/tavro_bench_long_line.txt";
    std::ofstream(p) << std::string(16 << 20, 'x') << "\n";
    return p;
  }();
  return path;
}

void TavroIndent(benchmark::State& state, const std::string& file, int64_t bytes) {
  W0();
  const std::string script = "Indent < " + file + "\n";
  for (auto _ : state) Quietly([&] { KR_DoCommanderCommands(script.c_str()); });
  state.SetBytesProcessed(state.iterations() * bytes);
}
void SedIndent(benchmark::State& state, const std::string& file, int64_t bytes) {
  const std::string cmd = "sed 's/^/        /' " + file + " >/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sed failed");
  state.SetBytesProcessed(state.iterations() * bytes);
}
constexpr int64_t kShortBytes = int64_t(kLines) * 41, kLongBytes = (16 << 20) + 1;
void BM_TavroIndentShortLines(benchmark::State& state) {
  TavroIndent(state, ShortLinesFile(), kShortBytes);
}
void BM_SedIndentShortLines(benchmark::State& state) {
  SedIndent(state, ShortLinesFile(), kShortBytes);
}
void BM_TavroIndentLongLine(benchmark::State& state) {
  TavroIndent(state, LongLineFile(), kLongBytes);
}
void BM_SedIndentLongLine(benchmark::State& state) { SedIndent(state, LongLineFile(), kLongBytes); }
BENCHMARK(BM_TavroIndentShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SedIndentShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavroIndentLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SedIndentLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
