// Simple command lines through KR_DoCommanderCommands beside bash and dash running the same
// number of builtin echo lines, each shell reading its script from a file with its output
// thrown away; the latency of one line at the prompt; and the memory after a million lines.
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
BENCHMARK(BM_TavroEchoLines)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_BashEchoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashEchoLines)->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();
