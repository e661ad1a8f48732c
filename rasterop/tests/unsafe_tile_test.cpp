// General tiles: every filling procedure against a model written from the definition.
#include <gtest/gtest.h>

#include "rasterop/tests/raster_test_util.h"

using namespace rtest;
namespace R = tavro::raster;
using R::TileRequest;

namespace {

// The definition: line j, bit i of the rectangle takes tile bit
// ((phase - r * shift) mod tileWidth + i) mod tileWidth of tile line (startLine + j) mod
// tileHeight, r = (startLine + j) div tileHeight, XORed with xorMask's bit there.
void TileModel(const TileRequest& q, uint8_t* dstBase, const uint8_t* tileBase) {
  // Functions above 3 are modeled as 3. CombBit gets 2 * f, whose low bit is clear, so the tile
  // bit is never inverted and f picks replace (0), AND (1), OR (2) or XOR (3); function 5 thus
  // gives dst XOR tile.
  const unsigned f = unsigned(q.function) > 3 ? 3 : unsigned(q.function);
  const uint64_t tw = uint32_t(q.tileWidth), th = uint32_t(q.tileHeight);
  for (uint64_t j = 0; j < uint32_t(q.height); j++) {
    const uint64_t L = (uint32_t(q.startLine) + j) % th, r = (uint32_t(q.startLine) + j) / th;
    // r is reduced mod tileWidth first to keep the product small, and tileWidth is added before
    // the second mod because C++ % keeps a negative sign. For phase 0, shift 3, tileWidth 8 and r
    // 1: -3 % 8 is -3, plus 8 gives 5.
    const int64_t ph = ((int64_t(uint32_t(q.phase)) - int64_t(r % tw) * int64_t(uint32_t(q.shiftPerRepeat))) % int64_t(tw) + int64_t(tw)) % int64_t(tw);
    for (uint64_t i = 0; i < uint32_t(q.width); i++) {
      const uint64_t so = uint32_t(q.tileBit) + L * uint32_t(q.tileBitsPerLine) + (uint64_t(ph) + i) % tw;
      // The xorMask bit is picked by the source bit's offset mod 32 from the tile base, so the
      // mask follows tile word positions, not destination positions.
      const uint32_t s = GetBit(tileBase, so) ^ WordBit(uint32_t(q.xorMask), uint32_t(so % 32));
      const uint64_t dO = uint32_t(q.dstBit) + j * uint32_t(q.dstBitsPerLine) + i;
      SetBit(dstBase, dO, CombBit(2 * f, GetBit(dstBase, dO), s));
    }
  }
}

// Random tile geometry for a request whose tileWidth is set: up to maxHeight tile lines,
// any start bit, a pitch a little over the width, any phase, start line and shift.
void RandomTileShape(std::mt19937_64& g, TileRequest& q, uint32_t maxHeight) {
  // Phase, startLine and shift stay below their bounds, and the pitch is never less than
  // tileWidth, so tile lines don't overlap; tileWidth must already be at least 1.
  q.tileHeight = Rand(g, 1, maxHeight);
  q.tileBit = Rand(g, 0, 31);
  q.tileBitsPerLine = uint32_t(q.tileWidth) + Rand(g, 0, 40);
  q.phase = Rand(g, 0, uint32_t(q.tileWidth) - 1);
  q.startLine = Rand(g, 0, uint32_t(q.tileHeight) - 1);
  q.shiftPerRepeat = Rand(g, 0, uint32_t(q.tileWidth) - 1);
}

// tileWidth comes from three bands: powers of two up to 32, any width up to 32, or 33 to 100, so
// the procedures limited to powers of two or to widths of at most 32 get their share. dst and tile
// may be null; callers set them later.
TileRequest RandomRequest(std::mt19937_64& g, uint8_t* dst, uint8_t* tile) {
  TileRequest q{};
  static const uint32_t kPow2[] = {1, 2, 4, 8, 16, 32};
  switch (g() % 3) {
    case 0: q.tileWidth = kPow2[g() % 6]; break;
    case 1: q.tileWidth = Rand(g, 1, 32); break;
    default: q.tileWidth = Rand(g, 33, 100); break;
  }
  RandomTileShape(g, q, 4);
  q.xorMask = g() % 3 == 0 ? 0 : uint32_t(g());
  q.function = Rand(g, 0, 3);
  q.dstBit = Rand(g, 0, 31);
  q.width = RandWidth(g, 150);
  q.height = Rand(g, 1, 9);
  // Either a pitch just over the width or 192 to 256 bits; 192 already exceeds the widest
  // RandWidth line, 160, plus a 31-bit start, so lines never overlap.
  q.dstBitsPerLine = g() % 2 ? uint32_t(q.width) + Rand(g, 0, 50) : 32 * Rand(g, 6, 8);
  q.dstWord = reinterpret_cast<Word>(dst);
  q.tileWord = reinterpret_cast<Word>(tile);
  return q;
}

using Proc = bool (*)(const TileRequest*);

TEST(UnsafeTile, AllProceduresAgreeWithModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  std::vector<uint8_t> tile(1024);
  for (int iter = 0; iter < 6000; iter++) {
    FillRandom(g, tile.data(), tile.size());
    auto arena = RandomArena(g, 2048);
    // The rectangle starts 64 bytes into the arena and the whole arena is compared, so a stray
    // write before or after it shows against the nonzero random bytes.
    TileRequest q = RandomRequest(g, arena.data() + 64, tile.data());
    auto expect = arena;
    TileModel(q, expect.data() + 64, tile.data());
    const uint32_t tw = uint32_t(q.tileWidth);
    struct {
      const char* name;
      Proc p;
      // Fast1 runs only for power-of-two tile widths and Fast2 only up to 32, the cases they
      // accept.
      bool applies;
    } procs[] = {{"Op", R::TileOp, true},
                 {"Fast1", R::TileFast1, (tw & (tw - 1)) == 0},
                 {"Fast2", R::TileFast2, tw <= 32},
                 {"Fast3", R::TileFast3, true},
                 {"DumbOp", R::TileDumbOp, true}};
    for (auto& pr : procs) {
      if (!pr.applies) continue;
      // A fresh copy per procedure, so one procedure's output never becomes the next one's input.
      std::vector<uint8_t> a(arena);
      TileRequest qa = q;
      qa.dstWord = reinterpret_cast<Word>(a.data() + 64);
      ASSERT_TRUE(pr.p(&qa)) << pr.name;
      ASSERT_EQ(a, expect) << pr.name << " tw=" << tw << " th=" << q.tileHeight
                           << " tileBit=" << q.tileBit << " tbpl=" << q.tileBitsPerLine
                           << " phase=" << q.phase << " start=" << q.startLine
                           << " shift=" << q.shiftPerRepeat << " fn=" << q.function
                           << " dstBit=" << q.dstBit << " w=" << q.width << " h=" << q.height
                           << " dbpl=" << q.dstBitsPerLine;
    }
  }
}

// Long lines and wide tiles: lines of many 64-bit units, tiles whose units repeat only
// after more units than are kept per line, and tiles wider than the period buffer.
TEST(UnsafeTile, LongLinesAndWideTilesAgreeWithModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  static const uint32_t kWidths[] = {3, 24, 100, 257, 1023, 4095, 4096, 4097, 5000};
  // The widest tile needs 31 + 2 * 5040 + 5000 = 15111 bits, about 1889 bytes, inside this buffer.
  std::vector<uint8_t> tile(3 * 5200 / 8 + 64);
  for (int iter = 0; iter < 60; iter++) {
    FillRandom(g, tile.data(), tile.size());
    TileRequest q{};
    q.tileWidth = kWidths[g() % (sizeof kWidths / sizeof kWidths[0])];
    RandomTileShape(g, q, 3);
    q.xorMask = uint32_t(g());
    q.function = Rand(g, 0, 3);
    q.dstBit = Rand(g, 0, 31);
    // Widths up to 20000 bits make a line span many 64-bit units, while tile widths such as 4097
    // or 5000 repeat only after long stretches.
    q.width = Rand(g, 1, 20000);
    q.height = Rand(g, 1, 3);
    q.dstBitsPerLine = uint32_t(q.width) + Rand(g, 0, 70);
    q.tileWord = reinterpret_cast<Word>(tile.data());
    // The worst rectangle, 31 + 2 * 20070 + 20000 = 60171 bits (about 7522 bytes) after the
    // 64-byte offset, fits in this arena.
    auto arena = RandomArena(g, 3 * 20100 / 8 + 256);
    auto expect = arena;
    q.dstWord = reinterpret_cast<Word>(expect.data() + 64);
    TileModel(q, expect.data() + 64, tile.data());
    for (Proc p : {R::TileOp, R::TileFast3}) {
      std::vector<uint8_t> a(arena);
      TileRequest qa = q;
      qa.dstWord = reinterpret_cast<Word>(a.data() + 64);
      ASSERT_TRUE(p(&qa));
      ASSERT_EQ(a, expect) << "tw=" << q.tileWidth << " w=" << q.width << " fn=" << q.function
                           << " dstBit=" << q.dstBit << " phase=" << q.phase;
    }
  }
}

// TileDumbOp with function 3 and TileOp with function 7 write the same starting bytes; equal
// results show TileOp takes 7 as XOR. TileDumbOp then refuses 7 and leaves its destination
// unchanged.
TEST(UnsafeTile, FunctionAboveThreeIsXorExceptInDumbOp) {
  std::mt19937_64 g(5);
  std::vector<uint8_t> tile(256), a(512), b(512);
  FillRandom(g, tile.data(), tile.size());
  FillRandom(g, a.data(), a.size());
  b = a;
  TileRequest q = RandomRequest(g, a.data(), tile.data());
  q.function = 3;
  TileRequest q7 = q;
  q7.function = 7;
  q7.dstWord = reinterpret_cast<Word>(b.data());
  ASSERT_TRUE(R::TileDumbOp(&q));
  ASSERT_TRUE(R::TileOp(&q7));
  EXPECT_EQ(a, b);
  auto before = b;
  EXPECT_FALSE(R::TileDumbOp(&q7));
  EXPECT_EQ(b, before);
}

// Requests every procedure rejects before writing anything.
TEST(UnsafeTile, BadRequestsRejected) {
  std::mt19937_64 g(6);
  std::vector<uint8_t> tile(256), a(512);
  FillRandom(g, tile.data(), tile.size());
  FillRandom(g, a.data(), a.size());
  const auto before = a;
  TileRequest base = RandomRequest(g, a.data(), tile.data());
  // Every field of this base is in range, so each edit below breaks one rule.
  base.tileWidth = 8;
  base.phase = 1;
  base.shiftPerRepeat = 2;
  base.tileHeight = 2;
  base.startLine = 1;
  struct Bad {
    const char* what;
    void (*edit)(TileRequest&);
  } bads[] = {
      {"tileWidth 0", [](TileRequest& q) { q.tileWidth = 0; q.phase = 0; q.shiftPerRepeat = 0; }},
      {"phase = tileWidth", [](TileRequest& q) { q.phase = 8; }},
      {"shift = tileWidth", [](TileRequest& q) { q.shiftPerRepeat = 8; }},
      {"startLine = tileHeight", [](TileRequest& q) { q.startLine = 2; }},
      {"tileHeight 0", [](TileRequest& q) { q.tileHeight = 0; q.startLine = 0; }},
      {"phase bad, width 0", [](TileRequest& q) { q.phase = 9; q.width = 0; }},
  };
  // Each edited request must be refused by all five procedures with the destination unchanged; the
  // "phase bad, width 0" row shows the range checks apply even with nothing to draw.
  for (auto& b : bads) {
    TileRequest q = base;
    b.edit(q);
    for (Proc p : {R::TileOp, R::TileFast1, R::TileFast2, R::TileFast3, R::TileDumbOp})
      EXPECT_FALSE(p(&q)) << b.what;
    EXPECT_EQ(a, before) << b.what;
  }
  TileRequest q = base;
  // tileWidth 3 suits the other procedures but is no power of two, and 33 exceeds Fast2's limit,
  // so only the procedure named refuses it.
  q.tileWidth = 3;
  q.phase = 0;
  q.shiftPerRepeat = 0;
  EXPECT_FALSE(R::TileFast1(&q)) << "Fast1 takes powers of two only";
  q.tileWidth = 33;
  EXPECT_FALSE(R::TileFast2(&q)) << "Fast2 takes at most 32";
  EXPECT_EQ(a, before);
  // Valid requests with nothing to do change nothing.
  q = base;
  // A zero width or height is a valid request: the call returns true and writes nothing.
  q.width = 0;
  EXPECT_TRUE(R::TileOp(&q));
  q = base;
  q.height = 0;
  EXPECT_TRUE(R::TileDumbOp(&q));
  EXPECT_EQ(a, before);
}

TEST(UnsafeTile, WorkedExamples) {
  std::mt19937_64 g(7);
  std::vector<uint8_t> tile(64);
  FillRandom(g, tile.data(), tile.size());
  auto mk = [&](uint8_t* d, uint32_t tw, uint32_t th, uint32_t phase, uint32_t start,
                uint32_t shift, uint32_t w, uint32_t h, uint32_t xm, uint32_t fn) {
    TileRequest q{};
    q.dstWord = reinterpret_cast<Word>(d);
    q.dstBit = 3;
    q.dstBitsPerLine = 160;
    q.width = w;
    q.height = h;
    q.tileWord = reinterpret_cast<Word>(tile.data());
    q.tileBit = 0;
    q.tileBitsPerLine = 64;
    q.tileWidth = tw;
    q.tileHeight = th;
    q.phase = phase;
    q.startLine = start;
    q.shiftPerRepeat = shift;
    q.xorMask = xm;
    q.function = fn;
    return q;
  };
  std::vector<uint8_t> a(256);
  // tileWidth 3, phase 2, width 40: bits 2, 0, 1, 2, ... across the word boundary
  FillRandom(g, a.data(), a.size());
  // Line bit i is tile bit (2 + i) mod 3, giving 2, 0, 1, 2, ...; destination bits 3..42 cross a
  // word boundary at i = 29.
  TileRequest q = mk(a.data(), 3, 1, 2, 0, 0, 40, 1, 0, 0);
  ASSERT_TRUE(R::TileOp(&q));
  for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(GetBit(a.data(), 3 + i), GetBit(tile.data(), (2 + i) % 3)) << i;
  // tileWidth 40, phase 35: bits 35..39 then 0..39 again
  FillRandom(g, a.data(), a.size());
  // (35 + i) mod 40 runs 35..39, then 0..39 twice, then 0..4.
  q = mk(a.data(), 40, 1, 35, 0, 0, 90, 1, 0, 0);
  ASSERT_TRUE(R::TileOp(&q));
  for (uint32_t i = 0; i < 90; i++) EXPECT_EQ(GetBit(a.data(), 3 + i), GetBit(tile.data(), (35 + i) % 40)) << i;
  // shiftPerRepeat 1, tileHeight 2, startLine 1: line 1 uses tile line 0 at phase - 1
  FillRandom(g, a.data(), a.size());
  q = mk(a.data(), 8, 2, 5, 1, 1, 8, 2, 0, 0);
  ASSERT_TRUE(R::TileOp(&q));
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_EQ(GetBit(a.data(), 3 + i), GetBit(tile.data(), 64 + (5 + i) % 8));
    EXPECT_EQ(GetBit(a.data(), 163 + i), GetBit(tile.data(), (4 + i) % 8));
  }
  // xorMask all ones with replace paints the complement
  FillRandom(g, a.data(), a.size());
  // With every mask bit set and function 0 (replace), each destination bit is its tile bit
  // inverted.
  q = mk(a.data(), 16, 1, 0, 0, 0, 50, 1, 0xFFFFFFFFu, 0);
  ASSERT_TRUE(R::TileOp(&q));
  for (uint32_t i = 0; i < 50; i++) EXPECT_EQ(GetBit(a.data(), 3 + i), 1 - GetBit(tile.data(), i % 16));
  // width 32 through Fast2 equals Fast1
  std::vector<uint8_t> b(256);
  FillRandom(g, a.data(), a.size());
  b = a;
  // Width 32 is a power of two and at most 32, so Fast1 and Fast2 both apply; OR, shift 3 and a
  // mixed xorMask over five lines of a two-line tile must give identical bytes.
  q = mk(a.data(), 32, 2, 7, 1, 3, 100, 5, 0x0F0F0F0F, 2);
  TileRequest q2 = q;
  q2.dstWord = reinterpret_cast<Word>(b.data());
  ASSERT_TRUE(R::TileFast1(&q));
  ASSERT_TRUE(R::TileFast2(&q2));
  EXPECT_EQ(a, b);
}

// Tile and destination ending at the last readable word.
TEST(UnsafeTile, GuardPages) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  Guarded dg(16384), tg(4096);
  for (int iter = 0; iter < 3000; iter++) {
    // Null is fine here: tileWord and dstWord are set once the placement is known.
    TileRequest q = RandomRequest(g, nullptr, nullptr);
    const uint64_t tileBits = uint32_t(q.tileBit) + (uint32_t(q.tileHeight) - 1) * uint64_t(uint32_t(q.tileBitsPerLine)) + uint32_t(q.tileWidth);
    const uint64_t dstBits = uint32_t(q.dstBit) + (uint32_t(q.height) - 1) * uint64_t(uint32_t(q.dstBitsPerLine)) + uint32_t(q.width);
    // Rounded up to whole 32-bit words so the last word holding tile bits ends at the inaccessible
    // page; for 70 bits that is 3 words, 12 bytes before End().
    uint8_t* t = tg.End() - 4 * ((tileBits + 31) / 32);
    uint8_t* d = dg.End() - 4 * ((dstBits + 31) / 32);
    FillRandom(g, t, tg.End() - t);
    FillRandom(g, d, dg.End() - d);
    q.tileWord = reinterpret_cast<Word>(t);
    // orig restores the destination before each procedure; expect is the model applied to the
    // bytes from d to End().
    std::vector<uint8_t> expect(d, dg.End()), orig(d, dg.End());
    TileModel(q, expect.data(), t);
    const uint32_t tw = uint32_t(q.tileWidth);
    for (Proc p : {R::TileOp, R::TileFast1, R::TileFast2, R::TileFast3, R::TileDumbOp}) {
      if (p == R::TileFast1 && (tw & (tw - 1)) != 0) continue;
      if (p == R::TileFast2 && tw > 32) continue;
      std::memcpy(d, orig.data(), orig.size());
      q.dstWord = reinterpret_cast<Word>(d);
      ASSERT_TRUE(p(&q));
      ASSERT_EQ(std::vector<uint8_t>(d, dg.End()), expect) << "iter " << iter;
    }
  }
}

// Tile and destination placed against an inaccessible page on either side, over every
// path: lines of one, two and a few words, long lines of many 64-bit units, tiles whose
// units repeat within a line and tiles too wide for that. Only the words holding line or
// tile bits may be touched; the rest of each line's edge words must keep their bits.
TEST(UnsafeTile, FencedOnBothSidesAgreeWithModel) {
  const uint64_t seed = NewSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 g(seed);
  static const uint32_t kTw[] = {1,   2,   3,   5,   7,   8,   16,  24,   31,   32,   33,
                                 48,  63,  64,  65,  96,  127, 128, 129,  200,  255,  256,
                                 257, 300, 511, 512, 513, 1000, 4095, 4096, 4097};
  for (int iter = 0; iter < 5000; iter++) {
    TileRequest q{};
    q.tileWidth = g() % 2 ? kTw[g() % (sizeof kTw / sizeof kTw[0])] : Rand(g, 1, 300);
    RandomTileShape(g, q, 3);
    q.xorMask = uint32_t(g());
    q.function = Rand(g, 0, 5);
    q.dstBit = Rand(g, 0, 31);
    int64_t w;
    switch (g() % 4) {
      case 0: w = Rand(g, 1, 64); break;        // one or two words, maybe three
      case 1: w = Rand(g, 1, 200); break;
      case 2: w = Rand(g, 1, 20000); break;
      // dstBit + w comes out as 64k - 1, 64k or 64k + 1, so the line ends one bit before, at, or
      // one bit after a 64-bit boundary from its first word; for dstBit 5, k 1 and the middle
      // choice, w is 59 and the line ends at bit 64.
      default: w = 64 * int64_t(Rand(g, 1, 300)) - int64_t(q.dstBit) + Rand(g, 0, 2) - 1;  // ends at a unit edge
    }
    if (w < 1) w = 1;
    q.width = uint32_t(w);
    q.height = Rand(g, 1, 3);
    // The word-multiple pitch is at least w + 31 (for w = 1: 63 / 32 * 32 = 32), so lines never
    // overlap and each starts at the same bit of its word.
    q.dstBitsPerLine = g() % 2 ? uint32_t(w) + Rand(g, 0, 70) : 32 * ((uint32_t(w) + 62) / 32 + Rand(g, 0, 2));
    const uint64_t tileBits = uint32_t(q.tileBit) + (uint32_t(q.tileHeight) - 1) * uint64_t(uint32_t(q.tileBitsPerLine)) + uint32_t(q.tileWidth);
    const uint64_t dstBits = uint32_t(q.dstBit) + (uint32_t(q.height) - 1) * uint64_t(uint32_t(q.dstBitsPerLine)) + uint64_t(w);
    const size_t tb = 4 * ((tileBits + 31) / 32), db = 4 * ((dstBits + 31) / 32);
    Fenced tf(tb), df(db);
    // Each area is put against the fence before it or after it at random, so reads or writes past
    // either edge fault.
    uint8_t* t = g() % 2 ? tf.Begin() : tf.End() - tb;
    uint8_t* d = g() % 2 ? df.Begin() : df.End() - db;
    FillRandom(g, t, tb);
    FillRandom(g, d, db);
    q.tileWord = reinterpret_cast<Word>(t);
    const std::vector<uint8_t> orig(d, d + db);
    std::vector<uint8_t> expect(orig);
    TileModel(q, expect.data(), t);
    const uint32_t tw = uint32_t(q.tileWidth);
    // TileDumbOp is not run here, while the function may be 4 or 5, which the model treats as XOR.
    for (Proc p : {R::TileOp, R::TileFast1, R::TileFast2, R::TileFast3}) {
      if (p == R::TileFast1 && (tw & (tw - 1)) != 0) continue;
      if (p == R::TileFast2 && tw > 32) continue;
      std::memcpy(d, orig.data(), db);
      q.dstWord = reinterpret_cast<Word>(d);
      ASSERT_TRUE(p(&q));
      ASSERT_EQ(std::vector<uint8_t>(d, d + db), expect)
          << "tw=" << tw << " w=" << w << " h=" << q.height << " dstBit=" << q.dstBit
          << " dbpl=" << q.dstBitsPerLine << " fn=" << q.function << " phase=" << q.phase
          << " shift=" << q.shiftPerRepeat;
    }
  }
}

}  // namespace
