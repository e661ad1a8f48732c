// Masking with colour and run encodings against per-pixel models.
#include <gtest/gtest.h>

#include "rasterop/tests/raster_test_util.h"

using namespace rtest;
namespace R = tavro::raster;
using R::RunStatus;

namespace {

// Pixel p of a line at bit p * 2^lg takes the colour word's bits at its position within
// the word.
void PaintPixel(uint8_t* line, uint64_t p, uint32_t lg, uint32_t color) {
  // A pixel is 2^lg bits wide, so lg from 0 to 5 gives 1 to 32 bits.
  const uint32_t bits = 1u << lg;
  for (uint32_t b = 0; b < bits; b++) {
    const uint64_t off = p * bits + b;
    // Each pixel bit takes the colour bit at the same position within its word. This works because
    // the colour word repeats the pixel value across all 32 bits, as MakeColorWord builds it.
    SetBit(line, off, WordBit(color, uint32_t(off % 32)));
  }
}

// The fields hold the mask's start bit and words per line, the destination's start pixel and words
// per line, the height and width in pixels, and lg, which sets the pixel size to 2^lg bits.
struct MaskCase {
  uint32_t maskBit, maskWpl, dstPixel, dstWpl, h, w, lg;
};

std::vector<uint8_t> RandomMask(std::mt19937_64& g, size_t n) {
  std::vector<uint8_t> m(n);
  // Style 0 gives random bytes, style 1 mostly zero bytes, and style 2 mostly 0xFF bytes, so runs
  // of every length appear.
  const int style = int(g() % 3);
  for (auto& b : m) b = style == 0 ? uint8_t(g()) : style == 1 ? (g() % 4 ? 0 : uint8_t(g())) : (g() % 4 ? 0xFF : uint8_t(g()));
  return m;
}

TEST(MaskWithColor, MakeColorWordExamples) {
  // The low 2^lg bits of the value are repeated across the word. 5 at lg 2 is the 4-bit 0101,
  // which gives 0x55555555. 6 at lg 1 keeps the two bits 10, which gives 0xAAAAAAAA. At lg 5 the
  // whole value is kept.
  EXPECT_EQ(R::MakeColorWord(5, 2), 0x55555555u);
  EXPECT_EQ(R::MakeColorWord(0x1FF, 3), 0xFFFFFFFFu);
  EXPECT_EQ(R::MakeColorWord(0x12345678, 5), 0x12345678u);
  EXPECT_EQ(R::MakeColorWord(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(R::MakeColorWord(6, 1), 0xAAAAAAAAu);
  EXPECT_EQ(R::MakeColorWord(0xABCD1234, 4), 0x12341234u);
}

TEST(MaskWithColor, StoreWithColorMaskAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 6000; iter++) {
    MaskCase c;
    c.lg = Rand(g, 0, 5);
    c.w = RandWidth(g, 120);
    c.h = Rand(g, 1, 4);
    c.maskBit = Rand(g, 0, 100);
    c.maskWpl = (c.maskBit + c.w + 31) / 32 + Rand(g, 0, 2);
    c.dstPixel = Rand(g, 0, 40);
    // The destination needs enough words for dstPixel + w pixels of 2^lg bits, plus one word for
    // the remainder, plus 0 to 2 spare words. For lg 3, dstPixel 40 and w 120, that is 160 * 8 /
    // 32 + 1 = 41 words at least.
    c.dstWpl = uint32_t(((uint64_t(c.dstPixel) + c.w) << c.lg) / 32) + 1 + Rand(g, 0, 2);
    auto mask = RandomMask(g, 4 * c.maskWpl * c.h + 8);
    // The destination starts 32 bytes into the arena, leaving a margin of random bytes on each
    // side.
    auto arena = RandomArena(g, 4 * c.dstWpl * c.h + 64);
    const uint32_t color = R::MakeColorWord(uint32_t(g()), c.lg);
    auto expect = arena;
    // This is the model: wherever mask bit maskBit + k of line y is set, destination pixel
    // dstPixel + k of line y is painted.
    for (uint32_t y = 0; y < c.h; y++)
      for (uint32_t k = 0; k < c.w; k++)
        if (GetBit(mask.data() + 4 * c.maskWpl * y, c.maskBit + k))
          PaintPixel(expect.data() + 32 + 4 * c.dstWpl * y, c.dstPixel + k, c.lg, color);
    R::StoreWithColorMask(mask.data(), c.maskBit, int32_t(c.maskWpl), arena.data() + 32, c.dstPixel,
                          int32_t(c.dstWpl), c.h, c.w, c.lg, color);
    ASSERT_EQ(arena, expect) << "lg=" << c.lg << " w=" << c.w << " h=" << c.h << " maskBit=" << c.maskBit
                             << " dstPixel=" << c.dstPixel;

    // The same mask through both run encodings paints the same pixels.
    RunStatus st;
    // The first call with a null sequence only counts the runs. The second call, given a sequence
    // whose count matches, stores them.
    const uint32_t n = R::MaskToRun(nullptr, mask.data(), c.maskBit, int32_t(c.maskWpl), c.h, c.w, &st);
    ASSERT_EQ(st, RunStatus::kOk);
    // The buffer holds the count word, then the run bytes packed four per word, plus a spare word.
    std::vector<uint32_t> rs(1 + (n + 3) / 4 + 1);
    auto* runs = reinterpret_cast<R::RunSequence*>(rs.data());
    runs->count = n;
    ASSERT_EQ(R::MaskToRun(runs, mask.data(), c.maskBit, int32_t(c.maskWpl), c.h, c.w, &st), n);
    ASSERT_EQ(st, RunStatus::kOk);
    auto viaRuns = RandomArena(g, arena.size() - 8);
    viaRuns.resize(arena.size());
    std::memcpy(viaRuns.data(), expect.data(), 0);
    // base keeps this new background untouched, so that both run painters start from the same
    // bytes and must both match expect2.
    auto base = viaRuns;
    auto expect2 = base;
    for (uint32_t y = 0; y < c.h; y++)
      for (uint32_t k = 0; k < c.w; k++)
        if (GetBit(mask.data() + 4 * c.maskWpl * y, c.maskBit + k))
          PaintPixel(expect2.data() + 32 + 4 * c.dstWpl * y, c.dstPixel + k, c.lg, color);
    // No height or width is passed here; line breaks come only from the end-of-line marks in the
    // runs.
    R::StoreWithColorRuns(runs, viaRuns.data() + 32, c.dstPixel, int32_t(c.dstWpl), c.lg, color);
    ASSERT_EQ(viaRuns, expect2) << "short runs, lg=" << c.lg << " w=" << c.w;

    const uint32_t nl = R::MaskToLongRun(nullptr, mask.data(), c.maskBit, int32_t(c.maskWpl), c.h, c.w, &st);
    ASSERT_EQ(st, RunStatus::kOk);
    // The long encoding stores one 32-bit word per run after the count word.
    std::vector<uint32_t> ls(1 + nl);
    auto* lruns = reinterpret_cast<R::LongRunSequence*>(ls.data());
    lruns->count = nl;
    ASSERT_EQ(R::MaskToLongRun(lruns, mask.data(), c.maskBit, int32_t(c.maskWpl), c.h, c.w, &st), nl);
    ASSERT_EQ(st, RunStatus::kOk);
    auto viaLong = base;
    R::StoreWithLongColorRuns(lruns, viaLong.data() + 32, c.dstPixel, int32_t(c.dstWpl), c.lg, color);
    ASSERT_EQ(viaLong, expect2) << "long runs, lg=" << c.lg << " w=" << c.w;
  }
}

// Short runs as defined: per line, the extent up to the last one-bit (or the first bit),
// runs of equal bits cut at 64.
std::vector<uint8_t> ShortRunsModel(const uint8_t* mask, uint32_t maskBit, uint32_t wpl, uint32_t h, uint32_t w) {
  std::vector<uint8_t> out;
  // Zero height or width gives no runs at all, not even the single run that every line otherwise
  // gets.
  if (h == 0 || w == 0) return out;
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* line = mask + 4 * wpl * y;
    // end is one past the last one-bit. It starts at 1, so an all-zero line still gets one run
    // covering its first bit.
    uint32_t end = 1;
    for (uint32_t k = 0; k < w; k++)
      if (GetBit(line, maskBit + k)) end = k + 1;
    for (uint32_t k = 0; k < end;) {
      const uint32_t v = GetBit(line, maskBit + k);
      uint32_t len = 1;
      while (k + len < end && len < 64 && GetBit(line, maskBit + k + len) == v) len++;
      k += len;
      out.push_back(uint8_t((len - 1) * 4 + v * 2 + (k == end)));
    }
  }
  return out;
}

std::vector<uint32_t> LongRunsModel(const uint8_t* mask, uint32_t maskBit, uint32_t wpl, uint32_t h, uint32_t w) {
  // Each long run word packs the start pixel into the high 16 bits, an end-of-line mark into bit
  // 15 and the length of a run of ones into the low 15 bits. Zeros are skipped by the start
  // position and never encoded.
  std::vector<uint32_t> out;
  if (h == 0 || w == 0) return out;
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* line = mask + 4 * wpl * y;
    uint32_t end = 1;
    for (uint32_t k = 0; k < w; k++)
      if (GetBit(line, maskBit + k)) end = k + 1;
    uint32_t k = 0;
    for (;;) {
      while (k < end && !GetBit(line, maskBit + k)) k++;
      uint32_t len = 0;
      while (k + len < end && GetBit(line, maskBit + k + len)) len++;
      // The mark goes on the run that reaches end. On an all-zero line, end is 1, so k stops at 1
      // with len 0, which gives start 1, end-of-line, length 0.
      const uint32_t eol = k + len == end;
      // Runs longer than 32767 are cut into 32767-long pieces without the mark. For 40000 ones,
      // that is 32767 at start 0, then 7233 at start 32767 with the mark.
      while (len > 32767) {
        out.push_back((k << 16) | 32767);
        k += 32767;
        len -= 32767;
      }
      out.push_back((k << 16) | (eol << 15) | len);
      k += len;
      if (eol) break;
    }
  }
  return out;
}

TEST(MaskWithColor, RunEncodingsAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 4000; iter++) {
    // Widths reach up to 300, so short runs must be cut at 64, and h may be 0.
    const uint32_t w = RandWidth(g, 300), h = Rand(g, 0, 4), maskBit = Rand(g, 0, 70);
    // Each mask line gets one spare word beyond the bits it uses.
    const uint32_t wpl = (maskBit + w + 31) / 32 + 1;
    auto mask = RandomMask(g, 4 * wpl * (h + 1) + 8);
    const auto expShort = ShortRunsModel(mask.data(), maskBit, wpl, h, w);
    const auto expLong = LongRunsModel(mask.data(), maskBit, wpl, h, w);
    RunStatus st;
    ASSERT_EQ(R::MaskToRun(nullptr, mask.data(), maskBit, int32_t(wpl), h, w, &st), expShort.size());
    // The buffer holds the count word, the run bytes rounded up to words, and a spare word.
    std::vector<uint32_t> buf(2 + expShort.size() / 4 + 1, 0);
    auto* rs = reinterpret_cast<R::RunSequence*>(buf.data());
    rs->count = uint32_t(expShort.size());
    R::MaskToRun(rs, mask.data(), maskBit, int32_t(wpl), h, w, &st);
    ASSERT_EQ(st, RunStatus::kOk);
    ASSERT_EQ(std::vector<uint8_t>(rs->runs, rs->runs + expShort.size()), expShort);
    ASSERT_EQ(R::MaskToLongRun(nullptr, mask.data(), maskBit, int32_t(wpl), h, w, &st), expLong.size());
    std::vector<uint32_t> lb(1 + expLong.size());
    auto* ls = reinterpret_cast<R::LongRunSequence*>(lb.data());
    ls->count = uint32_t(expLong.size());
    R::MaskToLongRun(ls, mask.data(), maskBit, int32_t(wpl), h, w, &st);
    ASSERT_EQ(st, RunStatus::kOk);
    // The first word is the count, so only the words after it are compared with the model.
    ASSERT_EQ(std::vector<uint32_t>(lb.begin() + 1, lb.end()), expLong);
  }
}

TEST(MaskWithColor, RunWorkedExamples) {
  // 0,1,1,1,0,0 gives {1, unpainted}, {3, painted, end of line}; one long run 1/eol/3
  uint8_t m[8] = {0x70, 0, 0, 0, 0, 0, 0, 0};
  RunStatus st;
  std::vector<uint32_t> buf(4, 0);
  auto* rs = reinterpret_cast<R::RunSequence*>(buf.data());
  rs->count = 2;
  EXPECT_EQ(R::MaskToRun(rs, m, 0, 1, 1, 6, &st), 2u);
  EXPECT_EQ(rs->runs[0], 0);
  // 11 is 2*4 + 2 + 1: three pixels, painted, end of line.
  EXPECT_EQ(rs->runs[1], 11);
  auto* ls = reinterpret_cast<R::LongRunSequence*>(buf.data());
  ls->count = 1;
  EXPECT_EQ(R::MaskToLongRun(ls, m, 0, 1, 1, 6, &st), 1u);
  EXPECT_EQ(ls->runs[0], (1u << 16) | 0x8000u | 3u);
  // 100 ones: short runs 64 and 36, one long run of 100
  uint8_t ones[16];
  std::memset(ones, 0xFF, sizeof ones);
  rs->count = 2;
  EXPECT_EQ(R::MaskToRun(rs, ones, 0, 4, 1, 100, &st), 2u);
  // 100 ones cannot fit one short run, so they become 64 painted pixels without the mark, then 36
  // painted pixels with it.
  EXPECT_EQ(rs->runs[0], 63 * 4 + 2);
  EXPECT_EQ(rs->runs[1], 35 * 4 + 3);
  ls->count = 1;
  EXPECT_EQ(R::MaskToLongRun(ls, ones, 0, 4, 1, 100, &st), 1u);
  EXPECT_EQ(ls->runs[0], 0x8000u | 100u);
  // An all-zero line: short byte 1; long word start 1, eol, length 0
  uint8_t zeros[8] = {};
  rs->count = 1;
  EXPECT_EQ(R::MaskToRun(rs, zeros, 0, 1, 1, 20, &st), 1u);
  // The byte 1 means one unpainted pixel with the end-of-line mark.
  EXPECT_EQ(rs->runs[0], 1);
  ls->count = 1;
  EXPECT_EQ(R::MaskToLongRun(ls, zeros, 0, 1, 1, 20, &st), 1u);
  EXPECT_EQ(ls->runs[0], (1u << 16) | 0x8000u);
  // Zero height or width: 0 runs; a non-empty sequence is a mismatch
  EXPECT_EQ(R::MaskToRun(nullptr, ones, 0, 4, 0, 100, &st), 0u);
  EXPECT_EQ(st, RunStatus::kOk);
  rs->count = 1;
  // Width 0 gives zero runs, so a sequence declaring one run is reported as kCountMismatch.
  R::MaskToRun(rs, ones, 0, 4, 1, 0, &st);
  EXPECT_EQ(st, RunStatus::kCountMismatch);
}

TEST(MaskWithColor, CountMismatch) {
  // There are two 8-pixel lines, one word apart: 0x5A and 0xF0.
  uint8_t m[8] = {0x5A, 0x00, 0x00, 0x00, 0xF0, 0, 0, 0};
  RunStatus st;
  const uint32_t n = R::MaskToRun(nullptr, m, 0, 1, 2, 8, &st);
  // The buffer is filled with 0xFF so that any byte left unstored stays visible.
  std::vector<uint32_t> buf(8, 0xFFFFFFFFu);
  auto* rs = reinterpret_cast<R::RunSequence*>(buf.data());
  rs->count = n;
  R::MaskToRun(rs, m, 0, 1, 2, 8, &st);
  EXPECT_EQ(st, RunStatus::kOk);
  const std::vector<uint8_t> full(rs->runs, rs->runs + n);
  std::fill(buf.begin(), buf.end(), 0xFFFFFFFFu);
  rs->count = n - 1;  // too short: the runs that fit are stored, then the error
  R::MaskToRun(rs, m, 0, 1, 2, 8, &st);
  EXPECT_EQ(st, RunStatus::kCountMismatch);
  // All runs but the last one match the full encoding, so the stored prefix is exact.
  EXPECT_EQ(std::vector<uint8_t>(rs->runs, rs->runs + n - 1), std::vector<uint8_t>(full.begin(), full.end() - 1));
  EXPECT_EQ(rs->runs[n - 1], 0xFF) << "nothing stored past the count";
  rs->count = n + 1;  // too long: every run stored, then the error
  R::MaskToRun(rs, m, 0, 1, 2, 8, &st);
  EXPECT_EQ(st, RunStatus::kCountMismatch);
  EXPECT_EQ(std::vector<uint8_t>(rs->runs, rs->runs + n), full);
  auto* ls = reinterpret_cast<R::LongRunSequence*>(buf.data());
  const uint32_t nl = R::MaskToLongRun(nullptr, m, 0, 1, 2, 8, &st);
  // The long encoding also reports a mismatch, both for one run too many and for one run too few.
  ls->count = nl + 1;
  R::MaskToLongRun(ls, m, 0, 1, 2, 8, &st);
  EXPECT_EQ(st, RunStatus::kCountMismatch);
  ls->count = nl - 1;
  R::MaskToLongRun(ls, m, 0, 1, 2, 8, &st);
  EXPECT_EQ(st, RunStatus::kCountMismatch);
}

TEST(MaskWithColor, LongRunsSplitAndLongLines) {
  // The buffer holds 65536 one-bits plus eight spare bytes.
  std::vector<uint8_t> ones(65536 / 8 + 8, 0xFF);
  RunStatus st;
  // 40000 ones: 32767 then 7233 with the end-of-line mark
  std::vector<uint32_t> buf(4);
  auto* ls = reinterpret_cast<R::LongRunSequence*>(buf.data());
  ls->count = 2;
  // 2000 words per line give room for 64000 bits, so the 40000 ones fit in one line.
  EXPECT_EQ(R::MaskToLongRun(ls, ones.data(), 0, 2000, 1, 40000, &st), 2u);
  EXPECT_EQ(st, RunStatus::kOk);
  EXPECT_EQ(ls->runs[0], 32767u);
  // The second piece starts at pixel 32767, held in the high 16 bits, and carries the end-of-line
  // mark.
  EXPECT_EQ(ls->runs[1], (32767u << 16) | 0x8000u | 7233u);
  // A line of 65536 pixels cannot be encoded; 65535 can
  EXPECT_EQ(R::MaskToLongRun(nullptr, ones.data(), 0, 2048, 1, 65536, &st), 0u);
  EXPECT_EQ(st, RunStatus::kLineTooLong);
  EXPECT_EQ(R::MaskToLongRun(nullptr, ones.data(), 0, 2048, 1, 65535, &st), 3u);  // 32767 + 32767 + 1
  EXPECT_EQ(st, RunStatus::kOk);
}

TEST(MaskWithColor, PaintingWorkedExamples) {
  // 8-bit pixels, a painted run of 10 from pixel 1: bytes 1..3, one word, bytes 8..10
  std::vector<uint32_t> buf(4);
  auto* rs = reinterpret_cast<R::RunSequence*>(buf.data());
  // With lg 3, each pixel is one byte. Skipping 1 pixel, then painting 10 and 1 more, paints bytes
  // 1 to 11 of the 16-byte line.
  rs->count = 3;
  rs->runs[0] = 0;               // 1 pixel unpainted
  rs->runs[1] = 9 * 4 + 2;       // 10 painted
  rs->runs[2] = 0 * 4 + 2 + 1;   // 1 more painted, end of line
  uint8_t px[16];
  std::memset(px, 0x11, sizeof px);
  R::StoreWithColorRuns(rs, px, 0, 4, 3, 0xA0A0A0A0u);
  for (int i = 0; i < 16; i++) EXPECT_EQ(px[i], (i >= 1 && i <= 11) ? 0xA0 : 0x11) << i;
  // NIL and empty sequences do nothing
  R::StoreWithColorRuns(nullptr, px, 0, 4, 3, 0);
  rs->count = 0;
  R::StoreWithColorRuns(rs, px, 0, 4, 3, 0);
  EXPECT_EQ(px[1], 0xA0);
  // 8-bit pixels, exactly: a painted run of 3 stores three bytes; a painted run of 10
  // starting at pixel 1 stores bytes 1..10 and nothing else.
  struct {
    // Each row gives up to three run bytes, the run count, the start pixel, and the first and last
    // byte expected to be painted.
    uint8_t runs[3];
    uint32_t count, start;
    int first, last;
  } byteRuns[] = {
      {{2 * 4 + 2 + 1, 0, 0}, 1, 0, 0, 2},            // 3 painted from pixel 0
      {{0, 2 * 4 + 2 + 1, 0}, 2, 0, 1, 3},            // 1 skipped, 3 painted
      {{0, 9 * 4 + 2 + 1, 0}, 2, 0, 1, 10},           // 1 skipped, 10 painted
      {{9 * 4 + 2 + 1, 0, 0}, 1, 1, 1, 10},           // 10 painted from startPixel 1
      {{1 * 4 + 0, 63 * 4 + 2 + 1, 0}, 2, 3, 5, 68},  // 2 skipped, 64 painted
  };
  for (const auto& c : byteRuns) {
    std::vector<uint32_t> rb(4, 0);
    auto* seq = reinterpret_cast<R::RunSequence*>(rb.data());
    seq->count = c.count;
    // The run bytes are copied into place right after the count word.
    std::memcpy(seq->runs, c.runs, 3);
    uint8_t line[80];
    std::memset(line, 0x11, sizeof line);
    // 20 words per line make one 80-byte line of 8-bit pixels.
    R::StoreWithColorRuns(seq, line, c.start, 20, 3, 0xC3C3C3C3u);
    for (int i = 0; i < 80; i++)
      EXPECT_EQ(line[i], (i >= c.first && i <= c.last) ? 0xC3 : 0x11) << "byte " << i << " of run " << c.first << ".." << c.last;
  }
  // 2-bit pixels: the other pixels of the word keep their values
  uint8_t w[4] = {0x1B, 0x1B, 0x1B, 0x1B};
  // 0x1B holds the 2-bit pixels 0, 1, 2, 3. The colour 2 (binary 10) replaces pixel 1's bits 01,
  // so byte 0 becomes 0010 1011 = 0x2B, and byte 1 is outside the mask.
  uint8_t mask[4] = {0x40, 0, 0, 0};  // pixel 1 only
  R::StoreWithColorMask(mask, 0, 1, w, 0, 1, 1, 16, 1, R::MakeColorWord(2, 1));
  EXPECT_EQ(w[0], 0x2B);
  EXPECT_EQ(w[1], 0x1B);
}

}  // namespace
