// HighlightProof's pages per minute for a letter page at 300 and 600 spots per inch, beside
// memcpy of the same page buffers (a 2-bit page and a 1-bit separation), and the phases of
// a page: imaging (a proof without a master), compressing a separation, writing a master
// page, and separating (what the whole proof takes beyond the other three).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "highlight/tests/proof_world.h"
#include "platform/imager/interfaces/Imager.h"
#include "platform/imager/interfaces/ImagerColor.h"
#include "platform/imager/interfaces/ImagerOmbrafax.h"
#include "platform/imager/interfaces/ImagerPixel.h"
#include "platform/imager/interfaces/ImagerPixelArray.h"
#include "platform/imager/interfaces/ImagerSample.h"
#include "platform/imager/interfaces/QuarnCompress.h"
#include "runtime/local_proc.h"

namespace {

using namespace prooftest;

constexpr int kCopies = 10;

// A page of twenty bars and blocks in black, red and blue.
std::string PageText() {
  std::string s = "%!\n";
  for (int i = 0; i < 20; i++) {
    s += i % 3 == 0 ? "0 setgray " : i % 3 == 1 ? "1 0 0 setrgbcolor " : "0 0 1 setrgbcolor ";
    s += std::to_string(30 + 25 * i) + " " + std::to_string(40 + 30 * i) + " " +
         std::to_string(200 + 10 * i) + " 60 rectfill\n";
  }
  return s + "showpage\n";
}

struct Setup {
  Setup() {
    Folder();
    WriteFile("page.ps", PageText());
    RunScript("Require Tavro PSRegister\n");
  }
};
void Ready() { static Setup s; }

// Letter page buffers at spi, landscape: 32-bit words of the 2-bit and the 1-bit buffer.
int64_t PageWords(int spi) {
  int64_t wordsWide = (int64_t(11) * spi + 31) / 32;
  return wordsWide * (int64_t(17) * spi / 2);
}

void ProofPages(benchmark::State& state, bool master) {
  Ready();
  const std::string line = "HighlightProof -spi " + std::to_string(state.range(0)) + " -copies " +
                           std::to_string(kCopies) + (master ? " -out m.ox" : "") + " page.ps\n";
  for (auto _ : state) RunScript(line);
  state.counters["pages_per_min"] = benchmark::Counter(double(kCopies) * 60, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Proof(benchmark::State& state) { ProofPages(state, true); }
void BM_ProofImagingOnly(benchmark::State& state) { ProofPages(state, false); }

// The peer: copying the page's buffers once per page.
void BM_MemcpyPageBuffers(benchmark::State& state) {
  const size_t bytes = size_t(PageWords(int(state.range(0)))) * 3 * 4;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    for (int i = 0; i < kCopies; i++) {
      std::memcpy(b.data(), a.data(), bytes);
      benchmark::DoNotOptimize(b.data());
    }
  }
  state.counters["pages_per_min"] = benchmark::Counter(double(kCopies) * 60, benchmark::Counter::kIsIterationInvariantRate);
}

// A 1-bit separation of the page's size with the bars set, as a pixel array.
struct Separation {
  std::vector<uint32_t> words;
  Word pixelArray;
  explicit Separation(int spi) {
    Started();
    static InterfaceRecord* sample = tavro::Import(ImagerSample::kInterface);
    static InterfaceRecord* pixel = tavro::Import(ImagerPixel::kInterface);
    static InterfaceRecord* array = tavro::Import(ImagerPixelArray::kInterface);
    KR_CommitInstallation();
    const int64_t wordsWide = (int64_t(11) * spi + 31) / 32, lines = int64_t(17) * spi / 2;
    words.assign(size_t(wordsWide * lines), 0);
    for (int64_t s = lines / 10; s < lines / 2; s += 3)
      std::memset(&words[size_t(s * wordsWide + wordsWide / 8)], 0xFF, size_t(wordsWide));
    ImagerBox box{0, 0, Word(lines), Word(wordsWide * 32)};
    ImagerBitAddress base{tavro::W(words.data()), 0};
    ImagerSampleMap m = ImagerSample::ObtainUnsafeDescriptor(sample, &box, 1, Word(wordsWide * 32),
                                                             &base, 0, Word(words.size()), false);
    Word pm = ImagerPixel::MakePixelMap(pixel, m, nullptr, nullptr, nullptr, nullptr);
    pixelArray = ImagerPixelArray::FromPixelMap(array, pm, &box, 6, false);
  }
};

// Two separations packed per page.
void BM_CompressSeparations(benchmark::State& state) {
  Separation sep(int(state.range(0)));
  static InterfaceRecord* quarn = tavro::Import(QuarnCompress::kInterface);
  KR_CommitInstallation();
  for (auto _ : state)
    for (int i = 0; i < 2 * kCopies; i++)
      benchmark::DoNotOptimize(QuarnCompress::CompressPixelArray(quarn, sep.pixelArray));
  state.counters["pages_per_min"] = benchmark::Counter(double(kCopies) * 60, benchmark::Counter::kIsIterationInvariantRate);
}

// Master pages of two packed separations written to a file.
void BM_WriteMasterPages(benchmark::State& state) {
  Separation sep(int(state.range(0)));
  static InterfaceRecord* quarn = tavro::Import(QuarnCompress::kInterface);
  static InterfaceRecord* ox = tavro::Import(ImagerOmbrafax::kInterface);
  static InterfaceRecord* imager = tavro::Import(Imager::kInterface);
  KR_CommitInstallation();
  Word packed = QuarnCompress::CompressPixelArray(quarn, sep.pixelArray);
  auto draw = [&](Word context) {
    Imager::SetToner(imager, context, 0);
    Imager::MaskPixelArray(imager, context, packed);
    Imager::MaskPixelArray(imager, context, packed);
  };
  tavro::LocalProc<void(Word)> action(draw);
  for (auto _ : state) {
    Word w = ImagerOmbrafax::Open(ox, UXStrings::ToRope(Started().ux, "w.ox", 4), 0);
    for (int i = 0; i < kCopies; i++) ImagerOmbrafax::DoPage(ox, w, action.value(), 1.0f);
    ImagerOmbrafax::Close(ox, w);
  }
  state.counters["pages_per_min"] = benchmark::Counter(double(kCopies) * 60, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Proof)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProofImagingOnly)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressSeparations)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMasterPages)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPageBuffers)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
