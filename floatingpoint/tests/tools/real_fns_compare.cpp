// Hand-run check, not part of ctest: RealFns' Exp, Ln, SqRt, Sin and Cos, called through the
// interface record as a client calls them, against the frozen first form of each
// (real_fns_reference.h) over all 2^32 arguments, bit for bit. Arguments the reference
// refuses are checked through a catch: all of those next to an accepted argument and one in
// every `stride` of the rest.
//
//   build/bin/real_fns_compare [--threads N] [--stride S] [Exp Ln SqRt Sin Cos]
//
// Prints one line per function and exits non-zero on any difference.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "floatingpoint/tests/real_test_util.h"
#include "floatingpoint/tests/tools/real_fns_reference.h"

namespace {

using realtest::World;

struct Function {
  const char* name;
  realref::Result (*reference)(float);
  tavro::ProcSlot<RealFns::Unary> slot;
};
const Function kFunctions[] = {
    {"Exp", realref::Exp, RealFns::Exp}, {"Ln", realref::Ln, RealFns::Ln},
    {"SqRt", realref::SqRt, RealFns::SqRt}, {"Sin", realref::Sin, RealFns::Sin},
    {"Cos", realref::Cos, RealFns::Cos}};

// The outcome a reference error code stands for in the tests' catch.
int OutcomeOf(int error) {
  return error == realref::kDomain ? realtest::kDomain : realtest::kOutOfRange;
}

struct Sweep {
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> values{0}, mismatches{0};
  std::mutex lock;
  std::vector<uint32_t> refused;  // arguments to check through the catch
  std::vector<std::string> shown;
};

constexpr uint64_t kChunk = 1 << 20;

// One worker: chunks of consecutive arguments; values compared here, refused arguments
// collected for the main thread (a raise needs the process the world runs in).
void Work(const Function& fn, const World& w, uint64_t stride, Sweep* sw) {
  std::vector<uint32_t> refused;
  uint64_t values = 0, mismatches = 0;
  std::vector<std::string> shown;
  for (;;) {
    const uint64_t begin = sw->next.fetch_add(kChunk);
    if (begin >= (uint64_t(1) << 32)) break;
    bool prevRefused = fn.reference(realref::FromBits(uint32_t(begin - 1))).error != realref::kNone;
    for (uint64_t a = begin; a < begin + kChunk; a++) {
      const uint32_t bits = uint32_t(a);
      const float x = realref::FromBits(bits);
      const realref::Result want = fn.reference(x);
      const bool isRefused = want.error != realref::kNone;
      if (isRefused) {
        const bool nextRefused = fn.reference(realref::FromBits(bits + 1)).error != realref::kNone;
        if (!prevRefused || !nextRefused || a % stride == 0) refused.push_back(bits);
      } else {
        values++;
        const uint32_t got = realref::Bits(fn.slot(w.realFns, x));
        if (got != realref::Bits(want.value)) {
          mismatches++;
          if (shown.size() < 10) {
            char line[96];
            std::snprintf(line, sizeof line, "  %s(%08X): %08X, the reference %08X", fn.name, bits,
                          got, realref::Bits(want.value));
            shown.push_back(line);
          }
        }
      }
      prevRefused = isRefused;
    }
  }
  sw->values += values;
  sw->mismatches += mismatches;
  std::lock_guard<std::mutex> g(sw->lock);
  sw->refused.insert(sw->refused.end(), refused.begin(), refused.end());
  sw->shown.insert(sw->shown.end(), shown.begin(), shown.end());
}

bool Check(const Function& fn, const World& w, int threads, uint64_t stride) {
  const auto start = std::chrono::steady_clock::now();
  Sweep sw;
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; i++) pool.emplace_back(Work, std::cref(fn), std::cref(w), stride, &sw);
  for (auto& t : pool) t.join();
  uint64_t raiseMismatches = 0;
  for (uint32_t bits : sw.refused) {
    const float x = realref::FromBits(bits);
    const int want = OutcomeOf(fn.reference(x).error);
    const realtest::Raised got = realtest::Calling(w, [&] { fn.slot(w.realFns, x); });
    if (got.outcome != want) {
      raiseMismatches++;
      if (sw.shown.size() < 20) {
        char line[96];
        std::snprintf(line, sizeof line, "  %s(%08X): %s, the reference %s", fn.name, bits,
                      realtest::OutcomeName(got.outcome), realtest::OutcomeName(want));
        sw.shown.push_back(line);
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-5s %llu values, %llu differ; %zu refused arguments checked, %llu differ (%.0f s)\n",
              fn.name, static_cast<unsigned long long>(sw.values.load()),
              static_cast<unsigned long long>(sw.mismatches.load()), sw.refused.size(),
              static_cast<unsigned long long>(raiseMismatches), seconds);
  for (const std::string& s : sw.shown) std::printf("%s\n", s.c_str());
  std::fflush(stdout);
  return sw.mismatches == 0 && raiseMismatches == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = int(std::thread::hardware_concurrency());
  uint64_t stride = 4099;
  std::vector<const Function*> chosen;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--stride") == 0 && i + 1 < argc) {
      stride = std::max(1LL, std::atoll(argv[++i]));
    } else {
      const Function* f = nullptr;
      for (const Function& k : kFunctions)
        if (std::strcmp(argv[i], k.name) == 0) f = &k;
      if (f == nullptr) {
        std::fprintf(stderr, "unknown function %s\n", argv[i]);
        return 2;
      }
      chosen.push_back(f);
    }
  }
  if (chosen.empty())
    for (const Function& k : kFunctions) chosen.push_back(&k);
  const World& w = realtest::Core();
  for (const Function& k : kFunctions) k.slot(w.realFns, 1.0f);  // start the module here
  bool same = true;
  for (const Function* f : chosen) same = Check(*f, w, threads, stride) && same;
  return same ? 0 : 1;
}
