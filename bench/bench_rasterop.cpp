// Raster operations on a 5120 x 6656 one-bit page, each beside its peer in the same run:
// memcpy for transfers, memset for tiles and fills, and pixman's one-bit composite.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "rasterop/raster.h"

namespace R = tavro::raster;

namespace {

constexpr uint32_t kW = 5120, kH = 6656;
constexpr uint32_t kPitchBits = kW + 64;  // one spare word pair per line for shifted lines
// Each line takes 5184 bits, or 648 bytes, so the page takes 648 x 6656 = 4,313,088 bytes with the
// spare words.
constexpr size_t kPageBytes = size_t(kPitchBits / 8) * kH;
// 640 x 6656 = 4,259,840 bytes; every throughput figure counts these, never the spare words.
constexpr size_t kImageBytes = size_t(kW / 8) * kH;  // the bytes a page holds

struct Pages {
  std::vector<uint8_t> a, b;
  // Both pages get 64 bytes beyond the last line, and fixed seed 42 fills them with the same
  // random bytes on every run.
  Pages() : a(kPageBytes + 64), b(kPageBytes + 64) {
    std::mt19937_64 g(42);
    for (auto& x : a) x = uint8_t(g());
    for (auto& x : b) x = uint8_t(g());
  }
};
// The pages are built on the first call and shared by every benchmark, so b keeps whatever the
// previous benchmark wrote.
Pages& P() {
  static Pages p;
  return p;
}

void SetBytes(benchmark::State& s, size_t bytes) {
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(bytes));
}

// Only the first 640 bytes of each 648-byte line are copied, which is the same width the raster
// calls are given.
void BM_Memcpy(benchmark::State& s) {
  auto& p = P();
  for (auto _ : s) {
    for (uint32_t y = 0; y < kH; y++)
      std::memcpy(p.b.data() + size_t(y) * (kPitchBits / 8), p.a.data() + size_t(y) * (kPitchBits / 8), kW / 8);
    benchmark::ClobberMemory();
  }
  SetBytes(s, kImageBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_Forward(benchmark::State& s) {
  auto& p = P();
  // The first argument is the function code passed to Forward; the others are the bit offsets
  // where source and destination start, so 5 and 17 put them 12 bits apart.
  const unsigned f = unsigned(s.range(0));
  const uint32_t sb = uint32_t(s.range(1)), db = uint32_t(s.range(2));
  for (auto _ : s) {
    R::BitLocation d{reinterpret_cast<Word>(p.b.data()), db}, src{reinterpret_cast<Word>(p.a.data()), sb};
    R::Forward(f, &d, &src, kPitchBits, kPitchBits, kH, kW);
    benchmark::ClobberMemory();
  }
  SetBytes(s, kImageBytes);
}
// Replace aligned and shifted, then every function shifted and aligned.
BENCHMARK(BM_Forward)->Args({0, 0, 0})->Args({0, 5, 17})->Args({6, 0, 0})->Args({6, 5, 17})
    ->Args({1, 0, 0})->Args({2, 0, 0})->Args({3, 0, 0})->Args({4, 0, 0})->Args({5, 0, 0})->Args({7, 0, 0})
    ->Args({1, 5, 17})->Args({2, 5, 17})->Args({3, 5, 17})->Args({4, 5, 17})->Args({5, 5, 17})->Args({7, 5, 17})
    ->Unit(benchmark::kMicrosecond);

void BM_Memset(benchmark::State& s) {
  auto& p = P();
  for (auto _ : s) {
    for (uint32_t y = 0; y < kH; y++) std::memset(p.b.data() + size_t(y) * (kPitchBits / 8), 0x5A, kW / 8);
    benchmark::ClobberMemory();
  }
  SetBytes(s, kImageBytes);
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

void BM_Tile(benchmark::State& s) {
  auto& p = P();
  uint8_t pattern[16] = {0x55, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned f = unsigned(s.range(0));
  for (auto _ : s) {
    R::BitLocation d{reinterpret_cast<Word>(p.b.data()), 0};
    R::Tile(f, &d, pattern, kPitchBits, 0, 4, kH, kW);
    benchmark::ClobberMemory();
  }
  SetBytes(s, kImageBytes);
}
BENCHMARK(BM_Tile)->Arg(0)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_UnsafeTile(benchmark::State& s) {
  auto& p = P();
  const uint32_t tw = uint32_t(s.range(0));
  // Fields not set below stay zero.
  R::TileRequest q{};
  q.dstWord = reinterpret_cast<Word>(p.b.data());
  q.dstBitsPerLine = kPitchBits;
  q.width = kW;
  q.height = kH;
  q.tileWord = reinterpret_cast<Word>(p.a.data());
  // Tile lines are 128 bits (16 bytes) apart and 16 lines are used, so the tile is read from the
  // first 256 bytes of a. Widths 24 and 100 do not divide 5120, while 16 does.
  q.tileBitsPerLine = 128;
  q.tileWidth = tw;
  q.tileHeight = 16;
  q.shiftPerRepeat = 1;
  for (auto _ : s) {
    R::TileOp(&q);
    benchmark::ClobberMemory();
  }
  SetBytes(s, kImageBytes);
}
BENCHMARK(BM_UnsafeTile)->Arg(16)->Arg(24)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_FillWords(benchmark::State& s) {
  auto& p = P();
  for (auto _ : s) {
    // kW / 32 = 160 words fill the page's 640 bytes per line.
    for (uint32_t y = 0; y < kH; y++) R::FillWords(p.b.data() + size_t(y) * (kPitchBits / 8), kW / 32, 0x5A5A5A5Au);
    benchmark::ClobberMemory();
  }
  SetBytes(s, kImageBytes);
}
BENCHMARK(BM_FillWords)->Unit(benchmark::kMicrosecond);

// Glyphs of 20 x 24 bits at varying bit positions over the page.
void BM_OrBlt(benchmark::State& s) {
  auto& p = P();
  std::vector<uint8_t> glyph(4 * 24);
  std::mt19937 g(1);
  for (auto& x : glyph) x = uint8_t(g());
  // Each glyph row has four bytes; clearing the low four bits of byte 2 and all of byte 3 leaves 8
  // + 8 + 4 = 20 bits, matching width 20.
  for (size_t k = 0; k < 24; k++) glyph[4 * k + 2] &= 0xF0, glyph[4 * k + 3] = 0;
  const int32_t bpl = int32_t(kPitchBits / 8);
  int64_t n = 0;
  for (auto _ : s) {
    // Stepping x by 21 moves the start bit x % 32 through 0, 21, 10, 31, 20 and onward. One pass
    // gives 277 rows x 243 columns = 67,311 glyphs, and n adds up every pass so the rate counter
    // divides by the total time.
    for (uint32_t y = 0; y + 24 < kH; y += 24)
      for (uint32_t x = 0; x + 32 < kW; x += 21, n++)
        R::OrBlt(glyph.data(), p.b.data() + size_t(y) * bpl + (x / 32) * 4, x % 32, 20, bpl, 24);
    benchmark::ClobberMemory();
  }
  s.counters["glyphs/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrBlt)->Unit(benchmark::kMillisecond);

// Painting a colour through a 5120 x 512 mask of the page's bits.
void BM_MaskWithColor(benchmark::State& s) {
  auto& p = P();
  const uint32_t lg = uint32_t(s.range(0));
  const uint32_t h = 512;
  // Destination pixels are 2^lg bits, so a line takes 160, 1280 or 5120 words for lg 0, 3 or 5.
  const uint32_t dstWpl = (kW << lg) / 32;
  std::vector<uint8_t> dst(size_t(dstWpl) * 4 * h);
  const uint32_t color = R::MakeColorWord(0x5, lg);
  for (auto _ : s) {
    // The mask is the first 512 lines of a, read at its pitch of 5184 / 32 = 162 words.
    R::StoreWithColorMask(p.a.data(), 0, int32_t(kPitchBits / 32), dst.data(), 0, int32_t(dstWpl), h, kW, lg, color);
    benchmark::ClobberMemory();
  }
  // Each pass paints 5120 x 512 = 2,621,440 pixels.
  s.counters["Mpixel/s"] = benchmark::Counter(double(kW) * h * double(s.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MaskWithColor)->Arg(0)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_BlockRotate(benchmark::State& s) {
  auto& p = P();
  const int32_t bpl = int32_t(kPitchBits / 8);
  std::vector<uint8_t> dst(128);
  int64_t n = 0;
  for (auto _ : s) {
    // The bands cover the first 1024 lines: 32 bands of 160 four-byte columns, or 5120 blocks per
    // pass. dst holds 128 bytes, 32 lines of 4 bytes.
    for (uint32_t y = 0; y + 32 <= 1024; y += 32)
      for (uint32_t x = 0; x < kW / 8; x += 4, n++)
        benchmark::DoNotOptimize(R::RotateRight(p.a.data() + size_t(y) * bpl + x, bpl, dst.data(), 4));
  }
  // The inverted rate reports time per block rather than blocks per second.
  s.counters["ns/block"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockRotate)->Unit(benchmark::kMicrosecond);

void BM_Pack(benchmark::State& s) {
  const uint32_t n = uint32_t(s.range(0));
  // 1,048,576 samples; the 16 spare stream bytes cover the 3-bit start offset, for example 12-bit
  // samples need 1,572,864 bytes plus the bits that spill past them.
  const uint32_t count = 1 << 20;
  std::vector<uint32_t> samples(count);
  std::vector<uint8_t> stream(size_t(count) * n / 8 + 16);
  std::mt19937 g(3);
  for (auto& x : samples) x = g();
  for (auto _ : s) {
    R::BitLocation d{reinterpret_cast<Word>(stream.data()), 3};
    R::Pack(&d, samples.data(), n, count);
    benchmark::ClobberMemory();
  }
  s.counters["samples/s"] = benchmark::Counter(double(count) * double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pack)->Arg(1)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_Unpack(benchmark::State& s) {
  const uint32_t n = uint32_t(s.range(0));
  const uint32_t count = 1 << 20;
  std::vector<uint32_t> samples(count);
  std::vector<uint8_t> stream(size_t(count) * n / 8 + 16, 0x6B);
  for (auto _ : s) {
    // Width 8 is unpacked from bit 0, byte-aligned; widths 1 and 12 start at bit 3.
    R::BitLocation src{reinterpret_cast<Word>(stream.data()), n == 8 ? 0u : 3u};
    R::Unpack(samples.data(), &src, n, count);
    benchmark::ClobberMemory();
  }
  s.counters["samples/s"] = benchmark::Counter(double(count) * double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Unpack)->Arg(1)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

// The peer: pixman compositing the same one-bit page (a1 images, SRC and XOR).
void BM_Pixman(benchmark::State& s) {
  auto& p = P();
  // The second argument is the source's x offset, and the width shrinks by it so the source never
  // runs past its right edge.
  const pixman_op_t op = s.range(0) == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_XOR;
  const int stride = int(kPitchBits / 8);
  // The images wrap the existing page buffers with a 648-byte stride, a multiple of 4 as pixman
  // requires.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a1, kW, kH, reinterpret_cast<uint32_t*>(p.a.data()), stride);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a1, kW, kH, reinterpret_cast<uint32_t*>(p.b.data()), stride);
  const int sx = int(s.range(1));
  for (auto _ : s) {
    pixman_image_composite32(op, src, nullptr, dst, sx, 0, 0, 0, 0, 0, int(kW) - sx, kH);
    benchmark::ClobberMemory();
  }
  // Unreferencing frees the images but not the page buffers, which belong to the shared Pages.
  pixman_image_unref(src);
  pixman_image_unref(dst);
  SetBytes(s, kImageBytes);
}
BENCHMARK(BM_Pixman)->Args({0, 0})->Args({0, 5})->Args({1, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
