// PackBits, colour mapping and the master file: round trips on random data, malformed
// input refused with a reason, and the table layout a table file is written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "platform/imager/core/colour.h"
#include "platform/imager/core/master_format.h"
#include "platform/imager/core/packbits.h"
#include "tests/test_seed.h"

namespace imager {
namespace {

// Random 1-bit rows with long runs, as pages have.
std::vector<uint8_t> RunnyBytes(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> v(n);
  size_t i = 0;
  while (i < n) {
    size_t run = 1 + rng() % (rng() % 3 == 0 ? 300 : 4);
    uint8_t b = rng() % 3 == 0 ? uint8_t(rng()) : (rng() % 2 ? 0 : 0xFF);
    for (size_t k = 0; k < run && i < n; k++) v[i++] = rng() % 8 ? b : uint8_t(rng());
  }
  return v;
}

bool Bit(const uint8_t* base, int64_t stride, int64_t s, int64_t f) {
  return (base[s * stride + (f >> 3)] >> (7 - (f & 7))) & 1;
}

TEST(PackBits, BoxesRoundTrip) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 300; round++) {
    Raster r;
    r.lines = 1 + int64_t(rng() % 12), r.pixels = 1 + int64_t(rng() % 2000), r.bits = 1;
    r.bytesPerLine = (r.pixels + 31) / 32 * 4;
    std::vector<uint8_t> bytes = RunnyBytes(rng, size_t(r.bytesPerLine * r.lines));
    r.base = bytes.data();
    Box box{int64_t(rng() % r.lines), int64_t(rng() % r.pixels), r.lines, r.pixels};
    if (round % 2) box.f0 = 0;
    std::vector<uint8_t> packed;
    PackBox(r, box, &packed);
    int64_t rowBytes = PackedRowBytes(box.Pixels());
    std::vector<uint8_t> out(size_t(rowBytes * box.Lines()), 0xAA);
    ASSERT_TRUE(UnpackRows(packed.data(), packed.size(), box.Lines(), rowBytes, out.data(), rowBytes));
    for (int64_t s = 0; s < box.Lines(); s++) {
      for (int64_t f = 0; f < rowBytes * 8; f++) {
        bool want = f < box.Pixels() && Bit(bytes.data(), r.bytesPerLine, box.s0 + s, box.f0 + f);
        ASSERT_EQ(Bit(out.data(), rowBytes, s, f), want) << "round " << round << " " << s << "," << f;
      }
    }
    // Runs keep the packed form small: at most one control byte per 128 literal bytes.
    EXPECT_LE(packed.size(), size_t(box.Lines() * (rowBytes + (rowBytes + 127) / 128)));
  }
}

TEST(PackBits, MalformedDataIsRefused) {
  uint8_t out[8];
  struct Case {
    std::vector<uint8_t> data;
    bool ok;
  } cases[] = {
      {{0x03, 1, 2, 3, 4, 0xFD, 9, 0x00, 7}, true},  // 4 literals, 4 repeats... too many
      {{0x03, 1, 2, 3, 4, 0xFD, 9}, true},
      {{0x03, 1, 2, 3, 4, 0xFD}, false},             // repeat byte missing
      {{0x03, 1, 2}, false},                         // literals cut short
      {{0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},    // overruns the row
      {{0x80, 0xF9, 5}, true},                       // 128 is skipped
      {{0xF9, 5, 0x00}, false},                      // bytes left over
      {{}, false},
  };
  cases[0].ok = false;  // 4 + 4 + 1 bytes overrun an 8-byte row
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(UnpackRows(cases[i].data.data(), cases[i].data.size(), 1, 8, out, 8), cases[i].ok)
        << "case " << i;
}

TEST(Colour, NearestAndTable) {
  const RGB red{1, 0, 0}, green{0, 1, 0};
  struct Case {
    RGB c, h;
    uint8_t code;
  } cases[] = {
      {{1, 1, 1}, red, kWhite},       {{0, 0, 0}, red, kBlack},
      {{0.9f, 0.1f, 0}, red, kHighlight}, {{0.5f, 0.5f, 0.5f}, red, kWhite},  // tie: white
      {{0.4f, 0.4f, 0.4f}, red, kBlack}, {{0, 0.8f, 0.1f}, green, kHighlight},
      {{0, 0.8f, 0.1f}, red, kBlack},  {{NAN, 1, 1}, red, kWhite},  // NaN counts as 0
  };
  for (const Case& k : cases) EXPECT_EQ(NearestCode(k.c, k.h), k.code);

  EXPECT_EQ(TableIndex({0, 0, 0}), 0u);
  EXPECT_EQ(TableIndex({1, 1, 1}), (1u << 21) - 1);
  EXPECT_EQ(TableIndex({1, 0, 0}), 127u << 14);
  EXPECT_EQ(TableIndex({0, 0, 2}), 127u);
  EXPECT_EQ(TableIndex({0, 0.5f, 0}), 64u << 7);
  std::vector<uint8_t> table(kTableBytes, 0);
  // Index i holds its code in bits 7-2k..6-2k of byte i/4 (k = i mod 4).
  uint32_t i = TableIndex({0, 0, 3.0f / 127});
  ASSERT_EQ(i, 3u);
  table[0] = 0b00011011;
  EXPECT_EQ(TableCode(table.data(), {0, 0, 0}), 0);
  EXPECT_EQ(TableCode(table.data(), {0, 0, 1.0f / 127}), 1);
  EXPECT_EQ(TableCode(table.data(), {0, 0, 2.0f / 127}), 2);
  EXPECT_EQ(TableCode(table.data(), {0, 0, 3.0f / 127}), 3);
  table[kTableBytes - 1] = 0x03;
  EXPECT_EQ(TableCode(table.data(), {1, 1, 1}), 3);
}

// Pages of random layers and the packed rows their layers point into.
struct Pages {
  std::vector<MasterPage> pages;
  std::deque<std::vector<uint8_t>> rows;  // stays where it is as it grows

  MasterLayer& Add(MasterPage* p, Box box, const std::vector<uint8_t>& packed) {
    rows.push_back(packed);
    MasterLayer& l = p->layers.emplace_back();
    l.box = box;
    l.packed = rows.back().data();
    l.packedBytes = rows.back().size();
    return l;
  }
};

// The packed rows of a box of random samples.
std::vector<uint8_t> RandomRows(std::mt19937_64& rng, const Box& box) {
  const int64_t rowBytes = PackedRowBytes(box.Pixels());
  std::vector<uint8_t> bits = RunnyBytes(rng, size_t(rowBytes * box.Lines()));
  std::vector<uint8_t> packed;
  PackBox(Raster{bits.data(), box.Lines(), box.Pixels(), 1, rowBytes}, {0, 0, box.Lines(), box.Pixels()},
          &packed);
  return packed;
}

Pages RandomPages(std::mt19937_64& rng) {
  Pages out;
  out.pages.resize(rng() % 4);
  uint32_t n = 1;
  for (MasterPage& p : out.pages) {
    p.number = n++;
    for (size_t k = rng() % 3; k > 0; k--) {
      Box box{int64_t(rng() % 5), int64_t(rng() % 40), 0, 0};
      box.s1 = box.s0 + int64_t(rng() % 9), box.f1 = box.f0 + int64_t(rng() % 90);
      MasterLayer& l = out.Add(&p, box, RandomRows(rng, box));
      l.toner = uint32_t(rng() % 2);
      l.colour = {float(rng() % 5) / 4, 0.5f, 0};
      l.map[0] = 0.24f, l.map[4] = 0.24f, l.map[2] = float(rng() % 10);
    }
  }
  return out;
}

// The file of the pages, and where each page's record ends in it.
std::vector<uint8_t> Write(const std::vector<MasterPage>& pages, std::vector<size_t>* ends = nullptr) {
  std::vector<uint8_t> file;
  AppendMasterHeader(&file);
  for (const MasterPage& p : pages) {
    std::vector<LayerView> views(p.layers.begin(), p.layers.end());
    AppendMasterPage(&file, p.number, views.data(), views.size());
    if (ends != nullptr) ends->push_back(file.size());
  }
  AppendMasterEnd(&file, uint32_t(pages.size()));
  return file;
}

void ExpectSame(const MasterPage& a, const MasterPage& b) {
  ASSERT_EQ(a.number, b.number);
  ASSERT_EQ(a.layers.size(), b.layers.size());
  for (size_t k = 0; k < a.layers.size(); k++) {
    const MasterLayer &x = a.layers[k], &y = b.layers[k];
    EXPECT_EQ(x.toner, y.toner);
    EXPECT_EQ(x.colour.r, y.colour.r);
    EXPECT_EQ(x.colour.g, y.colour.g);
    EXPECT_TRUE(std::equal(x.map, x.map + 6, y.map));
    EXPECT_EQ(x.box.s0, y.box.s0);
    EXPECT_EQ(x.box.f1, y.box.f1);
    EXPECT_EQ(std::vector<uint8_t>(x.packed, x.packed + x.packedBytes),
              std::vector<uint8_t>(y.packed, y.packed + y.packedBytes));
  }
}

TEST(Master, RoundTripAndEveryCutKeepsTheWholePagesBeforeIt) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 30; round++) {
    Pages pages = RandomPages(rng);
    std::vector<size_t> ends;
    std::vector<uint8_t> file = Write(pages.pages, &ends);
    Master m;
    std::string why;
    ASSERT_TRUE(ReadMaster(file.data(), file.size(), &m, &why)) << why;
    ASSERT_EQ(m.pages.size(), pages.pages.size());
    for (size_t i = 0; i < m.pages.size(); i++) ExpectSame(m.pages[i], pages.pages[i]);
    // A file cut anywhere is refused, and keeps exactly the pages whose records end before
    // the cut.
    for (size_t cut = 0; cut < file.size(); cut++) {
      Master part;
      ASSERT_FALSE(ReadMaster(file.data(), cut, &part, &why)) << "cut " << cut;
      EXPECT_FALSE(why.empty());
      const size_t whole = size_t(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
      ASSERT_EQ(part.pages.size(), whole) << "cut " << cut << ": " << why;
      for (size_t i = 0; i < part.pages.size(); i++) ExpectSame(part.pages[i], pages.pages[i]);
    }
  }
}

// The count and box of set samples, row by row, against the whole layer unpacked.
TEST(Master, LayerBitsCountsLikeTheWholeLayer) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 200; round++) {
    Pages pages;
    MasterPage& p = pages.pages.emplace_back();
    Box box{int64_t(rng() % 7), int64_t(rng() % 30), 0, 0};
    box.s1 = box.s0 + int64_t(rng() % 12), box.f1 = box.f0 + int64_t(rng() % 300);
    const MasterLayer& l = pages.Add(&p, box, RandomRows(rng, box));
    std::vector<uint8_t> bits;
    int64_t bpl;
    ASSERT_TRUE(l.Unpack(&bits, &bpl));
    const BitStats want = CountBits(Raster{bits.data(), box.Lines(), box.Pixels(), 1, bpl},
                                    {0, 0, box.Lines(), box.Pixels()});
    BitStats got;
    ASSERT_TRUE(LayerBits(l, &got));
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.bounds.s0, want.bounds.s0);
    EXPECT_EQ(got.bounds.f0, want.bounds.f0);
    EXPECT_EQ(got.bounds.s1, want.bounds.s1);
    EXPECT_EQ(got.bounds.f1, want.bounds.f1);
  }
}

TEST(Master, BadFieldsAreRefused) {
  Pages pages;
  pages.pages.emplace_back().number = 1;
  pages.Add(&pages.pages[0], {0, 0, 2, 16}, {0x01, 0xFF, 0x00, 0x01, 0x00, 0xFF});
  const std::vector<uint8_t> good = Write(pages.pages);
  Master m;
  std::string why;
  ASSERT_TRUE(ReadMaster(good.data(), good.size(), &m, &why)) << why;
  std::vector<uint8_t> bits;
  int64_t bpl;
  ASSERT_TRUE(m.pages[0].layers[0].Unpack(&bits, &bpl));
  EXPECT_EQ(bits, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF}));

  const size_t layer = kMasterHeaderBytes + 12, toner = layer + 4, map = toner + 16,
               box = map + 24;
  struct Case {
    size_t at;
    uint32_t value;
    const char* why;
  } cases[] = {
      {8, 2, "version"},
      {toner, 7, "unknown toner"},
      {map, 0x7FC00000, "not finite"},       // NaN
      {map, 0, "not finite"},                // a = 0 with e = 1 and b = d = 0: singular
      {box + 8, 0xFFFFFFFF, "out of range"},  // s1 < s0
      {box + 12, 1u << 21, "out of range"},   // too wide
      {box + 16, 1000, "cut short"},          // data longer than the file
      {good.size() - 4, 2, "counts 2 pages"},
      {kMasterHeaderBytes + 8, 65, "65 layers"},
      {kMasterHeaderBytes + 8, 2, "expected a layer record"},  // the second one is missing
      {kMasterHeaderBytes + 4, 2, "page numbered 2 where page 1 belongs"},
      // Boxes the 6 bytes of packed rows cannot fill: 2^20 lines, or lines of 2^17 bytes.
      {box + 8, 1u << 20, "6 bytes of packed rows cannot fill a box of 1048576 x 16"},
      {box + 12, 1u << 20, "cannot fill a box of 2 x 1048576"},
      {box + 20, 0x02FF0001, "malformed"},  // three literals in a row of two bytes
      {box + 22, 0x00FF00FF, "malformed"},  // the second row is a run, a byte is left over
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 4; k++) bad[c.at + k] = uint8_t(c.value >> (24 - 8 * k));
    Master out;
    EXPECT_FALSE(ReadMaster(bad.data(), bad.size(), &out, &why)) << c.why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  std::vector<uint8_t> extra = good;
  extra.push_back(0);
  EXPECT_FALSE(ReadMaster(extra.data(), extra.size(), &m, &why));
  EXPECT_NE(why.find("after the end record"), std::string::npos);
  EXPECT_FALSE(LooksLikeMaster(good.data(), 7));
}

// The check of a box against its packed rows refuses nothing a writer can make: rows coded
// in the fewest bytes, runs of 128 bytes, are read.
TEST(Master, TightestPackedRowsAreRead) {
  struct Case {
    Box box;
    std::vector<uint8_t> packed;
  } cases[] = {
      {{0, 0, 1, 1024}, {0x81, 0x00}},                   // 128 bytes in one run
      {{0, 0, 3, 1032}, {0x81, 0, 0, 7, 0x81, 0, 0, 7, 0x81, 0, 0, 7}},  // 129 bytes a row
      {{0, 0, 5, 0}, {}},                                // lines without samples
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinPackedBytes(c.box.Lines(), PackedRowBytes(c.box.Pixels())), int64_t(c.packed.size()));
    Pages pages;
    pages.pages.emplace_back().number = 1;
    pages.Add(&pages.pages[0], c.box, c.packed);
    std::vector<uint8_t> file = Write(pages.pages);
    Master m;
    std::string why;
    EXPECT_TRUE(ReadMaster(file.data(), file.size(), &m, &why)) << why;
    if (c.packed.empty()) continue;
    file = Write(pages.pages);
    // One byte fewer: the length field says so and the file is one byte shorter.
    const size_t len = kMasterHeaderBytes + 12 + 60;
    file[len + 3]--;
    file.erase(file.begin() + long(len + 4));
    EXPECT_FALSE(ReadMaster(file.data(), file.size(), &m, &why));
    EXPECT_NE(why.find("cannot fill a box"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace imager
