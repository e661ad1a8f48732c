// Ropes beside libstdc++'s __gnu_cxx::crope (<ext/rope>), in the same run: building
// character by character and by chunks, random Fetch on balanced and degenerate ropes of 1
// to 100 MB, Substr, Replace at random places, Flatten, Equal and Compare of same-content
// ropes of different shapes, Find and Balance. Every Tavro call goes through the Rope
// interface record, as a client's would.
// <ext/rope> first: the collector's headers define __GC, which selects a variant of it
// that does not compile.
#include <ext/rope>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "base/interfaces/Rope.h"
#include "bench/collector_bench.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace {

using __gnu_cxx::crope;

InterfaceRecord* RopeRecord() {
  static InterfaceRecord* r = [] {
    KR_install_TavroCore(0);
    InterfaceRecord* x = tavro::Import(Rope::kInterface);
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

constexpr int64_t kMB = 1 << 20;
constexpr int32_t kChunk = 1000;

// The characters every rope is made of: a fixed pseudo-random text, repeated.
const std::vector<char>& Source() {
  static std::vector<char> s = [] {
    std::vector<char> v(size_t(kMB) + kChunk);
    std::mt19937 g(7);
    for (char& c : v) c = char('a' + g() % 26);
    return v;
  }();
  return s;
}
const char* SourceAt(int64_t i) { return Source().data() + i % kMB; }

ROPE FlatOf(const char* p, int32_t n) {
  TextRope t = Rope::NewText(RopeRecord(), n);
  std::memcpy(t->Chars(), p, size_t(n));
  return t;
}

// ---- builders -------------------------------------------------------------------------------

ROPE BuildChunks(int64_t size, int32_t chunk) {
  InterfaceRecord* rope = RopeRecord();
  ROPE r = nullptr;
  for (int64_t i = 0; i < size; i += chunk)
    r = Rope::Concat(rope, r, FlatOf(SourceAt(i), int32_t(std::min<int64_t>(chunk, size - i))));
  return r;
}
ROPE BuildChars(int64_t size) {
  InterfaceRecord* rope = RopeRecord();
  ROPE r = nullptr;
  for (int64_t i = 0; i < size; i++) r = Rope::Concat(rope, r, Rope::FromChar(rope, uint8_t(*SourceAt(i))));
  return r;
}
crope CropeChunks(int64_t size, int32_t chunk) {
  crope r;
  for (int64_t i = 0; i < size; i += chunk)
    r.append(SourceAt(i), size_t(std::min<int64_t>(chunk, size - i)));
  return r;
}
crope CropeChars(int64_t size) {
  crope r;
  for (int64_t i = 0; i < size; i++) r.push_back(*SourceAt(i));
  return r;
}

// Ropes kept between benchmarks, by size in MB (1, 10, 100): balanced (built by chunks,
// then balanced) and degenerate (built character by character). Static data, seen by the collector.
ROPE gBalanced[101], gDegenerate[101], gOtherShape[101];
std::unique_ptr<crope> cBalanced[101], cDegenerate[101], cOtherShape[101];

ROPE Balanced(int64_t mb) {
  if (gBalanced[mb] == nullptr)
    gBalanced[mb] = Rope::Balance(RopeRecord(), BuildChunks(mb * kMB, kChunk), 0, Rope::kMaxInt, 24);
  return gBalanced[mb];
}
ROPE Degenerate(int64_t mb) {
  if (gDegenerate[mb] == nullptr) gDegenerate[mb] = BuildChars(mb * kMB);
  return gDegenerate[mb];
}
ROPE OtherShape(int64_t mb) {
  if (gOtherShape[mb] == nullptr) gOtherShape[mb] = BuildChunks(mb * kMB, 777);
  return gOtherShape[mb];
}
crope& CBalanced(int64_t mb) {
  if (!cBalanced[mb]) {
    cBalanced[mb] = std::make_unique<crope>(CropeChunks(mb * kMB, kChunk));
    cBalanced[mb]->balance();
  }
  return *cBalanced[mb];
}
crope& CDegenerate(int64_t mb) {
  if (!cDegenerate[mb]) cDegenerate[mb] = std::make_unique<crope>(CropeChars(mb * kMB));
  return *cDegenerate[mb];
}
crope& COtherShape(int64_t mb) {
  if (!cOtherShape[mb]) cOtherShape[mb] = std::make_unique<crope>(CropeChunks(mb * kMB, 777));
  return *cOtherShape[mb];
}

// Random positions in [0, n - room).
std::vector<int32_t> Positions(int64_t n, int64_t room) {
  std::vector<int32_t> v(1 << 16);
  std::mt19937_64 g(11);
  for (auto& p : v) p = int32_t(g() % uint64_t(n - room));
  return v;
}
constexpr size_t kPosMask = (1 << 16) - 1;

// ---- building ---------------------------------------------------------------------------------

void BM_BuildChars_Tavro(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(BuildChars(st.range(0)));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
void BM_BuildChars_Crope(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(CropeChars(st.range(0)));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

void BM_AppendChunks_Tavro(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(BuildChunks(st.range(0), kChunk));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}
void BM_AppendChunks_Crope(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(CropeChunks(st.range(0), kChunk));
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

// Concatenating two large ropes (a new node over both; crope shares both the same way).
void BM_ConcatLarge_Tavro(benchmark::State& st) {
  ROPE a = Balanced(st.range(0)), b = OtherShape(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Concat(RopeRecord(), a, b));
}
void BM_ConcatLarge_Crope(benchmark::State& st) {
  const crope &a = CBalanced(st.range(0)), &b = COtherShape(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(a + b);
}

// ---- random Fetch ------------------------------------------------------------------------------

void FetchTavro(benchmark::State& st, ROPE r) {
  auto pos = Positions(Rope::Size(RopeRecord(), r), 1);
  size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Fetch(RopeRecord(), r, pos[i++ & kPosMask]));
}
void FetchCrope(benchmark::State& st, const crope& r) {
  auto pos = Positions(int64_t(r.size()), 1);
  size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(r[size_t(pos[i++ & kPosMask])]);
}
void BM_FetchBalanced_Tavro(benchmark::State& st) { FetchTavro(st, Balanced(st.range(0))); }
void BM_FetchBalanced_Crope(benchmark::State& st) { FetchCrope(st, CBalanced(st.range(0))); }
void BM_FetchDegenerate_Tavro(benchmark::State& st) { FetchTavro(st, Degenerate(st.range(0))); }
void BM_FetchDegenerate_Crope(benchmark::State& st) { FetchCrope(st, CDegenerate(st.range(0))); }

// ---- Substr and Replace at random places ---------------------------------------------------------

void BM_Substr_Tavro(benchmark::State& st) {
  ROPE r = Balanced(st.range(0));
  auto pos = Positions(Rope::Size(RopeRecord(), r), 10000);
  size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Substr(RopeRecord(), r, pos[i++ & kPosMask], 10000));
}
void BM_Substr_Crope(benchmark::State& st) {
  const crope& r = CBalanced(st.range(0));
  auto pos = Positions(int64_t(r.size()), 10000);
  size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(r.substr(size_t(pos[i++ & kPosMask]), 10000));
}

void BM_Replace_Tavro(benchmark::State& st) {
  ROPE r = Balanced(st.range(0));
  ROPE with = FlatOf("replacement text", 16);
  auto pos = Positions(Rope::Size(RopeRecord(), r), 100);
  size_t i = 0;
  for (auto _ : st)
    benchmark::DoNotOptimize(Rope::Replace(RopeRecord(), r, pos[i++ & kPosMask], 10, with));
}
void BM_Replace_Crope(benchmark::State& st) {
  const crope& r = CBalanced(st.range(0));
  auto pos = Positions(int64_t(r.size()), 100);
  size_t i = 0;
  for (auto _ : st) {
    crope c = r;
    c.replace(size_t(pos[i++ & kPosMask]), 10, "replacement text");
    benchmark::DoNotOptimize(c);
  }
}

// Many edits in a row on one rope: each works on the result of the last.
void BM_ReplaceChain_Tavro(benchmark::State& st) {
  ROPE with = FlatOf("edit", 4);
  auto pos = Positions(kMB, 100);
  for (auto _ : st) {
    ROPE r = Balanced(1);
    for (int k = 0; k < 1000; k++) r = Rope::Replace(RopeRecord(), r, pos[size_t(k)], 3, with);
    benchmark::DoNotOptimize(r);
  }
}
void BM_ReplaceChain_Crope(benchmark::State& st) {
  auto pos = Positions(kMB, 100);
  for (auto _ : st) {
    crope r = CBalanced(1);
    for (int k = 0; k < 1000; k++) r.replace(size_t(pos[size_t(k)]), 3, "edit");
    benchmark::DoNotOptimize(r);
  }
}

// ---- Flatten and moves ---------------------------------------------------------------------------------

// A new flat text of the largest size from a random place (crope: the substring as a new
// flat string).
void BM_Flatten_Tavro(benchmark::State& st) {
  ROPE r = st.range(1) ? Degenerate(st.range(0)) : Balanced(st.range(0));
  auto pos = Positions(Rope::Size(RopeRecord(), r), 32767);
  size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Flatten(RopeRecord(), r, pos[i++ & kPosMask], 32767));
  st.SetBytesProcessed(st.iterations() * 32767);
}
void BM_Flatten_Crope(benchmark::State& st) {
  const crope& r = st.range(1) ? CDegenerate(st.range(0)) : CBalanced(st.range(0));
  auto pos = Positions(int64_t(r.size()), 32767);
  size_t i = 0;
  for (auto _ : st) {
    crope s = r.substr(size_t(pos[i++ & kPosMask]), 32767);
    benchmark::DoNotOptimize(s.c_str());
  }
  st.SetBytesProcessed(st.iterations() * 32767);
}

// The same range into a buffer of the caller's: UnsafeMoveChars and crope's copy.
void BM_MoveChars_Tavro(benchmark::State& st) {
  ROPE r = st.range(1) ? Degenerate(st.range(0)) : Balanced(st.range(0));
  auto pos = Positions(Rope::Size(RopeRecord(), r), 32767);
  std::vector<char> buf(32767);
  size_t i = 0;
  for (auto _ : st) {
    Rope::ByteBlock b{buf.data(), 0, 32767};
    benchmark::DoNotOptimize(Rope::UnsafeMoveChars(RopeRecord(), &b, r, pos[i++ & kPosMask]));
  }
  st.SetBytesProcessed(st.iterations() * 32767);
}
void BM_MoveChars_Crope(benchmark::State& st) {
  const crope& r = st.range(1) ? CDegenerate(st.range(0)) : CBalanced(st.range(0));
  auto pos = Positions(int64_t(r.size()), 32767);
  std::vector<char> buf(32767);
  size_t i = 0;
  for (auto _ : st) {
    r.copy(size_t(pos[i++ & kPosMask]), 32767, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(st.iterations() * 32767);
}

// The whole rope into one buffer.
void BM_MoveAll_Tavro(benchmark::State& st) {
  ROPE r = st.range(1) ? Degenerate(st.range(0)) : Balanced(st.range(0));
  std::vector<char> buf(size_t(st.range(0) * kMB));
  for (auto _ : st) {
    Rope::ByteBlock b{buf.data(), 0, intptr_t(buf.size())};
    benchmark::DoNotOptimize(Rope::UnsafeMoveChars(RopeRecord(), &b, r, 0));
  }
  st.SetBytesProcessed(st.iterations() * int64_t(buf.size()));
}
void BM_MoveAll_Crope(benchmark::State& st) {
  const crope& r = st.range(1) ? CDegenerate(st.range(0)) : CBalanced(st.range(0));
  std::vector<char> buf(r.size());
  for (auto _ : st) {
    r.copy(0, r.size(), buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(st.iterations() * int64_t(buf.size()));
}

// ---- comparison and search ----------------------------------------------------------------------

void BM_Equal_Tavro(benchmark::State& st) {
  ROPE a = Balanced(st.range(0)), b = st.range(1) ? Degenerate(st.range(0)) : OtherShape(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Equal(RopeRecord(), a, b, true));
  st.SetBytesProcessed(st.iterations() * st.range(0) * kMB);
}
void BM_Equal_Crope(benchmark::State& st) {
  const crope& a = CBalanced(st.range(0));
  const crope& b = st.range(1) ? CDegenerate(st.range(0)) : COtherShape(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(a == b);
  st.SetBytesProcessed(st.iterations() * st.range(0) * kMB);
}

void BM_Compare_Tavro(benchmark::State& st) {
  ROPE a = Balanced(st.range(0)), b = OtherShape(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Compare(RopeRecord(), a, b, true));
  st.SetBytesProcessed(st.iterations() * st.range(0) * kMB);
}
void BM_Compare_Crope(benchmark::State& st) {
  const crope &a = CBalanced(st.range(0)), &b = COtherShape(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(a.compare(b));
  st.SetBytesProcessed(st.iterations() * st.range(0) * kMB);
}

// A pattern that occurs only near the end.
void BM_Find_Tavro(benchmark::State& st) {
  int64_t n = st.range(0) * kMB;
  ROPE r = Rope::Concat(RopeRecord(), Balanced(st.range(0)), FlatOf("needle-in-a-haystack", 20));
  ROPE pat = FlatOf("needle-in-a-haystack", 20);
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Find(RopeRecord(), r, pat, 0, true));
  st.SetBytesProcessed(st.iterations() * n);
}
void BM_Find_Crope(benchmark::State& st) {
  int64_t n = st.range(0) * kMB;
  crope r = CBalanced(st.range(0)) + "needle-in-a-haystack";
  for (auto _ : st) benchmark::DoNotOptimize(r.find("needle-in-a-haystack"));
  st.SetBytesProcessed(st.iterations() * n);
}

// ---- balancing ------------------------------------------------------------------------------

// A rope of 1 MB edited at 1000 random places (kept between runs), balanced as a whole.
ROPE gEdited;
std::unique_ptr<crope> cEdited;
void BM_Balance_Tavro(benchmark::State& st) {
  if (gEdited == nullptr) {
    auto pos = Positions(kMB, 100);
    ROPE with = FlatOf("edited in place", 15);
    gEdited = Balanced(1);
    for (int k = 0; k < 1000; k++) gEdited = Rope::Replace(RopeRecord(), gEdited, pos[size_t(k)], 7, with);
  }
  for (auto _ : st) benchmark::DoNotOptimize(Rope::Balance(RopeRecord(), gEdited, 0, 2147483647, 24));
}
void BM_Balance_Crope(benchmark::State& st) {
  if (!cEdited) {
    auto pos = Positions(kMB, 100);
    cEdited = std::make_unique<crope>(CBalanced(1));
    for (int k = 0; k < 1000; k++) cEdited->replace(size_t(pos[size_t(k)]), 7, "edited in place");
  }
  for (auto _ : st) {
    crope c = *cEdited;
    c.balance();
    benchmark::DoNotOptimize(c);
  }
}

// ---- registration, size by size ----------------------------------------------------------------

// Every benchmark of a size runs before any rope of a larger size is built, and within a
// size the degenerate rope (the largest heap) comes last. The ropes are kept between
// benchmarks, and the collector marks every live one at each collection: a 100 MB rope
// built character by character is more than a GB of nodes, and marking it would be
// charged to every allocation of the 1 MB benchmarks that ran after it.
using benchmark::kMicrosecond;
using benchmark::kMillisecond;

// 1 MB.
BENCHMARK(BM_BuildChars_Tavro)->Arg(kMB)->Unit(kMillisecond);
BENCHMARK(BM_BuildChars_Crope)->Arg(kMB)->Unit(kMillisecond);
BENCHMARK(BM_AppendChunks_Tavro)->Arg(kMB)->Unit(kMillisecond);
BENCHMARK(BM_AppendChunks_Crope)->Arg(kMB)->Unit(kMillisecond);
BENCHMARK(BM_ConcatLarge_Tavro)->Arg(1);
BENCHMARK(BM_ConcatLarge_Crope)->Arg(1);
BENCHMARK(BM_FetchBalanced_Tavro)->Arg(1);
BENCHMARK(BM_FetchBalanced_Crope)->Arg(1);
BENCHMARK(BM_FetchDegenerate_Tavro)->Arg(1);
BENCHMARK(BM_FetchDegenerate_Crope)->Arg(1);
BENCHMARK(BM_Substr_Tavro)->Arg(1);
BENCHMARK(BM_Substr_Crope)->Arg(1);
BENCHMARK(BM_Replace_Tavro)->Arg(1);
BENCHMARK(BM_Replace_Crope)->Arg(1);
BENCHMARK(BM_ReplaceChain_Tavro)->Unit(kMicrosecond);
BENCHMARK(BM_ReplaceChain_Crope)->Unit(kMicrosecond);
BENCHMARK(BM_Flatten_Tavro)->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_Flatten_Crope)->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_MoveChars_Tavro)->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_MoveChars_Crope)->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_Balance_Tavro)->Unit(kMicrosecond);
BENCHMARK(BM_Balance_Crope)->Unit(kMicrosecond);

// 10 MB: the balanced ropes' benchmarks before the degenerate rope is built.
BENCHMARK(BM_AppendChunks_Tavro)->Arg(10 * kMB)->Unit(kMillisecond);
BENCHMARK(BM_AppendChunks_Crope)->Arg(10 * kMB)->Unit(kMillisecond);
BENCHMARK(BM_FetchBalanced_Tavro)->Arg(10);
BENCHMARK(BM_FetchBalanced_Crope)->Arg(10);
BENCHMARK(BM_MoveAll_Tavro)->Args({10, 0})->Unit(kMillisecond);
BENCHMARK(BM_MoveAll_Crope)->Args({10, 0})->Unit(kMillisecond);
BENCHMARK(BM_Equal_Tavro)->Args({10, 0})->Unit(kMillisecond);
BENCHMARK(BM_Equal_Crope)->Args({10, 0})->Unit(kMillisecond);
BENCHMARK(BM_Compare_Tavro)->Arg(10)->Unit(kMillisecond);
BENCHMARK(BM_Compare_Crope)->Arg(10)->Unit(kMillisecond);
BENCHMARK(BM_Find_Tavro)->Arg(10)->Unit(kMillisecond);
BENCHMARK(BM_Find_Crope)->Arg(10)->Unit(kMillisecond);
BENCHMARK(BM_FetchDegenerate_Tavro)->Arg(10);
BENCHMARK(BM_FetchDegenerate_Crope)->Arg(10);
BENCHMARK(BM_MoveAll_Tavro)->Args({10, 1})->Unit(kMillisecond);
BENCHMARK(BM_MoveAll_Crope)->Args({10, 1})->Unit(kMillisecond);
BENCHMARK(BM_Equal_Tavro)->Args({10, 1})->Unit(kMillisecond);
BENCHMARK(BM_Equal_Crope)->Args({10, 1})->Unit(kMillisecond);

// 100 MB, the same way.
BENCHMARK(BM_ConcatLarge_Tavro)->Arg(100);
BENCHMARK(BM_ConcatLarge_Crope)->Arg(100);
BENCHMARK(BM_FetchBalanced_Tavro)->Arg(100);
BENCHMARK(BM_FetchBalanced_Crope)->Arg(100);
BENCHMARK(BM_Substr_Tavro)->Arg(100);
BENCHMARK(BM_Substr_Crope)->Arg(100);
BENCHMARK(BM_Replace_Tavro)->Arg(100);
BENCHMARK(BM_Replace_Crope)->Arg(100);
BENCHMARK(BM_Flatten_Tavro)->Args({100, 0});
BENCHMARK(BM_Flatten_Crope)->Args({100, 0});
BENCHMARK(BM_MoveChars_Tavro)->Args({100, 0});
BENCHMARK(BM_MoveChars_Crope)->Args({100, 0});
BENCHMARK(BM_FetchDegenerate_Tavro)->Arg(100);
BENCHMARK(BM_FetchDegenerate_Crope)->Arg(100);
BENCHMARK(BM_Flatten_Tavro)->Args({100, 1});
BENCHMARK(BM_Flatten_Crope)->Args({100, 1});
BENCHMARK(BM_MoveChars_Tavro)->Args({100, 1});
BENCHMARK(BM_MoveChars_Crope)->Args({100, 1});

}  // namespace

TAVRO_COLLECTOR_BENCHMARK_MAIN()
