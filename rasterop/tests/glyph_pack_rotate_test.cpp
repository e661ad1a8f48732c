// Character painting, sample packing and block rotation against bit-level models.
#include <gtest/gtest.h>

#include "rasterop/tests/raster_test_util.h"

using namespace rtest;
namespace R = tavro::raster;

namespace {

// ---- character painting --------------------------------------------------------------------

// A random glyph of h lines, ceil(w/32) words each, zero after each line's last bit.
std::vector<uint8_t> RandomGlyph(std::mt19937_64& g, uint32_t w, uint32_t h) {
  // gw is the glyph's words per line, so every glyph line starts on a 32-bit boundary. For w = 40,
  // gw = 2 and line k starts at bit 64k.
  const uint32_t gw = (w + 31) / 32;
  // The buffer starts all zero, so the bits after w in each line stay zero; it also has four zero
  // bytes past the last line.
  std::vector<uint8_t> gl(4 * gw * h + 4, 0);
  for (uint32_t k = 0; k < h; k++)
    for (uint32_t t = 0; t < w; t++) SetBit(gl.data(), uint64_t(k) * gw * 32 + t, uint32_t(g() & 1));
  return gl;
}

// This is the bit-by-bit reference for OrBlt and AndCBlt. Each one-bit of glyph line k sets (OR
// mode) or clears (AndC mode) destination bit bit + t of line k. Zero glyph bits leave the
// destination as it was. Line k sits at dst + k * bpl, so a negative bpl walks the lines downward
// in memory.
void BltModel(bool orMode, const uint8_t* glyph, uint8_t* dst, uint32_t bit, uint32_t w,
              int32_t bpl, uint32_t h) {
  const uint32_t gw = (w + 31) / 32;
  for (uint32_t k = 0; k < h; k++)
    for (uint32_t t = 0; t < w; t++)
      if (GetBit(glyph, uint64_t(k) * gw * 32 + t)) SetBit(dst + int64_t(k) * bpl, bit + t, orMode ? 1 : 0);
}

// Even iterations check OrBlt and odd ones AndCBlt. Each case has a random width, 1 to 9 lines and
// a start bit of 0 to 31.
TEST(CharBlt, RandomAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 8000; iter++) {
    const bool orMode = iter % 2 == 0;
    const uint32_t w = RandWidth(g, 140), h = Rand(g, 1, 9), bit = Rand(g, 0, 31);
    // bpl covers the words spanned by bit + w, plus 0 to 3 spare words, as bytes. For bit 30 and w
    // 40 that is at least (30 + 40 + 31) / 32 = 3 words, or 12 bytes. One case in four makes bpl
    // negative.
    const int32_t bpl = int32_t(4 * ((bit + w + 31) / 32 + Rand(g, 0, 3))) * (g() % 4 == 0 ? -1 : 1);
    auto glyph = RandomGlyph(g, w, h);
    auto arena = RandomArena(g, 4096);
    uint8_t* d = arena.data() + (bpl < 0 ? 3000 : 200);
    // The whole arena is copied and compared, so a stray write outside the modelled bits also
    // fails the test.
    auto expect = arena;
    // The model runs on the copy at the same offset, and then the chosen procedure runs on the
    // real arena; both procedures take the same (glyph, dst, bit, w, bpl, h) arguments.
    BltModel(orMode, glyph.data(), expect.data() + (d - arena.data()), bit, w, bpl, h);
    (orMode ? R::OrBlt : R::AndCBlt)(glyph.data(), d, bit, w, bpl, int32_t(h));
    ASSERT_EQ(arena, expect) << (orMode ? "OrBlt" : "AndCBlt") << " w=" << w << " h=" << h << " bit=" << bit << " bpl=" << bpl;
  }
}

// The fixed seed makes the cases repeatable. They cover an aligned start, a one-bit shift, a line
// crossing two word boundaries (bit 30 plus 40 bits), a glyph of three words (70 bits) and narrow
// glyphs.
TEST(CharBlt, WorkedExamples) {
  std::mt19937_64 g(11);
  struct {
    uint32_t w, bit, h;
  } cases[] = {{32, 0, 3}, {32, 1, 3}, {40, 30, 2}, {70, 1, 2}, {8, 3, 5}, {20, 20, 7}};
  for (auto& c : cases) {
    auto glyph = RandomGlyph(g, c.w, c.h);
    auto arena = RandomArena(g, 512);
    auto expect = arena;
    // A bpl of 16 gives four words per line, enough for the widest case here, bit 1 + 70 bits = 71
    // bits.
    BltModel(true, glyph.data(), expect.data() + 64, c.bit, c.w, 16, c.h);
    R::OrBlt(glyph.data(), arena.data() + 64, c.bit, c.w, 16, int32_t(c.h));
    EXPECT_EQ(arena, expect) << c.w << " " << c.bit;
  }
  // Negative height or count, zero width: nothing happens.
  std::vector<uint8_t> a(64, 0x33);
  // Each call below has a height or count that is negative or zero, or a width of zero. Since the
  // source is all ones, any line actually drawn would change a.
  const auto before = a;
  uint8_t ones[16];
  std::memset(ones, 0xFF, sizeof ones);
  R::OrBlt(ones, a.data(), 0, 32, 4, -3);
  R::AndCBlt(ones, a.data(), 0, 32, 4, 0);
  R::OrBlt(ones, a.data(), 0, 0, 4, 3);
  R::FillWords(a.data(), -5, 0);
  R::FillWords(a.data(), 0, 0);
  EXPECT_EQ(a, before);
  // AndCBlt then OrBlt with the same glyph: the glyph's ones set, the rest as before.
  auto glyph = RandomGlyph(g, 45, 4);
  auto arena = RandomArena(g, 256);
  auto expect = arena;
  // The model is OR mode alone. AndCBlt clears exactly the glyph's one-bits and OrBlt then sets
  // the same bits, so the pair ends equal to a single OR, while bits under glyph zeros keep their
  // random values.
  BltModel(true, glyph.data(), expect.data() + 8, 13, 45, 12, 4);
  R::AndCBlt(glyph.data(), arena.data() + 8, 13, 45, 12, 4);
  R::OrBlt(glyph.data(), arena.data() + 8, 13, 45, 12, 4);
  EXPECT_EQ(arena, expect);
}

// The glyph and the destination are each placed so that they end exactly at End() of their Guarded
// buffer. A read or write past the last word would therefore go beyond the buffer.
TEST(CharBlt, GuardPageAfterLastWord) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Guarded dg(4096), gg(4096);
  for (uint32_t w = 1; w <= 100; w++)
    for (uint32_t bit = 0; bit < 32; bit++) {
      // bpl has no spare words here, so the final word of the last line is the last four bytes
      // before End().
      const uint32_t h = 5, bpl = 4 * ((bit + w + 31) / 32);
      auto glyph = RandomGlyph(g, w, h);
      // This count leaves out the four padding bytes RandomGlyph adds, so the glyph's last line
      // ends at End().
      const size_t glyphBytes = 4 * ((w + 31) / 32) * h;
      uint8_t* gp = gg.End() - glyphBytes;
      std::memcpy(gp, glyph.data(), glyphBytes);
      uint8_t* d = dg.End() - bpl * h;
      FillRandom(g, d, bpl * h);
      std::vector<uint8_t> expect(d, dg.End());
      // Even widths use OR mode and odd widths AndC mode, so both modes meet every start bit from
      // 0 to 31.
      BltModel(w % 2 == 0, gp, expect.data(), bit, w, int32_t(bpl), h);
      (w % 2 == 0 ? R::OrBlt : R::AndCBlt)(gp, d, bit, w, int32_t(bpl), int32_t(h));
      ASSERT_EQ(std::vector<uint8_t>(d, dg.End()), expect) << "w=" << w << " bit=" << bit;
    }
}

// The words before d are set to 0x77, and d[-1] must keep that value, so no store may land before
// the first word. The end of the Guarded buffer bounds the last word.
TEST(FillWords, StoresBigEndianWordsExactly) {
  for (int32_t n : {1, 2, 3, 7, 8, 9, 17, 100}) {
    Guarded gd(1024);
    uint8_t* d = gd.End() - 4 * n;
    // The 512 bytes cover the largest case (100 words, 400 bytes) plus bytes before d.
    std::memset(gd.End() - 512, 0x77, 512);
    R::FillWords(d, n, 0x01020304u);
    for (int32_t i = 0; i < n; i++) ASSERT_EQ(GetWord(d + 4 * i), 0x01020304u);
    ASSERT_EQ(d[-1], 0x77);
  }
}

// ---- sample packing ---------------------------------------------------------------------------

TEST(Pack, RoundTripAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Guarded gd(8192);
  for (int iter = 0; iter < 6000; iter++) {
    // One iteration in eight uses n = 8 and one uses n = 1; the rest use a random size from 1 to
    // 32 bits.
    const uint32_t n = iter % 8 == 0 ? 8 : iter % 8 == 1 ? 1 : Rand(g, 1, 32);
    // For n = 8, half the cases start on a byte boundary (bit 0, 8, 16 or 24), and the rest start
    // at any bit.
    const uint32_t count = Rand(g, 1, 150), bit = (n == 8 && g() % 2) ? 8 * Rand(g, 0, 3) : Rand(g, 0, 31);
    std::vector<uint32_t> samples(count);
    for (auto& s : samples) s = uint32_t(g());  // bits above the low n must be ignored
    // This is the stream length in bits. For n = 3, count 11 and bit 0, that is 33 bits, which
    // rounds up to 2 words.
    const uint64_t bits = uint64_t(bit) + uint64_t(n) * count;
    const size_t words = (bits + 31) / 32;
    uint8_t* p = gd.End() - 4 * words;
    FillRandom(g, p, 4 * words);
    std::vector<uint8_t> expect(p, gd.End());
    // Each sample is written high-order bit first: bit b of sample k takes the sample's bit n-1-b
    // and lands at bit + k*n + b.
    for (uint32_t k = 0; k < count; k++)
      for (uint32_t b = 0; b < n; b++) SetBit(expect.data(), bit + uint64_t(k) * n + b, (samples[k] >> (n - 1 - b)) & 1);
    BitLocation loc = Loc(p, bit);
    R::Pack(&loc, samples.data(), n, count);
    ASSERT_EQ(std::vector<uint8_t>(p, gd.End()), expect) << "n=" << n << " count=" << count << " bit=" << bit;
    // After Pack, loc.word still points at p, so the same location can be handed to Unpack to read
    // the samples back.
    ASSERT_EQ(loc.word, reinterpret_cast<Word>(p));
    // The extra element holds a sentinel that must survive, showing that Unpack stores exactly
    // count values.
    std::vector<uint32_t> back(count + 1, 0xDEADBEEFu);
    R::Unpack(back.data(), &loc, n, count);
    // The n == 32 case is split off because 1u << 32 is undefined in C++.
    for (uint32_t k = 0; k < count; k++)
      ASSERT_EQ(back[k], n == 32 ? samples[k] : samples[k] & ((1u << n) - 1)) << "n=" << n << " k=" << k;
    ASSERT_EQ(back[count], 0xDEADBEEFu);
  }
}

TEST(Pack, WorkedExamples) {
  // 1, 0, 1 with n = 1 at bit 30 of two words of ones
  uint8_t w[8];
  std::memset(w, 0xFF, 8);
  const uint32_t s[3] = {1, 0, 1};
  // Samples 1, 0, 1 go to bits 30 and 31 of word 0 and bit 0 of word 1. Only bit 31, the word's
  // lowest-order bit, becomes 0, giving 0xFFFFFFFE, and word 1 keeps its top bit set.
  BitLocation loc = Loc(w, 30);
  R::Pack(&loc, s, 1, 3);
  EXPECT_EQ(GetWord(w), 0xFFFFFFFEu);
  EXPECT_EQ(GetWord(w + 4), 0xFFFFFFFFu);
  // n = 3: sample 10 occupies bits 30..31 of word 0 and bit 0 of word 1
  std::vector<uint32_t> s3(11, 0);
  // Sample 10 starts at bit 30, so its three one-bits fill bits 30 and 31 of word 0 and bit 0 of
  // word 1.
  s3[10] = 7;
  uint8_t z[8] = {};
  loc = Loc(z, 0);
  R::Pack(&loc, s3.data(), 3, 11);
  // Bits 30 and 31 are the word's two lowest-order bits, so word 0 reads 3. Bit 0 of word 1 is the
  // top bit of byte 4, 0x80.
  EXPECT_EQ(GetWord(z), 3u);
  EXPECT_EQ(z[4], 0x80);
  EXPECT_EQ(GetWord(z + 4), 0x80000000u);
  // Unpack n = 8 at bit 8 starts with the second byte
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t out[5];
  // Reading five 8-bit samples from bit 8 takes bytes 1 to 5, giving 2 to 6.
  loc = Loc(bytes, 8);
  R::Unpack(out, &loc, 8, 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(out[i], uint32_t(i + 2));
  // count 0 touches nothing
  Guarded gd(64);
  // The location sits at End(), so any access at all would leave the buffer; with count 0, neither
  // Pack nor Unpack may touch memory.
  BitLocation none = Loc(gd.End(), 5);
  R::Pack(&none, s, 3, 0);
  R::Unpack(out, &none, 3, 0);
}

// ---- block rotation ---------------------------------------------------------------------------

uint32_t SrcBit(const uint8_t* src, int32_t pitch, uint32_t k, uint32_t b) {
  // This reads source bit b of line k, where lines are pitch bytes apart.
  return GetBit(src + int64_t(k) * pitch, b);
}

TEST(BlockRotate, RandomAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 3000; iter++) {
    // The source pitch runs from 4 to 9 bytes, so it is often not a multiple of 4. The destination
    // pitch is 4, 8 or 12 bytes.
    const int32_t sp = int32_t(Rand(g, 4, 9)), dp = int32_t(4 * Rand(g, 1, 3));
    std::vector<uint8_t> src(40 * 9 + 16), arena = RandomArena(g, 40 * 12 + 64);
    // The source block can also start at any of the first 8 bytes.
    const uint8_t* s = src.data() + Rand(g, 0, 7);
    const int style = iter % 4;
    // Style 0 is all zero, style 1 is sparse (about one byte in 16 holds a single one-bit), and
    // styles 2 and 3 are random bytes.
    for (auto& b : src) b = style == 0 ? 0 : style == 1 ? (g() % 16 ? 0 : uint8_t(1u << (g() % 8))) : uint8_t(g());
    uint8_t* d = arena.data() + 32;
    for (int dir = 0; dir < 2; dir++) {
      // Each direction starts from a fresh copy of the same arena, so the right turn's output
      // cannot leak into the left turn's check.
      auto a = arena;
      auto expect = arena;
      uint8_t* dd = a.data() + 32;
      uint32_t any = 0;
      for (uint32_t k = 0; k < 32; k++)
        for (uint32_t b = 0; b < 32; b++) {
          const uint32_t v = SrcBit(s, sp, k, b);
          any |= v;
          if (dir == 0)
            SetBit(expect.data() + 32 + int64_t(b) * dp, 31 - k, v);  // right: D(b, 31-k)
          else
            SetBit(expect.data() + 32 + int64_t(31 - b) * dp, k, v);  // left: D(31-b, k)
        }
      // The result must be nonzero exactly when the source block has any one-bit.
      const uint32_t r = dir == 0 ? R::RotateRight(s, sp, dd, dp) : R::RotateLeft(s, sp, dd, dp);
      ASSERT_EQ(a, expect) << (dir == 0 ? "RotateRight" : "RotateLeft") << " sp=" << sp << " dp=" << dp;
      ASSERT_EQ(r != 0, any != 0);
    }
    (void)d;
  }
}

TEST(BlockRotate, WorkedExamples) {
  uint8_t src[128] = {}, dst[128];
  auto line = [&](int j) { return GetWord(dst + 4 * j); };
  src[0] = 0x80;  // S(0, 0)
  EXPECT_NE(R::RotateRight(src, 4, dst, 4), 0u);
  for (int j = 0; j < 32; j++) EXPECT_EQ(line(j), j == 0 ? 1u : 0u);
  EXPECT_NE(R::RotateLeft(src, 4, dst, 4), 0u);
  for (int j = 0; j < 32; j++) EXPECT_EQ(line(j), j == 31 ? 0x80000000u : 0u);
  src[0] = 0;
  src[127] = 1;  // S(31, 31)
  R::RotateRight(src, 4, dst, 4);
  for (int j = 0; j < 32; j++) EXPECT_EQ(line(j), j == 31 ? 0x80000000u : 0u);
  R::RotateLeft(src, 4, dst, 4);
  for (int j = 0; j < 32; j++) EXPECT_EQ(line(j), j == 0 ? 1u : 0u);
  // All zeros: 0 and 32 zero lines.
  std::memset(src, 0, sizeof src);
  // The destination is set to 0x5A first, which shows that every one of the 32 lines is written
  // even when the block is all zero.
  std::memset(dst, 0x5A, sizeof dst);
  EXPECT_EQ(R::RotateRight(src, 4, dst, 4), 0u);
  for (int j = 0; j < 32; j++) EXPECT_EQ(line(j), 0u);
  // Four right turns, and left after right, give the block back.
  std::mt19937_64 g(12);
  FillRandom(g, src, sizeof src);
  uint8_t a[128], b[128];
  std::memcpy(a, src, 128);
  // Four right turns must give back the starting block, and below, a left turn must undo a right
  // turn.
  for (int t = 0; t < 4; t++) {
    R::RotateRight(a, 4, b, 4);
    std::memcpy(a, b, 128);
  }
  EXPECT_EQ(std::memcmp(a, src, 128), 0);
  R::RotateRight(src, 4, a, 4);
  R::RotateLeft(a, 4, b, 4);
  EXPECT_EQ(std::memcmp(b, src, 128), 0);
  // Rotate8x32, q = 2, bytes all 0x80: line 0 all ones, lines 1..7 zero.
  std::memset(src, 0x80, sizeof src);
  R::Rotate8x32(src, 2, 4, dst, 4);
  EXPECT_EQ(line(0), 0xFFFFFFFFu);
  for (int j = 1; j < 8; j++) EXPECT_EQ(line(j), 0u);
}

}  // namespace
