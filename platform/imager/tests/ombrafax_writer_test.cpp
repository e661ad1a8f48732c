// The master writer through ImagerOmbrafax: pages drawn by page actions are read back by
// the master reader layer for layer; a full disk fails once and a failed writer closes
// quietly; names that are no files are refused with the fixed texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/imager/core/master_format.h"
#include "platform/imager/tests/imager_world.h"

namespace imagertest {
namespace {

const Records& R() { return World(); }

struct PageInput {
  Word black, highlight, colour;
  ImagerTransformation map;
  bool separate;
} gPage;

// Like a highlight proof's page: the black separation in black, the highlight one in the
// highlight colour; or one separation in toner 0.
void DrawPage(Word context) {
  Imager::ConcatT(World().imager, context, gPage.map);
  if (gPage.separate) {
    Imager::SetToner(World().imager, context, 0);
    Imager::MaskPixelArray(World().imager, context, gPage.highlight);
    return;
  }
  Imager::SetGray(World().imager, context, 1.0f);
  Imager::MaskPixelArray(World().imager, context, gPage.black);
  Imager::SetColor(World().imager, context, gPage.colour);
  Imager::MaskPixelArray(World().imager, context, gPage.highlight);
}
void DrawNothing(Word) {}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Word PixelArrayOf(const Buffer& b) {
  Word pm = ImagerPixel::MakePixelMap(R().pixel, b.map, nullptr, nullptr, nullptr, nullptr);
  ImagerBox box = b.map->box;
  return ImagerPixelArray::FromPixelMap(R().pixelArray, pm, &box, 6, false);
}

TEST(OmbrafaxWriter, PagesReadBackLayerForLayer) {
  const std::string path = ::testing::TempDir() + "writer_test.ox";
  Buffer black(5, 40, 1), high(5, 40, 1);
  black.Set(0, 0), black.Set(4, 39), high.Set(2, 17);
  auto t = static_cast<ImagerTransformation>(KR_NewObject(sizeof(ImagerTransformationRep), 0));
  *t = {tavro::W(0.24f), 0, 0, 0, tavro::W(0.24f), 0};
  gPage = {PixelArrayOf(black),
           QuarnCompress::CompressPixelArray(R().quarn, PixelArrayOf(high)),
           Colour(0, 0, 1), t, false};
  Word w = ImagerOmbrafax::Open(R().ombrafax, Text(path), 0);
  ImagerOmbrafax::DoPage(R().ombrafax, w, &tavro::ProcOf<DrawPage>, 1.0f);
  gPage.separate = true;
  ImagerOmbrafax::DoPage(R().ombrafax, w, &tavro::ProcOf<DrawPage>, 1.0f);
  ImagerOmbrafax::DoPage(R().ombrafax, w, &tavro::ProcOf<DrawNothing>, 1.0f);
  ImagerOmbrafax::Close(R().ombrafax, w);
  ImagerOmbrafax::Close(R().ombrafax, w);  // a second close does nothing

  std::vector<uint8_t> file = ReadFile(path);
  imager::Master m;
  std::string why;
  ASSERT_TRUE(imager::ReadMaster(file.data(), file.size(), &m, &why)) << why;
  ASSERT_EQ(m.pages.size(), 3u);
  ASSERT_EQ(m.pages[0].layers.size(), 2u);
  ASSERT_EQ(m.pages[1].layers.size(), 1u);
  EXPECT_EQ(m.pages[2].layers.size(), 0u);
  EXPECT_EQ(m.pages[2].number, 3u);
  const imager::MasterLayer& b = m.pages[0].layers[0];
  const imager::MasterLayer& h = m.pages[0].layers[1];
  EXPECT_EQ(b.toner, imager::kTonerBlack);
  EXPECT_EQ(h.toner, imager::kTonerHighlight);
  EXPECT_EQ(h.colour.b, 1.0f);
  EXPECT_EQ(m.pages[1].layers[0].toner, imager::kTonerBlack);
  EXPECT_EQ(b.map[0], 0.24f);
  EXPECT_EQ(b.box.s1, 5);
  EXPECT_EQ(b.box.f1, 40);
  std::vector<uint8_t> bits;
  int64_t bpl;
  ASSERT_TRUE(b.Unpack(&bits, &bpl));
  ASSERT_EQ(bpl, 5);
  for (int64_t s = 0; s < 5; s++)
    for (int64_t f = 0; f < 40; f++)
      EXPECT_EQ((bits[size_t(s * bpl + f / 8)] >> (7 - f % 8)) & 1, black.Get(s, f)) << s << "," << f;
  ASSERT_TRUE(m.pages[1].layers[0].Unpack(&bits, &bpl));
  EXPECT_EQ(bits[2 * 5 + 2], 0x40);  // (2, 17)
  std::remove(path.c_str());
}

TEST(OmbrafaxWriter, FullDiskFailsOnceAndClosesQuietly) {
  Word w = ImagerOmbrafax::Open(R().ombrafax, Text("/dev/full"), 0);
  FileFailure first = FileErrorOf(
      [&] { ImagerOmbrafax::DoPage(R().ombrafax, w, &tavro::ProcOf<DrawNothing>, 1.0f); });
  EXPECT_TRUE(first.raised);
  EXPECT_EQ(first.code, "DiskFull");
  EXPECT_EQ(first.explanation, "/dev/full: no space left on the device");
  // Another page is refused again (it is lost too); the close does not repeat the failure.
  EXPECT_TRUE(FileErrorOf([&] {
                ImagerOmbrafax::DoPage(R().ombrafax, w, &tavro::ProcOf<DrawNothing>, 1.0f);
              }).raised);
  EXPECT_FALSE(FileErrorOf([&] { ImagerOmbrafax::Close(R().ombrafax, w); }).raised);
  // With no page, the close itself writes and fails.
  Word w2 = ImagerOmbrafax::Open(R().ombrafax, Text("/dev/full"), 0);
  EXPECT_EQ(FileErrorOf([&] { ImagerOmbrafax::Close(R().ombrafax, w2); }).code, "DiskFull");
  EXPECT_FALSE(FileErrorOf([&] { ImagerOmbrafax::Close(R().ombrafax, w2); }).raised);
  EXPECT_EQ(FileErrorOf([&] {
              ImagerOmbrafax::DoPage(R().ombrafax, w2, &tavro::ProcOf<DrawNothing>, 1.0f);
            }).code,
            "Closed");
}

TEST(OmbrafaxWriter, NamesThatAreNoFilesAreRefused) {
  struct Case {
    std::string name, code, explanation;
  } cases[] = {
      {"/nonexistent-folder/m.ox", "NotFound", "/nonexistent-folder/m.ox: no such file"},
      {"/", "IsFolder", "/: is a folder, not a file"},
      {"", "BadName", ": the name is not a file name"},
      {std::string("a\0b", 3), "BadName", ""},
  };
  for (const Case& c : cases) {
    ROPE name = c.name.find('\0') == std::string::npos
                    ? Text(c.name)
                    : Rope::Concat(R().rope, Text("a"), Rope::Concat(R().rope, Rope::FromChar(R().rope, 0), Text("b")));
    FileFailure f = FileErrorOf([&] { ImagerOmbrafax::Open(R().ombrafax, name, 0); });
    EXPECT_EQ(f.code, c.code) << c.name;
    if (!c.explanation.empty()) {
      EXPECT_EQ(f.explanation, c.explanation);
    }
  }
}

}  // namespace
}  // namespace imagertest
