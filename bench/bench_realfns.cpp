// RealFns' Exp, Ln, Sin and SqRt called through the interface record as a client calls them
// (one indirect call), beside glibc's expf, logf, sinf and sqrtf on the same arguments, each
// called as the library's function through a pointer the compiler cannot see through (so
// sqrtf is libm's procedure, not an inlined instruction): the like-for-like peers. The rows
// named "direct" call glibc as a plain C call would, letting the compiler inline sqrtf as one
// sqrtss. Each benchmark also reports the function's accuracy over a wider sample: the
// largest and the mean error in units in the last place of the exact result (mpfr at 128
// bits).
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "floatingpoint/interfaces/RealFns.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace {

InterfaceRecord* Fns() {
  static InterfaceRecord* r = [] {
    KR_install_TavroCore(0);
    InterfaceRecord* rec = tavro::Import(RealFns::kInterface);
    KR_CommitInstallation();
    return rec;
  }();
  return r;
}

enum Fn { kExp, kLn, kSin, kSqRt };

// Arguments spread over the range a caller would use.
std::vector<float> Arguments(Fn fn, size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> v(n);
  for (float& x : v) {
    switch (fn) {
      case kExp: x = -87.0f + 175.0f * u(g); break;
      case kLn: x = std::exp2(-120.0f + 240.0f * u(g)); break;
      case kSin: x = -20.0f + 40.0f * u(g); break;
      case kSqRt: x = std::exp2(-126.0f + 252.0f * u(g)); break;
    }
  }
  return v;
}

float Ours(InterfaceRecord* r, Fn fn, float x) {
  switch (fn) {
    case kExp: return RealFns::Exp(r, x);
    case kLn: return RealFns::Ln(r, x);
    case kSin: return RealFns::Sin(r, x);
    case kSqRt: return RealFns::SqRt(r, x);
  }
  return 0;
}
// Who computes: RealFns through its record, or glibc through a pointer or by a direct call.
enum Peer { kOurs, kPointer, kDirect };

float Glibc(Fn fn, float x) {
  switch (fn) {
    case kExp: return expf(x);
    case kLn: return logf(x);
    case kSin: return sinf(x);
    case kSqRt: return sqrtf(x);
  }
  return 0;
}
using Unary = float (*)(float);
Unary GlibcPointer(Fn fn) {
  Unary f = nullptr;
  switch (fn) {
    case kExp: f = &expf; break;
    case kLn: f = &logf; break;
    case kSin: f = &sinf; break;
    case kSqRt: f = &sqrtf; break;
  }
  asm volatile("" : "+r"(f));  // the compiler no longer knows which function it is
  return f;
}

struct Accuracy {
  double maxUlps = 0, meanUlps = 0;
};

Accuracy Measure(Fn fn, bool ours) {
  const std::vector<float> args = Arguments(fn, 100000, 7);
  mpfr_t x, y;
  mpfr_inits2(128, x, y, static_cast<mpfr_ptr>(nullptr));
  Accuracy a;
  for (float v : args) {
    mpfr_set_flt(x, v, MPFR_RNDN);
    switch (fn) {
      case kExp: mpfr_exp(y, x, MPFR_RNDN); break;
      case kLn: mpfr_log(y, x, MPFR_RNDN); break;
      case kSin: mpfr_sin(y, x, MPFR_RNDN); break;
      case kSqRt: mpfr_sqrt(y, x, MPFR_RNDN); break;
    }
    const float got = ours ? Ours(Fns(), fn, v) : Glibc(fn, v);
    const double exact = mpfr_get_d(y, MPFR_RNDN);
    // The unit in the last place of the exact value's binade in single precision.
    const int e = std::max(std::ilogb(float(exact)), -126);
    const double ulps = std::fabs(double(got) - exact) / std::ldexp(1.0, e - 23);
    a.maxUlps = std::max(a.maxUlps, ulps);
    a.meanUlps += ulps / double(args.size());
  }
  mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
  return a;
}

template <Fn fn, Peer peer>
void BM_Fn(benchmark::State& state) {
  const std::vector<float> args = Arguments(fn, 1024, 1);
  static const Accuracy a = Measure(fn, peer == kOurs);
  InterfaceRecord* r = Fns();
  const Unary f = GlibcPointer(fn);
  size_t i = 0;
  for (auto _ : state) {
    float y;
    switch (peer) {
      case kOurs: y = Ours(r, fn, args[i]); break;
      case kPointer: y = f(args[i]); break;
      case kDirect: y = Glibc(fn, args[i]); break;
    }
    benchmark::DoNotOptimize(y);
    i = (i + 1) & 1023;
  }
  state.counters["max_ulps"] = a.maxUlps;
  state.counters["mean_ulps"] = a.meanUlps;
}

BENCHMARK(BM_Fn<kExp, kOurs>)->Name("RealFns.Exp");
BENCHMARK(BM_Fn<kExp, kPointer>)->Name("glibc expf");
BENCHMARK(BM_Fn<kExp, kDirect>)->Name("glibc expf direct");
BENCHMARK(BM_Fn<kLn, kOurs>)->Name("RealFns.Ln");
BENCHMARK(BM_Fn<kLn, kPointer>)->Name("glibc logf");
BENCHMARK(BM_Fn<kLn, kDirect>)->Name("glibc logf direct");
BENCHMARK(BM_Fn<kSin, kOurs>)->Name("RealFns.Sin");
BENCHMARK(BM_Fn<kSin, kPointer>)->Name("glibc sinf");
BENCHMARK(BM_Fn<kSin, kDirect>)->Name("glibc sinf direct");
BENCHMARK(BM_Fn<kSqRt, kOurs>)->Name("RealFns.SqRt");
BENCHMARK(BM_Fn<kSqRt, kPointer>)->Name("glibc sqrtf");
BENCHMARK(BM_Fn<kSqRt, kDirect>)->Name("glibc sqrtf direct (inlined sqrtss)");

}  // namespace

BENCHMARK_MAIN();
