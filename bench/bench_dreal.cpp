// DReal.RealToPair beside std::to_chars with the same number of significant digits, and
// the 64-bit multiply and divide entry points beside the native operations.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "floatingpoint/double_entries.h"
#include "floatingpoint/interfaces/DReal.h"
#include "runtime/unit.h"

extern "C" Word KR_install_FloatingPointPackage(Word);
extern "C" Word KR_run_FloatingPointPackage(Word);

namespace {

// Built once: install the package, commit, run it, then import the DReal record and commit again.
InterfaceRecord* DRealRecord() {
  static InterfaceRecord* r = [] {
    KR_install_FloatingPointPackage(0);
    KR_CommitInstallation();
    KR_run_FloatingPointPackage(0);
    InterfaceRecord* rec = tavro::Import(DReal::kInterface);
    KR_CommitInstallation();
    return rec;
  }();
  return r;
}

// Finite doubles of random bits (every decade), or decimals of a few digits (0.1, 2.75, ...).
std::vector<double> Doubles(bool shortDecimals) {
  // A fixed seed gives the same 4096 values in every run; the timed loops index them with i &
  // 4095.
  std::mt19937_64 g(42);
  std::vector<double> v;
  while (v.size() < 4096) {
    double d;
    if (shortDecimals) {
      // An integer below 100000 divided by a power of ten from 1 to 100000, so a decimal of at
      // most five digits.
      d = double(g() % 100000) / std::pow(10.0, double(g() % 6));
    } else {
      const uint64_t bits = g();
      std::memcpy(&d, &bits, sizeof d);
    }
    // NaN, the infinities and zero are dropped, from either branch.
    if (std::isfinite(d) && d != 0) v.push_back(d);
  }
  return v;
}

void BM_RealToPair(benchmark::State& state) {
  InterfaceRecord* r = DRealRecord();
  // range(0) is the number of significant digits, 6 or 17; range(1) chooses short decimals when
  // nonzero.
  const auto v = Doubles(state.range(1) != 0);
  const int32_t precision = int32_t(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    DReal::DDecimalPair p;
    DReal::RealToPair(r, &p, &v[i++ & 4095], precision);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_RealToPair)->ArgsProduct({{6, 17}, {0, 1}});

void BM_ToChars(benchmark::State& state) {
  const auto v = Doubles(state.range(1) != 0);
  const int precision = int(state.range(0));
  size_t i = 0;
  char buf[64];
  for (auto _ : state) {
    // Scientific format with precision - 1 digits after the point yields precision significant
    // digits, matching RealToPair.
    auto res = std::to_chars(buf, buf + sizeof buf, v[i++ & 4095], std::chars_format::scientific,
                             precision - 1);
    benchmark::DoNotOptimize(res.ptr);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_ToChars)->ArgsProduct({{6, 17}, {0, 1}});

std::vector<uint64_t> Operands(int bits) {
  std::mt19937_64 g(7);
  std::vector<uint64_t> v(4096);
  // The top `bits` bits of a random word, with the low bit set, so every operand is odd, nonzero
  // and below 2^bits; a nonzero divisor needs no check.
  for (auto& x : v) x = (g() >> (64 - bits)) | 1;
  return v;
}

// Runs op over operands of aBits and bBits bits; op takes the operands' addresses.
template <typename Op>
void Binary(benchmark::State& state, int aBits, int bBits, Op op) {
  // Both vectors come from the same seed; b is read one place ahead of a.
  const auto a = Operands(aBits), b = Operands(bBits);
  size_t i = 0;
  for (auto _ : state) {
    const uint64_t r = op(&a[i & 4095], &b[(i + 1) & 4095]);
    i++;
    benchmark::DoNotOptimize(r);
  }
}
// Reinterprets the unsigned operand as signed for the signed entry points.
const int64_t* Signed(const uint64_t* p) { return reinterpret_cast<const int64_t*>(p); }

void BM_DCardMul(benchmark::State& state) {
  Binary(state, 64, int(state.range(0)), [](const uint64_t* a, const uint64_t* b) {
    uint64_t r;
    KR_DCardMulI(&r, a, b);
    return r;
  });
}
BENCHMARK(BM_DCardMul)->Arg(32)->Arg(64);

void BM_NativeMul(benchmark::State& state) {
  Binary(state, 64, int(state.range(0)), [](const uint64_t* a, const uint64_t* b) { return *a * *b; });
}
BENCHMARK(BM_NativeMul)->Arg(32)->Arg(64);

void BM_DIntMul(benchmark::State& state) {
  // A 32-bit value times a 30-bit value stays below 2^62, so the signed product fits in 64 bits.
  Binary(state, 32, 30, [](const uint64_t* a, const uint64_t* b) {
    int64_t r;
    KR_DIntMulI(&r, Signed(a), Signed(b));
    return uint64_t(r);
  });
}
BENCHMARK(BM_DIntMul);

void BM_DCardDiv(benchmark::State& state) {
  Binary(state, 64, int(state.range(0)), [](const uint64_t* a, const uint64_t* b) {
    uint64_t r;
    KR_DCardDivI(&r, a, b);
    return r;
  });
}
// Divisors of 16 and 48 bits into 64-bit dividends.
BENCHMARK(BM_DCardDiv)->Arg(16)->Arg(48);

void BM_NativeDiv(benchmark::State& state) {
  Binary(state, 64, int(state.range(0)), [](const uint64_t* a, const uint64_t* b) { return *a / *b; });
}
BENCHMARK(BM_NativeDiv)->Arg(16)->Arg(48);

void BM_DIntDiv(benchmark::State& state) {
  // The dividend uses all 64 bits, so read as signed it is negative when its top bit is set; the
  // 20-bit divisor is always positive.
  Binary(state, 64, 20, [](const uint64_t* a, const uint64_t* b) {
    int64_t r;
    KR_DIntDivI(&r, Signed(a), Signed(b));
    return uint64_t(r);
  });
}
BENCHMARK(BM_DIntDiv);

}  // namespace

BENCHMARK_MAIN();
