// Forward bit-block transfer and pattern tiles against bit-by-bit models.
#include <gtest/gtest.h>

#include <algorithm>

#include "rasterop/tests/raster_test_util.h"
#include "tests/vector_paths.h"

using namespace rtest;
namespace R = tavro::raster;

namespace {

// The transfer as defined: every destination bit of the rectangle becomes F(d, s) with
// s read from an untouched copy of the source.
void ForwardModel(const uint8_t* before, uint8_t* out, unsigned f, uint64_t dOff, uint64_t sOff,
                  uint32_t dbpl, uint32_t sbpl, uint32_t h, uint32_t w) {
  for (uint32_t i = 0; i < h; i++)
    for (uint32_t t = 0; t < w; t++) {
      const uint64_t dp = dOff + uint64_t(i) * dbpl + t, sp = sOff + uint64_t(i) * sbpl + t;
      SetBit(out, dp, CombBit(f, GetBit(before, dp), GetBit(before, sp)));
    }
}

struct FwdCase {
  unsigned f;
  uint32_t dWord, db, sWord, sb, dbpl, sbpl, h, w;
};

// Runs one case on a random arena and compares the whole arena with the model.
void CheckForward(std::mt19937_64& g, const FwdCase& c, size_t arenaBytes = 4096) {
  auto arena = RandomArena(g, arenaBytes);
  auto before = arena;
  auto expect = arena;
  ForwardModel(before.data(), expect.data(), c.f, uint64_t(c.dWord) * 32 + c.db,
               uint64_t(c.sWord) * 32 + c.sb, c.dbpl, c.sbpl, c.h, c.w);
  BitLocation dst = Loc(arena.data() + 4 * c.dWord, c.db), src = Loc(arena.data() + 4 * c.sWord, c.sb);
  R::Forward(c.f, &dst, &src, c.dbpl, c.sbpl, c.h, c.w);
  ASSERT_EQ(arena, expect) << "f=" << c.f << " dWord=" << c.dWord << " db=" << c.db
                           << " sWord=" << c.sWord << " sb=" << c.sb << " dbpl=" << c.dbpl
                           << " sbpl=" << c.sbpl << " h=" << c.h << " w=" << c.w;
}

// Every forward test runs on each vector path: the baseline, AVX2 and AVX-512 where the host
// has them.
class Forward : public unittest::OnEachVectorPath {};

TEST_P(Forward, WorkedExamples) {
  std::mt19937_64 g(1);
  const FwdCase cases[] = {
      // a line ending exactly at a word boundary
      {0, 100, 16, 10, 16, 0, 0, 1, 48},
      // a line inside one word, every function
      {0, 100, 5, 10, 5, 32, 32, 3, 10}, {1, 100, 5, 10, 5, 32, 32, 3, 10},
      {2, 100, 5, 10, 9, 32, 32, 3, 10}, {3, 100, 5, 10, 9, 32, 32, 3, 10},
      {4, 100, 5, 10, 0, 32, 32, 3, 10}, {5, 100, 5, 10, 0, 32, 32, 3, 10},
      {6, 100, 5, 10, 31, 32, 32, 3, 10}, {7, 100, 5, 10, 31, 32, 32, 3, 10},
      // source ends in an earlier word than the destination
      {0, 100, 20, 10, 0, 64, 64, 4, 20},
      // source runs into one word more than the destination
      {0, 100, 0, 10, 30, 64, 64, 4, 10},
      // odd pitches: equal to separate one-line transfers
      {0, 100, 3, 10, 7, 33, 64, 9, 30}, {6, 100, 3, 10, 7, 33, 64, 9, 33},
      // zero height or width: nothing happens
      {0, 100, 3, 10, 7, 32, 32, 0, 40}, {0, 100, 3, 10, 7, 32, 32, 5, 0},
  };
  for (const auto& c : cases) CheckForward(g, c);
}

TEST_P(Forward, XorWithZeroSourceChangesNothing) {
  std::vector<uint8_t> a(64, 0xA5), z(64, 0);
  auto before = a;
  BitLocation d = Loc(a.data(), 5), s = Loc(z.data(), 0);
  R::Forward(6, &d, &s, 32, 32, 4, 10);
  EXPECT_EQ(a, before);
}

TEST_P(Forward, RandomAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 20000; iter++) {
    FwdCase c;
    c.f = unsigned(iter % 8);
    c.db = Rand(g, 0, 31);
    c.sb = Rand(g, 0, 31);
    c.w = RandWidth(g);
    c.h = Rand(g, 1, 5);
    const bool oddPitch = g() % 3 == 0;
    c.dbpl = oddPitch ? Rand(g, c.w, c.w + 70) : 32 * Rand(g, (c.w + 31 + 31) / 32, 10);
    c.sbpl = oddPitch ? Rand(g, c.w, c.w + 70) : 32 * Rand(g, (c.w + 31 + 31) / 32, 10);
    c.sWord = Rand(g, 0, 100);
    c.dWord = Rand(g, 500, 600);
    CheckForward(g, c);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Overlapping areas with one pitch: the result is that of a transfer from an untouched
// copy, whichever area starts first.
TEST_P(Forward, OverlapSamePitch) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 20000; iter++) {
    FwdCase c;
    c.f = unsigned(iter % 8);
    c.db = Rand(g, 0, 31);
    c.sb = Rand(g, 0, 31);
    c.w = RandWidth(g, 160);
    c.h = Rand(g, 1, 6);
    const uint32_t pitch = g() % 2 ? 32 * Rand(g, (c.w + 31) / 32, 8) : Rand(g, c.w, c.w + 80);
    c.dbpl = c.sbpl = pitch;
    c.sWord = Rand(g, 40, 60);
    c.dWord = c.sWord + Rand(g, 0, 12) - 6;
    CheckForward(g, c, 1024);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Source and destination lines that end at the last readable word: nothing beyond is
// read or written.
TEST_P(Forward, GuardPageAfterLastWord) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Guarded sg(8192), dg(8192);
  for (unsigned f = 0; f < 8; f++)
    for (uint32_t w = 1; w <= 100; w += (w < 70 ? 1 : 7))
      for (uint32_t sb = 0; sb < 32; sb += 3)
        for (uint32_t db = 0; db < 32; db += 5) {
          const uint32_t h = 3, pitch = 128;
          const uint32_t sWords = (sb + (h - 1) * pitch + w + 31) / 32;
          const uint32_t dWords = (db + (h - 1) * pitch + w + 31) / 32;
          uint8_t* s = sg.End() - 4 * sWords;
          uint8_t* d = dg.End() - 4 * dWords;
          FillRandom(g, s, 4 * sWords);
          FillRandom(g, d, 4 * dWords);
          std::vector<uint8_t> sCopy(s, s + 4 * sWords), dBefore(d, d + 4 * dWords);
          std::vector<uint8_t> expect = dBefore;
          for (uint32_t i = 0; i < h; i++)
            for (uint32_t t = 0; t < w; t++) {
              const uint64_t dp = db + uint64_t(i) * pitch + t, sp = sb + uint64_t(i) * pitch + t;
              SetBit(expect.data(), dp, CombBit(f, GetBit(dBefore.data(), dp), GetBit(sCopy.data(), sp)));
            }
          BitLocation dl = Loc(d, db), sl = Loc(s, sb);
          R::Forward(f, &dl, &sl, pitch, pitch, h, w);
          ASSERT_EQ(std::vector<uint8_t>(d, d + 4 * dWords), expect)
              << "f=" << f << " w=" << w << " sb=" << sb << " db=" << db;
        }
}

// Source and destination lines that start at the first readable word: no word before a
// line is read or written (a source that starts at a later bit than the destination, or
// an earlier one, pairs its first word with nothing before it).
TEST_P(Forward, GuardPageBeforeFirstWord) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Fenced sf(8192), df(8192);
  for (unsigned f = 0; f < 8; f++)
    for (uint32_t w = 1; w <= 140; w += (w < 70 ? 1 : 7))
      for (uint32_t sb = 0; sb < 32; sb += 3)
        for (uint32_t db = 0; db < 32; db += 5) {
          const uint32_t h = 3, pitch = (f & 1) ? 160 : 197;
          uint8_t* s = sf.Begin();
          uint8_t* d = df.Begin();
          const size_t sBytes = 4 * ((sb + (h - 1) * pitch + w + 31) / 32);
          const size_t dBytes = 4 * ((db + (h - 1) * pitch + w + 31) / 32);
          FillRandom(g, s, sBytes);
          FillRandom(g, d, dBytes);
          const std::vector<uint8_t> sCopy(s, s + sBytes), dBefore(d, d + dBytes);
          std::vector<uint8_t> expect = dBefore;
          for (uint32_t i = 0; i < h; i++)
            for (uint32_t t = 0; t < w; t++) {
              const uint64_t dp = db + uint64_t(i) * pitch + t, sp = sb + uint64_t(i) * pitch + t;
              SetBit(expect.data(), dp, CombBit(f, GetBit(dBefore.data(), dp), GetBit(sCopy.data(), sp)));
            }
          BitLocation dl = Loc(d, db), sl = Loc(s, sb);
          R::Forward(f, &dl, &sl, pitch, pitch, h, w);
          ASSERT_EQ(std::vector<uint8_t>(d, d + dBytes), expect)
              << "f=" << f << " w=" << w << " sb=" << sb << " db=" << db << " pitch=" << pitch;
        }
}

// Zero height and zero width: nothing is read or written, so even inaccessible
// locations are safe.
TEST_P(Forward, ZeroHeightAndWidthTouchNothing) {
  Fenced fence(64);
  for (unsigned f = 0; f < 8; f++) {
    BitLocation d = Loc(fence.End(), 7), s = Loc(fence.End() + 64, 3);
    R::Forward(f, &d, &s, 32, 32, 0, 0);
    R::Forward(f, &d, &s, 33, 64, 0, 0);
  }
}

// Transfers one line of w bits from bit sb of s to bit db of d with function f and checks the
// destination line, and up to kBeside bytes on either side of it inside [lo, hi), against the
// model: bytes next to the line keep their values.
void CheckLineNear(std::mt19937_64& g, unsigned f, uint32_t w, uint8_t* s, uint32_t sb, uint8_t* d,
                   uint32_t db, uint8_t* lo, uint8_t* hi) {
  constexpr ptrdiff_t kBeside = 40;
  const size_t sBytes = 4 * ((sb + w + 31) / 32), dBytes = 4 * ((db + w + 31) / 32);
  uint8_t* from = d - std::min(kBeside, d - lo);
  uint8_t* to = d + dBytes + std::min(kBeside, hi - (d + dBytes));
  FillRandom(g, s, sBytes);
  FillRandom(g, from, size_t(to - from));  // may hold the source too
  const std::vector<uint8_t> sCopy(s, s + sBytes), before(from, to);
  std::vector<uint8_t> expect = before;
  const uint64_t at = 8 * uint64_t(d - from) + db;
  for (uint32_t t = 0; t < w; t++)
    SetBit(expect.data(), at + t, CombBit(f, GetBit(before.data(), at + t), GetBit(sCopy.data(), sb + t)));
  BitLocation dl = Loc(d, db), sl = Loc(s, sb);
  R::Forward(f, &dl, &sl, w, w, 1, w);
  ASSERT_EQ(std::vector<uint8_t>(from, to), expect)
      << "f=" << f << " w=" << w << " sb=" << sb << " db=" << db << " s-d=" << (s - d);
}

// Lines of 1 to 200 bits at every bit alignment of both operands, at the edges of readable
// memory, so that each line's first and last bytes, and the blocks at either end of the bytes
// between, meet a page that faults: the source line starting at the first readable word and
// the destination line ending at the last, the other way round, and a destination 1 to 32 bits
// after its source in one area (overlapping when the line is longer), starting at the first
// readable word or ending at the last.
TEST_P(Forward, EveryShortLineAtEveryAlignmentAtTheEdges) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Fenced sf(4096), df(4096);
  uint8_t *const sBegin = sf.Begin(), *const sEnd = sf.End();
  uint8_t *const dBegin = df.Begin(), *const dEnd = df.End();
  for (uint32_t w = 1; w <= 200; w++)
    for (uint32_t sb = 0; sb < 32; sb++)
      for (uint32_t db = 0; db < 32; db++) {
        const uint32_t sWords = (sb + w + 31) / 32, dWords = (db + w + 31) / 32;
        const unsigned f = (w + sb + db) % 8;
        CheckLineNear(g, f, w, sBegin, sb, dEnd - 4 * dWords, db, dBegin, dEnd);
        CheckLineNear(g, (f + 1) % 8, w, sEnd - 4 * sWords, sb, dBegin, db, dBegin, dEnd);
        // In one area: bit positions S and D = S + gap, each at its alignment.
        const uint32_t gap = ((db - sb) & 31) == 0 ? 32 : (db - sb) & 31;
        const uint64_t s0 = sb, d0 = s0 + gap;
        CheckLineNear(g, (f + 2) % 8, w, dBegin + s0 / 32 * 4, sb, dBegin + d0 / 32 * 4, db,
                      dBegin, dEnd);
        const uint64_t d1 = 8 * uint64_t(dEnd - 4 * dWords - dBegin) + db, s1 = d1 - gap;
        CheckLineNear(g, (f + 3) % 8, w, dBegin + s1 / 32 * 4, sb, dBegin + d1 / 32 * 4, db,
                      dBegin, dEnd);
        if (HasFatalFailure()) return;
      }
}

// ---- long lines ------------------------------------------------------------------------------

// Long lines run most of their bytes through the vector blocks of the path under test.
TEST_P(Forward, LongLinesAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 1200; iter++) {
    const uint32_t w = Rand(g, 100, 3000);
    const auto pitch = [&] { return g() % 3 ? 32 * Rand(g, (w + 62) / 32, 100) : Rand(g, w, w + 70); };
    // Areas apart, or overlapping with one pitch and the destination on either side.
    const bool apart = g() % 2;
    const uint32_t sWord = Rand(g, 20, 100), sbpl = pitch();
    const FwdCase c{unsigned(iter % 8), apart ? Rand(g, 1100, 1200) : sWord + Rand(g, 0, 40) - 20,
                    Rand(g, 0, 31), sWord, Rand(g, 0, 31), apart ? pitch() : sbpl, sbpl,
                    Rand(g, 1, 3), w};
    CheckForward(g, c, 8192);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Long lines at the edges of readable memory: a source whose first line starts at the first
// readable byte with a destination whose last line ends at the last one, and the other way
// round, in one fenced area.
TEST_P(Forward, LongLinesAtTheEdgesOfReadableMemory) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Fenced fence(8192);
  const size_t n = size_t(fence.End() - fence.Begin());
  for (unsigned f = 0; f < 8; f++)
    for (uint32_t w : {255u, 256u, 257u, 511u, 544u, 1000u, 2049u})
      for (uint32_t sb = 0; sb < 32; sb += 7)
        for (uint32_t db = 0; db < 32; db += 9)
          for (bool sourceFirst : {false, true}) {
            const uint32_t h = 2, pitch = w + 64 + 3 * f;
            // The bit offset at which an area starting b bits into a word ends at the end.
            const auto atEnd = [&](uint32_t b) {
              return 32 * (n / 4 - (b + (h - 1) * pitch + w + 31) / 32) + b;
            };
            const uint64_t sOff = sourceFirst ? sb : atEnd(sb);
            const uint64_t dOff = sourceFirst ? atEnd(db) : db;
            FillRandom(g, fence.Begin(), n);
            const std::vector<uint8_t> before(fence.Begin(), fence.End());
            std::vector<uint8_t> expect = before;
            ForwardModel(before.data(), expect.data(), f, dOff, sOff, pitch, pitch, h, w);
            BitLocation dl = Loc(fence.Begin() + dOff / 32 * 4, uint32_t(dOff % 32));
            BitLocation sl = Loc(fence.Begin() + sOff / 32 * 4, uint32_t(sOff % 32));
            R::Forward(f, &dl, &sl, pitch, pitch, h, w);
            ASSERT_EQ(std::vector<uint8_t>(fence.Begin(), fence.End()), expect)
                << "f=" << f << " w=" << w << " sb=" << sb << " db=" << db
                << " sourceFirst=" << sourceFirst;
          }
}

TAVRO_ON_EACH_VECTOR_PATH(Forward);

// ---- pattern tiles ----------------------------------------------------------------------------

void TileModel(uint8_t* out, const uint32_t* pattern, unsigned f, uint64_t dOff, uint32_t pitch,
               uint32_t pStart, uint32_t pHeight, uint32_t h, uint32_t w) {
  for (uint32_t i = 0; i < h; i++) {
    const uint32_t p = pattern[(pStart + i) % pHeight];
    for (uint32_t t = 0; t < w; t++) {
      const uint64_t dp = dOff + uint64_t(i) * pitch + t;
      SetBit(out, dp, CombBit(f, GetBit(out, dp), WordBit(p, uint32_t(dp % 32))));
    }
  }
}

struct TileCase {
  unsigned f;
  uint32_t dWord, db, pitch, pStart, pHeight, h, w;
};

void CheckTile(std::mt19937_64& g, const TileCase& c, const std::vector<uint32_t>& pat) {
  auto arena = RandomArena(g, 4096);
  auto expect = arena;
  TileModel(expect.data(), pat.data(), c.f, uint64_t(c.dWord) * 32 + c.db, c.pitch, c.pStart,
            c.pHeight, c.h, c.w);
  std::vector<uint8_t> be(pat.size() * 4 + 4);
  for (size_t i = 0; i < pat.size(); i++) PutWord(&be[4 * i], pat[i]);
  BitLocation dst = Loc(arena.data() + 4 * c.dWord, c.db);
  R::Tile(c.f, &dst, be.data(), c.pitch, c.pStart, c.pHeight, c.h, c.w);
  ASSERT_EQ(arena, expect) << "f=" << c.f << " db=" << c.db << " pitch=" << c.pitch
                           << " pStart=" << c.pStart << " pHeight=" << c.pHeight << " h=" << c.h
                           << " w=" << c.w;
}

TEST(Tile, WorkedExamples) {
  std::mt19937_64 g(2);
  const std::vector<uint32_t> low16 = {0x0000FFFFu, 0x00001234u, 0x0000A5A5u};
  const std::vector<uint32_t> ones = {0xFFFFFFFFu};
  const std::vector<uint32_t> mixed = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xDEADBEEFu};
  CheckTile(g, {0, 10, 5, 32, 0, 3, 3, 10}, low16);   // bits 5..14 become 0
  CheckTile(g, {1, 10, 5, 32, 0, 3, 3, 10}, low16);   // ... or 1 with the complement
  CheckTile(g, {0, 10, 3, 64, 0, 1, 5, 90}, mixed);   // patternHeight 1
  CheckTile(g, {0, 10, 3, 64, 3, 4, 6, 90}, mixed);   // start at the last pattern word
  CheckTile(g, {4, 10, 3, 40, 1, 4, 7, 50}, mixed);   // pitch 40
  CheckTile(g, {6, 10, 7, 96, 0, 1, 4, 70}, ones);    // XOR with ones inverts
}

TEST(Tile, XorTwiceRestores) {
  std::vector<uint8_t> a(256);
  std::mt19937_64 g(3);
  FillRandom(g, a.data(), a.size());
  auto before = a;
  uint8_t pat[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  for (int k = 0; k < 2; k++) {
    BitLocation d = Loc(a.data(), 9);
    R::Tile(6, &d, pat, 77, 0, 1, 10, 45);
    if (k == 0) {
      EXPECT_NE(a, before);
    }
  }
  EXPECT_EQ(a, before);
}

TEST(Tile, RandomAgainstModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  for (int iter = 0; iter < 20000; iter++) {
    TileCase c;
    c.f = unsigned(iter % 8);
    c.db = Rand(g, 0, 31);
    c.w = RandWidth(g);
    c.h = Rand(g, 1, 6);
    c.pitch = g() % 2 ? Rand(g, c.w, c.w + 70) : 32 * Rand(g, (c.w + 62) / 32, 10);
    c.pHeight = Rand(g, 1, 5);
    c.pStart = Rand(g, 0, c.pHeight - 1);
    c.dWord = Rand(g, 0, 200);
    std::vector<uint32_t> pat(c.pHeight);
    for (auto& p : pat) p = uint32_t(g());
    CheckTile(g, c, pat);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Tile, GuardPageAfterLastWord) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Guarded dg(4096), pg(64);
  uint8_t* pat = pg.End() - 8;  // two pattern words, the last readable ones
  PutWord(pat, 0x13579BDFu);
  PutWord(pat + 4, 0xECA86420u);
  const uint32_t pv[2] = {0x13579BDFu, 0xECA86420u};
  for (unsigned f = 0; f < 8; f++)
    for (uint32_t w = 1; w <= 100; w++)
      for (uint32_t db = 0; db < 32; db += 3) {
        const uint32_t h = 3, pitch = 101;
        const uint32_t words = (db + (h - 1) * pitch + w + 31) / 32;
        uint8_t* d = dg.End() - 4 * words;
        FillRandom(g, d, 4 * words);
        std::vector<uint8_t> expect(d, d + 4 * words);
        TileModel(expect.data(), pv, f, db, pitch, 1, 2, h, w);
        BitLocation dl = Loc(d, db);
        R::Tile(f, &dl, pat, pitch, 1, 2, h, w);
        ASSERT_EQ(std::vector<uint8_t>(d, d + 4 * words), expect) << "f=" << f << " w=" << w << " db=" << db;
      }
}

}  // namespace
