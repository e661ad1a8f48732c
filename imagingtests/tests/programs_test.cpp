// The seven test programs run by the world host on the stand-in device: each trace equals
// its reviewed golden file, each picture is written, and the traces hold what the
// programs must have passed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "imagingtests/programs/builtin_image.h"
#include "platform/cii/tests/output_dir.h"

namespace {

using ciitest::Lines;

// status is the host's exit code, or -1 when popen failed or the process did not exit normally, so
// ASSERT_EQ(status, 0) fails in both cases; output holds stdout and stderr together; trace and png
// are the file contents read after the run.
struct ProgramRun {
  int status = -1;
  std::string output;
  std::string trace;
  std::string png;
};

// Runs one program file through the world host; the device writes into a fresh directory.
ProgramRun RunProgram(const std::string& program) {
  ciitest::OutputDir dir;
  ProgramRun r;
  // For "ciicheck" the command runs the host on <units dir>/libciicheck.so; stdin comes from
  // /dev/null so a program that reads input sees end of file at once, and 2>&1 puts the device's
  // stderr complaints into output, which the assertions print on failure.
  const std::string cmd = std::string(TAVRO_HOST_PATH) + " " + TAVRO_TEST_UNITS_DIR + "/lib" +
                          program + ".so </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 512> buf;
  while (p != nullptr && std::fgets(buf.data(), buf.size(), p) != nullptr) r.output += buf.data();
  const int st = p != nullptr ? pclose(p) : -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // dir is still in scope here, so both files are read from the directory the run wrote into.
  r.trace = ciitest::ReadFile(dir.Path() + "/" + program + ".trace");
  r.png = ciitest::ReadFile(dir.Path() + "/" + program + ".png");
  return r;
}

// std::to_chars without a precision gives the shortest text that reads back as the same float, so
// 0.9f gives "0.9", not "0.899999976"; 32 characters hold any float.
std::string Shortest(float v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Big-endian 32-bit read with no bounds check: the caller makes sure at + 3 lies inside s. The PNG
// IHDR width sits at byte 16 and the height at byte 20.
uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

class Program : public ::testing::TestWithParam<const char*> {};

TEST_P(Program, RunsFromTheHostAndMatchesItsGoldenTrace) {
  const ProgramRun r = RunProgram(GetParam());
  ASSERT_EQ(r.status, 0) << r.output;
  const auto got = Lines(r.trace);
  const auto want = Lines(ciitest::ReadFile(std::string(CII_GOLDEN_DIR) + "/" + GetParam() + ".trace"));
  ASSERT_FALSE(want.empty()) << "no golden trace";
  // Runs to the longer of the two traces, with "<end>" standing in for the shorter one, so a
  // missing or extra line fails at its index just as a changed line does.
  for (size_t i = 0; i < std::max(got.size(), want.size()); i++) {
    const std::string g = i < got.size() ? got[i] : "<end>", w = i < want.size() ? want[i] : "<end>";
    ASSERT_EQ(g, w) << "first difference at line " << i + 1;
  }
  // The picture: a PNG of the whole page.
  ASSERT_GE(r.png.size(), 24u);
  // The 8-byte PNG signature, with its length given explicitly.
  EXPECT_EQ(r.png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // 612 x 792 pixels, the same page size that the first trace line announces.
  EXPECT_EQ(Be32(r.png, 16), 612u);
  EXPECT_EQ(Be32(r.png, 20), 792u);
}

TEST_P(Program, DestroysLastAndBalancesItsObjects) {
  const ProgramRun r = RunProgram(GetParam());
  ASSERT_EQ(r.status, 0) << r.output;
  const auto lines = Lines(r.trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "CII_TestDevice -> device 612 x 792");
  std::vector<std::string> top;
  // Top-level calls are lines that neither start with a space (nested inside a call) nor with '}'
  // (a block closing).
  for (const std::string& l : lines)
    if (!l.empty() && l[0] != ' ' && l[0] != '}') top.push_back(l);
  EXPECT_EQ(top.back().rfind("Destroy", 0), 0u);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 5), "-> ok");
  // "Destroy " matches the opening "Destroy {" when clean-ups ran, and "Destroy -> ok" matches
  // when none did; the space keeps DestroyFont and the like out of the count.
  EXPECT_EQ(std::count_if(top.begin(), top.end(), [](const std::string& l) { return l.rfind("Destroy ", 0) == 0 || l == "Destroy -> ok"; }), 1);
  EXPECT_EQ(r.trace.find("error:"), std::string::npos);
  EXPECT_EQ(r.trace.find("leak:"), std::string::npos);

  // Captures an id such as "font#3" right after "-> ok", as long as a space or the end of the line
  // follows, so "font#3" is never read as the start of "font#31".
  const std::regex made(R"(-> ok ((colorop|font|halftone)#\d+)( |$))");
  // Leading spaces are allowed because objects may be destroyed inside a callback, where the line
  // is indented.
  const std::regex destroyed(R"(^ *Destroy(Font|ColorOperator|HalftoneProperties)\(((\w+)#\d+)\) -> ok$)");
  std::set<std::string> objects;
  std::map<std::string, int> destroys;
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_search(l, m, made)) objects.insert(m[1]);
    if (std::regex_search(l, m, destroyed)) destroys[m[2]]++;
  }
  // destroys[o] adds a zero entry for any object never destroyed, so after this loop the map holds
  // every made id; a size larger than objects' can only come from destroying an id that was never
  // made.
  for (const std::string& o : objects) EXPECT_EQ(destroys[o], 1) << o;
  EXPECT_EQ(destroys.size(), objects.size());
}

INSTANTIATE_TEST_SUITE_P(Cii, Program,
                         ::testing::Values("ciicheck", "ciicones", "ciicheckcleanup",
                                           "ciicheckbufferedseparationimage", "ciicheckhalftone",
                                           "ciicheckimage", "ciicheckimage3"),
                         [](const auto& info) { return std::string(info.param); });

TEST(CiiCheckCleanup, TheDeviceCallsTheRemainingRegistrationsWithTheirGrays) {
  const ProgramRun r = RunProgram("ciicheckcleanup");
  ASSERT_EQ(r.status, 0) << r.output;
  // The leading newline keeps the match to a top-level Destroy. substr(destroy + 1) drops that
  // newline, and the comparison covers the whole rest of the trace, so nothing may follow
  // Destroy's block.
  const size_t destroy = r.trace.find("\nDestroy {\n");
  ASSERT_NE(destroy, std::string::npos);
  // clean1, clean2, clean2, clean1, clean1 registered; one clean1 and one clean2 taken
  // back: clean1 twice and clean2 once remain. Each Bye paints and moves its rectangle.
  const std::string grayAfterOne = Shortest(float(0.9f * 0.8));
  EXPECT_EQ(r.trace.substr(destroy + 1),
            "Destroy {\n"
            "  Cleanup(cleanup#1) {\n    SetGray(0.9) -> ok\n    MaskRectangle(60, 100, 30, 20) -> ok\n  } -> ok\n"
            "  Cleanup(cleanup#2) {\n    SetGray(0) -> ok\n    MaskRectangle(50, 114, 100, 3) -> ok\n  } -> ok\n"
            "  Cleanup(cleanup#1) {\n    SetGray(" + grayAfterOne + ") -> ok\n"
            "    MaskRectangle(75, 110, 30, 20) -> ok\n  } -> ok\n"
            "} -> ok\n");
  // The cones are drawn in device space: no initial matrix is made current.
  EXPECT_EQ(r.trace.find("GetInitialMatrix"), std::string::npos);
}

// Sums the bytes asked and delivered by the image source and returns the stream's line.
void CheckStream(const std::string& trace, const std::vector<unsigned char>& expected) {
  const std::regex read(R"(ImageSourceRead\((\d+)\) -> ok (\d+) bytes)");
  size_t asked = 0, delivered = 0;
  for (const std::string& l : Lines(trace)) {
    std::smatch m;
    // Each read adds both the bytes it asked for and the bytes it got; both sums must equal the
    // stream's length, so a short read cannot be made up by extra reads.
    if (std::regex_search(l, m, read)) asked += std::stoul(m[1]), delivered += std::stoul(m[2]);
  }
  EXPECT_EQ(asked, expected.size());
  EXPECT_EQ(delivered, expected.size());
  // The line that closes the stream's block: its total and its CRC-32 in hex.
  const std::string total = "} -> ok " + std::to_string(expected.size()) + " bytes, crc " +
                            ciitest::Hex32(ciitest::Crc32(expected.data(), expected.size()));
  EXPECT_NE(trace.find(total), std::string::npos) << total;
}

TEST(CiiCheckImage, StreamsTheBuiltinImageOnce) {
  const ProgramRun r = RunProgram("ciicheckimage");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto& image = ciiprograms::kBuiltinImage;
  CheckStream(r.trace, std::vector<unsigned char>(image.begin(), image.end()));
}

TEST(CiiCheckImage3, StreamsEverySampleThreeTimes) {
  const ProgramRun r = RunProgram("ciicheckimage3");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<unsigned char> tripled;
  // Each byte is repeated three times in a row: 10 20 becomes 10 10 10 20 20 20.
  for (unsigned char b : ciiprograms::kBuiltinImage) tripled.insert(tripled.end(), 3, b);
  CheckStream(r.trace, tripled);
}

TEST(CiiCheckHalftone, PassesTheScreensItsBytesAndTheSavedProperties) {
  const ProgramRun r = RunProgram("ciicheckhalftone");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& t = r.trace;
  EXPECT_NE(t.find("raster s 0..4 f 0..2, 8 bit a sample, 16 a line, from bit 0, phase 4}]) "
                   "-> ok halftone#1 thresholds [9f 40 20 df 00 fe bf 7f]"), std::string::npos);
  for (const char* id : {"#3", "#4"})
    EXPECT_NE(t.find(std::string("raster s 0..1 f 0..7, 8 bit a sample, 56 a line, from bit 8, "
                                 "phase 3}]) -> ok halftone") + id + " thresholds [1e c8 73 3c e1 a0 5a]"),
              std::string::npos) << id;
  // Both Gets around the second wedge give the same saved properties, set again before
  // the last wedge.
  const auto lines = Lines(t);
  // std::count compares whole lines, so each expected line must match exactly, not just contain
  // the text.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GetHalftoneProperties -> ok halftone#2"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "SetHalftoneProperties(halftone#2) -> ok"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "MaskRectangle(99, 0, 1, 100) -> ok"), 4);
}

TEST(CiiCheckBufferedSeparationImage, ImagesTheTestRastersAsMade) {
  const ProgramRun r = RunProgram("ciicheckbufferedseparationimage");
  ASSERT_EQ(r.status, 0) << r.output;
  // Lines 60..280 of the line pattern (every third line all ones), 340 one-bit samples
  // a line; and the column pattern (bytes 0x0F: samples 4..7 of every 8 are 1) over 99
  // samples of 340 lines.
  std::vector<unsigned char> lines, columns;
  // 280 - 60 = 220 lines of 340 samples, or 74800 in all. Each sample is one byte holding 0 or 1,
  // so the CRC is taken over the sample values, not over packed bits.
  for (int s = 0; s < 220; s++)
    for (int f = 0; f < 340; f++) lines.push_back(s % 3 == 0);
  // 340 lines of 99 samples give 33660; f % 8 >= 4 makes samples 4..7 of every 8 equal to 1.
  for (int s = 0; s < 340; s++)
    for (int f = 0; f < 99; f++) columns.push_back(f % 8 >= 4);
  EXPECT_NE(r.trace.find("60, 280, colorop#1, 0) -> ok 220 lines, 74800 samples, crc " +
                         ciitest::Hex32(ciitest::Crc32(lines.data(), lines.size()))),
            std::string::npos);
  const std::string interleaved = "128 a line, from bit 0, 3, 60, 400, colorop#3, 0) -> ok 340 lines, "
                                  "33660 samples, crc " +
                                  ciitest::Hex32(ciitest::Crc32(columns.data(), columns.size()));
  EXPECT_NE(r.trace.find(interleaved), std::string::npos) << interleaved;
  EXPECT_NE(r.trace.find("raster s 60..400 f 60..400, 1 bit a sample, 352 a line"), std::string::npos);
  // SetMatrix has to be the line directly before the interleaved image call.
  EXPECT_NE(r.trace.find("SetMatrix([3, 0, 0, -3, 0, 792]) -> ok\nBufferedInterleavedImage"),
            std::string::npos);
}

TEST(BuiltinImage, IsTheDescribedPattern) {
  const auto& img = ciiprograms::kBuiltinImage;
  const int n = ciiprograms::kImageSize;
  int domeMax = 0;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      // The image must be symmetric about its diagonal.
      EXPECT_EQ(img[size_t(r * n + c)], img[size_t(c * n + r)]);
      domeMax = std::max(domeMax, img[size_t(r * n + c)] - r - c);
      // Every sample is at least r + c; domeMax is the largest amount by which a sample exceeds r
      // + c.
      ASSERT_GE(img[size_t(r * n + c)] - r - c, 0);
    }
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(img[size_t(i)], i);
    EXPECT_EQ(img[size_t(i * n)], i);
  }
  EXPECT_EQ(domeMax, 55);
  // At (64, 64), r + c is 128, so the peak of 55 above it means a sample of 183.
  EXPECT_EQ(img[size_t(64 * n + 64)] - 128, 55);
}

}  // namespace
