// The stand-in's painting against a pixel-by-pixel model: boxes, masks under every
// quarter-turn placement and under general maps, and the bit statistics.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/imager/core/raster.h"
#include "tests/test_seed.h"

namespace imager {
namespace {

// A raster that owns its bytes, with each line padded to whole 32-bit words: 70 pixels at 2 bits
// are 140 bits, so (140 + 31) / 32 = 5 words, or 20 bytes per line. A copy keeps base pointing at
// the original's bytes, so the copy must point base at its own bytes again.
struct Page {
  std::vector<uint8_t> bytes;
  Raster r;
  Page(int64_t lines, int64_t pixels, int bits, std::mt19937_64* rng) {
    r.lines = lines, r.pixels = pixels, r.bits = bits;
    r.bytesPerLine = ((pixels * bits + 31) / 32) * 4;
    bytes.resize(size_t(r.bytesPerLine * lines));
    for (auto& b : bytes) b = rng ? uint8_t((*rng)()) : 0;
    r.base = bytes.data();
  }
  // Samples run from the most significant bit of each byte. For example, at 2 bits and f = 5, bit
  // 10 is in byte 1, shifted by 8 - 2 - 2 = 4 and masked with 3.
  unsigned Get(int64_t s, int64_t f) const {
    int64_t bit = f * r.bits;
    return (r.Line(s)[bit >> 3] >> (8 - r.bits - (bit & 7))) & ((1u << r.bits) - 1);
  }
};

// With overprint the code is ORed into the old value, so set bits are only ever added; without it
// the code replaces the old value.
unsigned Painted(unsigned old, Paint p) { return p.overprint ? (old | p.code) : p.code; }

TEST(Raster, PaintBoxMatchesModel) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 300; round++) {
    Page page(1 + rng() % 9, 1 + rng() % 70, 2, &rng);
    // The copy's base still points into page's bytes, which PaintBox is about to change, so it is
    // pointed at the copy's own bytes.
    Page before = page;
    before.r.base = before.bytes.data();
    // Edges run from -3 to 10 in s and from -10 to 79 in f. Boxes can therefore start before the
    // page, end past it, or be empty or inverted, and the painting must clip each case.
    Box box{int64_t(rng() % 14) - 3, int64_t(rng() % 90) - 10, int64_t(rng() % 14) - 3,
            int64_t(rng() % 90) - 10};
    Paint p{uint8_t(rng() % 4), bool(rng() % 2)};
    PaintBox(page.r, box, p);
    for (int64_t s = 0; s < page.r.lines; s++)
      for (int64_t f = 0; f < page.r.pixels; f++) {
        bool in = s >= box.s0 && s < box.s1 && f >= box.f0 && f < box.f1;
        unsigned want = in ? Painted(before.Get(s, f), p) : before.Get(s, f);
        ASSERT_EQ(page.Get(s, f), want) << "round " << round << " at " << s << "," << f;
      }
    // Padding past the last pixel of a line is never touched.
    for (int64_t s = 0; s < page.r.lines; s++)
      for (int64_t k = (page.r.pixels * 2 + 7) / 8; k < page.r.bytesPerLine; k++)
        ASSERT_EQ(page.r.Line(s)[k], before.r.Line(s)[k]);
  }
}

// The eight quarter-turn placements, as maps of mask coordinates to page coordinates.
Affine Orientation(int k, double ts, double tf) {
  // Each row holds the four linear entries of one placement: identity, transpose, the two mirrors,
  // the two quarter turns, the half turn and the anti-transpose.
  const int m[8][4] = {{1, 0, 0, 1},  {0, 1, 1, 0},  {-1, 0, 0, 1}, {1, 0, 0, -1},
                       {0, -1, 1, 0}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, -1, 0}};
  return {double(m[k][0]), double(m[k][1]), ts, double(m[k][2]), double(m[k][3]), tf};
}

// The model: a page pixel is painted when its centre maps back onto a set sample.
void ModelMask(Page* page, const Box& clip, const Page& mask, const Box& mb, const Affine& m,
               Paint p) {
  Affine inv = m.Inverse();
  Box area = Intersect(clip, page->r.Bounds());
  Box mbox = Intersect(mb, mask.r.Bounds());
  for (int64_t s = area.s0; s < area.s1; s++)
    for (int64_t f = area.f0; f < area.f1; f++) {
      double x, y;
      inv.Apply(s + 0.5, f + 0.5, &x, &y);
      int64_t ms = int64_t(std::floor(x)), mf = int64_t(std::floor(y));
      if (ms < mbox.s0 || ms >= mbox.s1 || mf < mbox.f0 || mf >= mbox.f1) continue;
      if (!mask.Get(ms, mf)) continue;
      // The page has four 2-bit pixels per byte, first pixel in the top bits: f = 5 is in byte 1
      // at shift 2 * (3 - 1) = 4.
      uint8_t* byte = page->r.Line(s) + (f >> 2);
      int shift = 2 * (3 - int(f & 3));
      unsigned v = Painted((*byte >> shift) & 3, p);
      *byte = uint8_t((*byte & ~(3 << shift)) | (v << shift));
    }
}

TEST(Raster, PaintMaskMatchesModel) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 400; round++) {
    Page page(1 + rng() % 20, 1 + rng() % 80, 2, &rng);
    Page mask(1 + rng() % 12, 1 + rng() % 50, 1, &rng);
    Page model = page;
    model.r.base = model.bytes.data();
    // Both boxes can be empty or inverted, or reach past their rasters, so they are intersected
    // with the bounds before use.
    Box mb{int64_t(rng() % 4), int64_t(rng() % 12), int64_t(rng() % 14), int64_t(rng() % 55)};
    Box clip{int64_t(rng() % 5), int64_t(rng() % 10), int64_t(rng() % 25), int64_t(rng() % 90)};
    Paint p{uint8_t(rng() % 4), bool(rng() % 2)};
    Affine m;
    if (round % 4 == 3) {
      // A general map: scaled and sheared.
      m = {0.5 + (rng() % 5) * 0.4, (rng() % 3) * 0.3, double(rng() % 7),
           (rng() % 3) * 0.2, 0.7 + (rng() % 4) * 0.5, double(rng() % 9)};
    } else {
      m = Orientation(int(rng() % 8), double(rng() % 40) - 15, double(rng() % 100) - 30);
      // Tiny errors like those of single-precision maps snap to the same placement.
      m.a += 1e-6, m.c += 1e-4, m.f -= 1e-4;
    }
    PaintMask(page.r, clip, mask.r, mb, m, p);
    ModelMask(&model, clip, mask, mb, m, p);
    ASSERT_EQ(page.bytes, model.bytes) << "round " << round;
  }
}

// Only a quarter-turn with whole, finite translations snaps. A scale of 2, a half-pixel
// translation, a shear and a translation of 1e300 are each refused.
TEST(Raster, SnapRefusesScalesAndFractions) {
  Placement p;
  EXPECT_TRUE(SnapPlacement(Orientation(0, 3, 4), &p));
  EXPECT_FALSE(SnapPlacement({2, 0, 0, 0, 1, 0}, &p));
  EXPECT_FALSE(SnapPlacement({1, 0, 0.5, 0, 1, 0}, &p));
  EXPECT_FALSE(SnapPlacement({1, 1, 0, 0, 1, 0}, &p));
  EXPECT_FALSE(SnapPlacement({1, 0, 1e300, 0, 1, 0}, &p));
}

TEST(Raster, CountBitsMatchesModel) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 300; round++) {
    Page mask(1 + rng() % 10, 1 + rng() % 70, 1, nullptr);
    int density = int(rng() % 4);
    for (auto& b : mask.bytes)
      for (int i = 0; i < density; i++) b |= uint8_t(1u << (rng() % 8));
    // Every fifth mask is cleared entirely, so the empty-bounds case is checked.
    if (round % 5 == 0) std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
    Box box{int64_t(rng() % 4), int64_t(rng() % 20), int64_t(rng() % 12), int64_t(rng() % 80)};
    BitStats st = CountBits(mask.r, box);
    int64_t count = 0;
    // The bounds start inverted, so the first set sample sets all four edges.
    Box b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    Box area = Intersect(box, mask.r.Bounds());
    for (int64_t s = area.s0; s < area.s1; s++)
      for (int64_t f = area.f0; f < area.f1; f++)
        if (mask.Get(s, f)) {
          count++;
          b = {std::min(b.s0, s), std::min(b.f0, f), std::max(b.s1, s + 1), std::max(b.f1, f + 1)};
        }
    ASSERT_EQ(st.count, count) << "round " << round;
    if (count == 0) {
      EXPECT_TRUE(st.bounds.Empty());
    } else {
      EXPECT_EQ(st.bounds.s0, b.s0);
      EXPECT_EQ(st.bounds.f0, b.f0);
      EXPECT_EQ(st.bounds.s1, b.s1);
      EXPECT_EQ(st.bounds.f1, b.f1);
    }
  }
}

}  // namespace
}  // namespace imager
