// PackBits, colour mapping and the master file: round trips on random data, malformed
// input refused with a reason, and the table layout a table file is written in.
#include <gtest/gtest.h>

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

std::vector<MasterPage> RandomPages(std::mt19937_64& rng) {
  std::vector<MasterPage> pages(rng() % 4);
  uint32_t n = 1;
  for (MasterPage& p : pages) {
    p.number = n++;
    p.layers.resize(rng() % 3);
    for (MasterLayer& l : p.layers) {
      l.toner = uint32_t(rng() % 2);
      l.colour = {float(rng() % 5) / 4, 0.5f, 0};
      l.map[0] = 0.24f, l.map[4] = 0.24f, l.map[2] = float(rng() % 10);
      l.box = {int64_t(rng() % 5), int64_t(rng() % 40), 0, 0};
      l.box.s1 = l.box.s0 + int64_t(rng() % 9), l.box.f1 = l.box.f0 + int64_t(rng() % 90);
      l.packed = RunnyBytes(rng, rng() % 50);
    }
  }
  return pages;
}

std::vector<uint8_t> Write(const std::vector<MasterPage>& pages) {
  std::vector<uint8_t> file;
  AppendMasterHeader(&file);
  for (const MasterPage& p : pages) {
    std::vector<LayerView> views;
    for (const MasterLayer& l : p.layers) {
      LayerView v{l.toner, l.colour, {}, l.box, l.packed.data(), l.packed.size()};
      std::copy(l.map, l.map + 6, v.map);
      views.push_back(v);
    }
    AppendMasterPage(&file, p.number, views.data(), views.size());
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
    EXPECT_EQ(x.packed, y.packed);
  }
}

TEST(Master, RoundTripAndEveryCutIsRefused) {
  uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 30; round++) {
    std::vector<MasterPage> pages = RandomPages(rng);
    std::vector<uint8_t> file = Write(pages);
    Master m;
    std::string why;
    ASSERT_TRUE(ReadMaster(file.data(), file.size(), &m, &why)) << why;
    ASSERT_EQ(m.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); i++) ExpectSame(m.pages[i], pages[i]);
    // A file cut anywhere is refused, and keeps only whole pages read before the cut.
    for (size_t cut = 0; cut < file.size(); cut++) {
      Master part;
      ASSERT_FALSE(ReadMaster(file.data(), cut, &part, &why)) << "cut " << cut;
      EXPECT_FALSE(why.empty());
      ASSERT_LE(part.pages.size(), pages.size());
      for (size_t i = 0; i < part.pages.size(); i++) ExpectSame(part.pages[i], pages[i]);
    }
  }
}

TEST(Master, BadFieldsAreRefused) {
  std::mt19937_64 rng(1);
  std::vector<MasterPage> pages(1);
  pages[0].number = 1;
  pages[0].layers.resize(1);
  pages[0].layers[0].box = {0, 0, 2, 16};
  pages[0].layers[0].packed = {0x01, 0xFF, 0x00, 0x01, 0x00, 0xFF};
  const std::vector<uint8_t> good = Write(pages);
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

}  // namespace
}  // namespace imager
