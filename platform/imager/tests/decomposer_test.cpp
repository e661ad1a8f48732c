// The two decomposer packages in a world with the outside services: files opened through
// ImagerSys, guessed, opened and imaged page by page into a highlight context; feedback as
// the client sees it; and a master written from pages and re-rendered to the same pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/imager/core/master_format.h"
#include "platform/imager/core/raster.h"
#include "platform/imager/tests/imager_world.h"
#include "runtime/local_proc.h"

namespace imagertest {
namespace {

const Records& R() { return World(); }

std::vector<std::string> gFeedback;
void Feedback(Word self, Word, Word severity, Word message) {
  (void)self;
  gFeedback.push_back(std::to_string(severity) + " " + String(reinterpret_cast<ROPE>(message)));
}
DecomposerFeedback kFeedback{&tavro::ProcOf<Feedback>, nullptr, nullptr};

std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

DecomposerInput* InputFor(const std::string& path) {
  ROPE name = Text(path);
  Word stream = ImagerSys::OpenInputFile(R().sys, name);
  auto in = static_cast<DecomposerInput*>(KR_NewObject(sizeof(DecomposerInput), 0));
  in->stream = stream;
  in->fileName = name;
  in->fileInfo = ImagerSys::FileInfoOf(R().sys, stream);
  in->feedback = &kFeedback;
  return in;
}

// The decomposer guessing highest, as a client chooses: ties keep the earlier one.
Decomposer Choose(DecomposerInput* in, float* best) {
  Decomposer chosen = nullptr;
  *best = 0;
  for (LIST l = DecomposerRegistry::Decomposers(R().registry); l != nullptr; l = l->rest) {
    auto d = reinterpret_cast<Decomposer>(l->first);
    float g = tavro::CallAs<float(Decomposer, DecomposerInput*)>(d->procs->guess, d, in);
    if (g > *best) *best = g, chosen = d;
  }
  return chosen;
}

// Images every page of the file into fresh 2-bit pages of a context like a proof's.
std::vector<std::vector<uint32_t>> ImageAll(const std::string& path, Word scanMode,
                                            int64_t lines, int64_t pixels, float spi) {
  DecomposerInput* in = InputFor(path);
  float best;
  Decomposer d = Choose(in, &best);
  EXPECT_NE(d, nullptr) << path;
  if (d == nullptr) return {};
  auto inst = tavro::CallAs<DecomposerInstance(Decomposer, DecomposerInput*)>(d->procs->open, d, in);
  EXPECT_NE(inst, nullptr);
  if (inst == nullptr) return {};
  tavro::CallAs<void(DecomposerInstance)>(inst->procs->start, inst);
  Highlight h(lines, pixels, scanMode, spi, Colour(1, 0, 0));
  std::vector<std::vector<uint32_t>> pages;
  for (int32_t page = 1; page < 100; page++) {
    std::fill(h.page.words.begin(), h.page.words.end(), 0);
    int32_t status = 0;
    auto image = [&](Word context) {
      inst->context = context;
      status = tavro::CallAs<int32_t(DecomposerInstance, int32_t, int32_t)>(inst->procs->imagePage,
                                                                            inst, page, 1);
    };
    tavro::LocalProc<void(Word)> p(image);
    Imager::DoSave(R().imager, h.context, p.value());
    if (status & kDecomposerPageImaged) pages.push_back(h.page.words);
    if (status & kDecomposerLastPage) break;
  }
  tavro::CallAs<void(DecomposerInstance)>(inst->procs->finish, inst);
  return pages;
}

TEST(PSDecomposer, ImagesPagesAndReportsUnsupportedOperators) {
  R();
  gFeedback.clear();
  std::string path = WriteTemp("pages.ps",
                               "%!PS-Adobe-3.0\n"
                               "0 0 72 72 rectfill 1 0 0 setrgbcolor 72 72 72 72 rectfill\n"
                               "newpath 0 0 moveto showpage\n"
                               "0.5 setgray 0 0 1 1 rectfill moveto showpage\n");
  // 72 spots per inch, landscape: a pixel is a point, x along s and y along f.
  auto pages = ImageAll(path, Imager::kScanSlowRightFastUp, 200, 224, 72);
  ASSERT_EQ(pages.size(), 2u);
  auto code = [&](size_t p, int64_t s, int64_t f) {
    auto bytes = reinterpret_cast<const uint8_t*>(pages[p].data());
    return (bytes[s * (224 / 4) + f / 4] >> (6 - 2 * (f % 4))) & 3;
  };
  EXPECT_EQ(code(0, 0, 0), imager::kBlack);
  EXPECT_EQ(code(0, 71, 71), imager::kBlack);
  EXPECT_EQ(code(0, 72, 72), imager::kHighlight);
  EXPECT_EQ(code(0, 143, 143), imager::kHighlight);
  EXPECT_EQ(code(0, 144, 144), imager::kWhite);
  EXPECT_EQ(code(1, 0, 0), imager::kWhite);  // half gray is nearer white (ties go to white)
  EXPECT_EQ(gFeedback, (std::vector<std::string>{"1 unsupported operator: newpath",
                                                 "1 unsupported operator: moveto"}));
  // A file of another kind is not guessed; a .ps name without a header is guessed lower.
  float best;
  EXPECT_EQ(Choose(InputFor(WriteTemp("plain.txt", "hello")), &best), nullptr);
  EXPECT_NE(Choose(InputFor(WriteTemp("noheader.PS", "0 0 1 1 rectfill")), &best), nullptr);
  EXPECT_EQ(best, 0.5f);
}

// A number of 60,000 digits is read without recursion and refused as a syntax error, which
// ends the file; the pages before it stand.
TEST(PSDecomposer, HugeNumberEndsTheFile) {
  R();
  gFeedback.clear();
  std::string path = WriteTemp("huge.ps", "%!\n0 0 1 1 rectfill showpage\n" + std::string(60000, '1') +
                                              " 0 0 10 10 rectfill showpage\n");
  auto pages = ImageAll(path, Imager::kScanSlowRightFastUp, 16, 32, 72);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(gFeedback, (std::vector<std::string>{"2 syntax error at byte 29: number too long"}));
}

TEST(PSDecomposer, MissingFileIsAFileError) {
  R();
  FileFailure f = FileErrorOf([&] { ImagerSys::OpenInputFile(R().sys, Text("/no/such/page.ps")); });
  EXPECT_EQ(f.code, "NotFound");
  EXPECT_EQ(f.explanation, "/no/such/page.ps: no such file");
  std::string path = WriteTemp("info.ps", "%!\n");
  Word s = ImagerSys::OpenInputFile(R().sys, Text(path));
  auto info = reinterpret_cast<ImagerSys::FileInfo*>(ImagerSys::FileInfoOf(R().sys, s));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->length, 3u);
  EXPECT_EQ(String(info->fullName).back(), 's');
  EXPECT_EQ(ImagerSys::FileInfoOf(R().sys, 12345), 0u);
}

// What a proof's combined page action does with the two separations of a 2-bit page.
struct Separations {
  Buffer black, high;
  Separations(int64_t lines, int64_t pixels) : black(lines, pixels, 1), high(lines, pixels, 1) {}
};

TEST(OXDecomposer, MasterRerendersToTheSamePages) {
  R();
  gFeedback.clear();
  const int64_t lines = 96, pixels = 64;  // portrait, 0.96 by 0.64 inches at 100 spi
  std::string ps = WriteTemp("two.ps",
                             "%!\n1 0 0 setrgbcolor 3 3 30 20 rectfill 0 setgray 10 10 20 30 "
                             "rectfill showpage\n0 0 1 setrgbcolor 0 0 5 5 rectfill showpage\n");
  auto original = ImageAll(ps, Imager::kScanSlowDownFastRight, lines, pixels, 100);
  ASSERT_EQ(original.size(), 2u);
  // Write each page's separations to a master, as the proof does, with the device-to-client
  // map of a context like the one that imaged them.
  Highlight like(lines, pixels, Imager::kScanSlowDownFastRight, 100, Colour(1, 0, 0));
  ImagerTransformation t = ImagerBackdoor::GetTransformation(R().backdoor, like.context,
                                                            ImagerBackdoor::kDevice,
                                                            ImagerBackdoor::kClient);
  std::string ox = ::testing::TempDir() + "two.ox";
  Word w = ImagerOmbrafax::Open(R().ombrafax, Text(ox), 0);
  for (const auto& page : original) {
    Separations sep(lines, pixels);
    auto bytes = reinterpret_cast<const uint8_t*>(page.data());
    for (int64_t s = 0; s < lines; s++)
      for (int64_t f = 0; f < pixels; f++) {
        unsigned c = (bytes[s * (pixels / 4) + f / 4] >> (6 - 2 * (f % 4))) & 3;
        if (c & 2) sep.black.Set(s, f);
        if (c & 1) sep.high.Set(s, f);
      }
    auto action = [&](Word context) {
      auto array = [&](Buffer& b) {
        Word pm = ImagerPixel::MakePixelMap(R().pixel, b.map, nullptr, nullptr, nullptr, nullptr);
        ImagerBox box = b.map->box;
        return QuarnCompress::CompressPixelArray(
            R().quarn, ImagerPixelArray::FromPixelMap(R().pixelArray, pm, &box, 6, false));
      };
      Imager::ConcatT(R().imager, context, t);
      Imager::SetGray(R().imager, context, 1.0f);
      Imager::MaskPixelArray(R().imager, context, array(sep.black));
      Imager::SetColor(R().imager, context, Colour(1, 0, 0));
      Imager::MaskPixelArray(R().imager, context, array(sep.high));
    };
    tavro::LocalProc<void(Word)> p(action);
    ImagerOmbrafax::DoPage(R().ombrafax, w, p.value(), 1.0f);
  }
  ImagerOmbrafax::Close(R().ombrafax, w);
  auto again = ImageAll(ox, Imager::kScanSlowDownFastRight, lines, pixels, 100);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], original[0]);
  EXPECT_EQ(again[1], original[1]);
  EXPECT_TRUE(gFeedback.empty());

  // A master cut short gives the pages before the cut and says what is wrong.
  std::ifstream in(ox, std::ios::binary);
  std::string whole{std::istreambuf_iterator<char>(in), {}};
  std::string cut = WriteTemp("cut.ox", whole.substr(0, whole.size() - 20));
  auto part = ImageAll(cut, Imager::kScanSlowDownFastRight, lines, pixels, 100);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0], original[0]);
  ASSERT_EQ(gFeedback.size(), 1u);
  EXPECT_EQ(gFeedback[0].rfind("2 damaged master: ", 0), 0u) << gFeedback[0];
}

// A master whose one layer declares a box of 2^20 by 2^20 samples with two bytes of packed
// rows does not open, and says why: nothing is allocated for the box it cannot fill.
TEST(OXDecomposer, LyingMasterDoesNotOpenAndSaysWhy) {
  R();
  gFeedback.clear();
  std::vector<uint8_t> file;
  imager::AppendMasterHeader(&file);
  const uint8_t rows[2] = {0x80, 0x80};
  imager::LayerView layer;
  layer.box = {0, 0, int64_t(1) << 20, int64_t(1) << 20};
  layer.packed = rows;
  layer.packedBytes = 2;
  imager::AppendMasterPage(&file, 1, &layer, 1);
  imager::AppendMasterEnd(&file, 1);
  ASSERT_EQ(file.size(), 102u);
  DecomposerInput* in = InputFor(WriteTemp("lying.ox", std::string(file.begin(), file.end())));
  float best;
  Decomposer d = Choose(in, &best);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(String(d->name), "Ombrafax");
  EXPECT_EQ((tavro::CallAs<DecomposerInstance(Decomposer, DecomposerInput*)>(d->procs->open, d, in)),
            nullptr);
  EXPECT_EQ(gFeedback, (std::vector<std::string>{
                           "2 damaged master: 2 bytes of packed rows cannot fill a box of 1048576 x "
                           "1048576 at byte 92"}));
}

}  // namespace
}  // namespace imagertest
