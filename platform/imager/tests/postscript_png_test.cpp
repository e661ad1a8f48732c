// The PostScript subset against what a program should draw and report, and page pictures
// decoded back to check that a page comes out upright in both scan orders.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/imager/core/packbits.h"
#include "platform/imager/core/png_page.h"
#include "platform/imager/core/postscript.h"
#include "tests/test_seed.h"

namespace imager {
namespace {

struct Recorder : PsSink {
  std::string log;
  void SetColour(RGB c) override {
    char b[64];
    std::snprintf(b, sizeof b, "colour %g %g %g\n", c.r, c.g, c.b);
    log += b;
  }
  void RectFill(double x, double y, double w, double h) override {
    char b[96];
    std::snprintf(b, sizeof b, "rect %g %g %g %g\n", x, y, w, h);
    log += b;
  }
  void Feedback(int severity, const std::string& m) override {
    log += "feedback " + std::to_string(severity) + " " + m + "\n";
  }
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Runs every page and shows where each showpage fell.
std::string RunAll(const std::string& text) {
  std::vector<uint8_t> bytes = Bytes(text);
  PsProgram p(bytes.data(), bytes.size());
  Recorder r;
  p.Rewind();
  while (p.RunPage(r)) r.log += "showpage\n";
  r.log += "end\n";
  return r.log;
}

TEST(PostScript, ProgramsDrawAndReport) {
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {"%!PS\n0.5 setgray 10 20 30 40 rectfill showpage\n",
       "colour 0 0 0\ncolour 0.5 0.5 0.5\nrect 10 20 30 40\nshowpage\ncolour 0 0 0\nend\n"},
      {"1 0 0 setrgbcolor .5 -1e1 16#10 2 rectfill", "colour 0 0 0\ncolour 1 0 0\nrect 0.5 -10 16 2\nend\n"},
      {"2 -1 setgray 5 setrgbcolor", "colour 0 0 0\ncolour 0 0 0\nfeedback 2 stackunderflow in setrgbcolor\nend\n"},
      {"100 100 moveto 1 2 3 4 rectfill moveto stroke",
       "colour 0 0 0\nfeedback 1 unsupported operator: moveto\nrect 1 2 3 4\nfeedback 1 "
       "unsupported operator: stroke\nend\n"},
      {"/x 1 def (a (b) \\) c) 1 2 3 rectfill {1 2 3 4 rectfill} 1 2 3 4 rectfill",
       "colour 0 0 0\nfeedback 1 unsupported operator: def\nfeedback 2 typecheck in rectfill\n"
       "rect 1 2 3 4\nend\n"},
      {"[1 2] <48656c6c6f> <~87cURD]i,\"Ebo80~> << >> showpage",
       "colour 0 0 0\nfeedback 1 unsupported operator: [\nfeedback 1 unsupported operator: ]\n"
       "feedback 1 unsupported operator: <<\nfeedback 1 unsupported operator: >>\nshowpage\n"
       "colour 0 0 0\nend\n"},
      {"% only a comment\n", "colour 0 0 0\nend\n"},
      {"1 2 3 4 rectfill (unclosed 5 6 7 8 rectfill", "colour 0 0 0\nrect 1 2 3 4\nfeedback 2 syntax error at byte 17\nend\n"},
      {"} showpage", "colour 0 0 0\nfeedback 2 syntax error at byte 0\nend\n"},
      {"37#1 1e 1.2.3 showpage",
       "colour 0 0 0\nfeedback 1 unsupported operator: 37#1\nfeedback 1 unsupported operator: 1e\n"
       "feedback 1 unsupported operator: 1.2.3\nshowpage\ncolour 0 0 0\nend\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunAll(c.text), c.log) << c.text;
}

// Numbers of any length are read in one pass: one too long or beyond a double is a syntax
// error that ends the program, as an unbalanced string does.
TEST(PostScript, LongNumbersAreSyntaxErrors) {
  const std::string ones(50000, '1'), digits(60000, '7');
  const std::string longest = "0." + std::string(kMaxPsNumberChars - 3, '0') + "5";
  struct Case {
    std::string text;
    std::string log;
  } cases[] = {
      {"%!PS\n" + ones + " 0 0 10 10 rectfill showpage",
       "colour 0 0 0\nfeedback 2 syntax error at byte 5: number too long\nend\n"},
      {"1 2#" + std::string(60000, '1') + " 3", "colour 0 0 0\nfeedback 2 syntax error at byte 2: number too long\nend\n"},
      {"." + digits + " setgray", "colour 0 0 0\nfeedback 2 syntax error at byte 0: number too long\nend\n"},
      {"-" + digits, "colour 0 0 0\nfeedback 2 syntax error at byte 0: number too long\nend\n"},
      {"1e" + digits, "colour 0 0 0\nfeedback 2 syntax error at byte 0: number too long\nend\n"},
      {longest + " 1 1 1 rectfill", "colour 0 0 0\nrect 5e-253 1 1 1\nend\n"},
      {longest + "0 setgray", "colour 0 0 0\nfeedback 2 syntax error at byte 0: number too long\nend\n"},
      {"1 1e400 setgray", "colour 0 0 0\nfeedback 2 syntax error at byte 2: number out of range\nend\n"},
      {"-1E309", "colour 0 0 0\nfeedback 2 syntax error at byte 0: number out of range\nend\n"},
      {"36#" + std::string(250, 'z'), "colour 0 0 0\nfeedback 2 syntax error at byte 0: number out of range\nend\n"},
      {"1e-400 1 1 1 rectfill", "colour 0 0 0\nrect 0 1 1 1\nend\n"},  // too small is 0
      // Not numbers: names, however long.
      {"2#" + ones + "2", "colour 0 0 0\nfeedback 1 unsupported operator: 2#" + ones + "2\nend\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunAll(c.text), c.log) << c.text.substr(0, 40);
}

// The token reader against the patterns numbers have, on random short tokens.
TEST(PostScript, NumbersAsThePatternsSay) {
  const std::regex decimal(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
  const std::regex radix(R"((\d+)#([0-9A-Za-z]+))");
  // The value the patterns give: strtod for a decimal, digit by digit for a radix number.
  auto model = [&](const std::string& t, double* v) {
    std::smatch m;
    if (std::regex_match(t, decimal)) {
      *v = std::strtod(t.c_str(), nullptr);
      return true;
    }
    if (!std::regex_match(t, m, radix)) return false;
    const int base = std::stoi(m[1].str());
    if (base < 2 || base > 36) return false;
    *v = 0;
    for (char c : m[2].str()) {
      const int d = std::isdigit(uint8_t(c)) ? c - '0' : std::tolower(uint8_t(c)) - 'a' + 10;
      if (d >= base) return false;
      *v = *v * base + d;
    }
    return true;
  };
  const uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE(seed);
  std::mt19937_64 rng(seed);
  const char alphabet[] = "0123456789012345.+-eE#aFzZ";
  for (int round = 0; round < 50000; round++) {
    std::string t(1 + rng() % 7, ' ');
    for (char& c : t) c = alphabet[rng() % (sizeof alphabet - 1)];
    double want = 0, got = 0;
    const bool number = model(t, &want);
    const PsNumber expected = !number                ? PsNumber::kName
                              : std::isfinite(want) ? PsNumber::kNumber
                                                    : PsNumber::kOutOfRange;
    const PsNumber read = ReadPsNumber(reinterpret_cast<const uint8_t*>(t.data()), t.size(), &got);
    ASSERT_EQ(read, expected) << t;
    if (expected == PsNumber::kNumber) {
      ASSERT_EQ(got, want) << t;
    }
  }
}

TEST(PostScript, PagesRewindAndReportOnce) {
  std::vector<uint8_t> bytes =
      Bytes("%!\n0 0 1 1 rectfill foo showpage\n% tail\n2 2 1 1 rectfill foo showpage \n");
  PsProgram p(bytes.data(), bytes.size());
  Recorder r;
  for (int copy = 0; copy < 2; copy++) {
    p.Rewind();
    EXPECT_TRUE(p.RunPage(r));
    EXPECT_FALSE(p.AtEnd());
    EXPECT_TRUE(p.RunPage(r));
    EXPECT_TRUE(p.AtEnd());
    EXPECT_FALSE(p.RunPage(r));
  }
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t i = r.log.find(what); i != std::string::npos; i = r.log.find(what, i + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("rect "), 4u) << r.log;
  EXPECT_EQ(count("unsupported operator: foo"), 1u) << r.log;
  EXPECT_TRUE(PsProgram::HasHeader((const uint8_t*)"%!", 2));
  EXPECT_FALSE(PsProgram::HasHeader((const uint8_t*)"%", 1));
}

// A decoded PNG: width, height and RGB rows.
struct Picture {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

Picture Decode(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), {}};
  Picture pic;
  auto u32 = [&](size_t i) { return uint32_t(f[i]) << 24 | f[i + 1] << 16 | f[i + 2] << 8 | f[i + 3]; };
  EXPECT_EQ(f[1], 'P');
  std::vector<uint8_t> idat;
  for (size_t i = 8; i + 8 <= f.size();) {
    uint32_t len = u32(i);
    std::string type(f.begin() + long(i) + 4, f.begin() + long(i) + 8);
    EXPECT_EQ(crc32(0, &f[i + 4], len + 4), u32(i + 8 + len)) << type;
    if (type == "IHDR") pic.w = u32(i + 8), pic.h = u32(i + 12);
    if (type == "IDAT") idat.insert(idat.end(), &f[i + 8], &f[i + 8] + len);
    i += 12 + len;
  }
  std::vector<uint8_t> raw(size_t(pic.h) * (1 + 3 * pic.w));
  uLongf n = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &n, idat.data(), idat.size()), Z_OK);
  for (uint32_t y = 0; y < pic.h; y++)
    pic.rgb.insert(pic.rgb.end(), &raw[y * (1 + 3 * pic.w) + 1], &raw[y * (1 + 3 * pic.w) + 1] + 3 * pic.w);
  return pic;
}

// The packed rows of the layers made below.
std::deque<std::vector<uint8_t>> gRows;

// A layer of lines x pixels samples with the single sample (s, f) set.
MasterLayer OneSample(int64_t lines, int64_t pixels, int64_t s, int64_t f, const float map[6],
                      RGB colour) {
  std::vector<uint8_t> bits(size_t(lines * PackedRowBytes(pixels)), 0);
  bits[size_t(s * PackedRowBytes(pixels) + f / 8)] = uint8_t(0x80 >> (f % 8));
  Raster r{bits.data(), lines, pixels, 1, PackedRowBytes(pixels)};
  MasterLayer l;
  l.box = {0, 0, lines, pixels};
  PackBox(r, l.box, &gRows.emplace_back());
  l.packed = gRows.back().data();
  l.packedBytes = gRows.back().size();
  std::copy(map, map + 6, l.map);
  l.colour = colour;
  return l;
}

TEST(PagePicture, UprightInBothScanOrders) {
  const std::string path = ::testing::TempDir() + "page_picture.png";
  std::string why;
  // Slow to the right, fast up: sample (s, f) is at x = s, y = f.
  const float landscape[6] = {1, 0, 0, 0, 1, 0};
  // Slow down, fast right, 10 lines: x = f, y = 10 - s.
  const float portrait[6] = {0, 1, 0, -1, 0, 10};
  MasterPage page;
  page.number = 1;
  page.layers.push_back(OneSample(6, 10, 1, 7, landscape, {0, 0, 0}));
  ASSERT_TRUE(WritePagePng(page, path, &why)) << why;
  Picture a = Decode(path);
  ASSERT_EQ(a.w, 6u);
  ASSERT_EQ(a.h, 10u);
  EXPECT_EQ(a.At(1, 10 - 1 - 7)[0], 0);  // x 1, y 7 from the bottom
  EXPECT_EQ(a.At(0, 0)[0], 255);

  page.layers = {OneSample(10, 6, 2, 4, portrait, {0, 0, 0}),
                 OneSample(10, 6, 2, 4, portrait, {1, 0, 0}),
                 OneSample(10, 6, 0, 0, portrait, {1, 0, 0})};
  ASSERT_TRUE(WritePagePng(page, path, &why)) << why;
  Picture b = Decode(path);
  ASSERT_EQ(b.w, 6u);
  ASSERT_EQ(b.h, 10u);
  EXPECT_EQ(b.At(4, 2)[0], 0);  // black and red multiply to black
  const uint8_t* red = b.At(0, 0);
  EXPECT_EQ(red[0] * 65536 + red[1] * 256 + red[2], 0xFF0000);

  page.layers.clear();
  EXPECT_FALSE(WritePagePng(page, path, &why));
  page.layers = {OneSample(1, 1, 0, 0, landscape, {0, 0, 0})};
  EXPECT_FALSE(WritePagePng(page, "/nonexistent-dir/x.png", &why));
  EXPECT_NE(why.find("/nonexistent-dir/x.png"), std::string::npos);
  std::remove(path.c_str());
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picture holds no more pixels than its layers have samples (or than a small picture):
// two single samples, one of them mapped 30,000 points away, make no picture of 30,000 by
// 30,000. A picture that is not made leaves the file of that name as it was.
TEST(PagePicture, BoundedByWhatTheLayersHold) {
  const std::string path = ::testing::TempDir() + "bounded.png";
  std::ofstream(path) << "old";
  const float unit[6] = {1, 0, 0, 0, 1, 0}, far[6] = {29999, 0, 0, 0, 29999, 0};
  MasterPage page;
  page.number = 1;
  page.layers = {OneSample(1, 1, 0, 0, unit, {0, 0, 0}), OneSample(1, 1, 0, 0, far, {0, 0, 0})};
  std::string why;
  EXPECT_FALSE(WritePagePng(page, path, &why));
  EXPECT_EQ(why, "page 1 is too large for a picture (29999 x 29999 pixels for 2 samples)");
  EXPECT_EQ(Contents(path), "old");
  // 999 x 999 pixels for the same samples is a small picture, and replaces the file.
  const float near[6] = {999, 0, 0, 0, 999, 0};
  page.layers[1] = OneSample(1, 1, 0, 0, near, {0, 0, 0});
  ASSERT_TRUE(WritePagePng(page, path, &why)) << why;
  Picture p = Decode(path);
  EXPECT_EQ(p.w, 999u);
  EXPECT_EQ(p.h, 999u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace imager
