// The master writer through ImagerOmbrafax: pages drawn by page actions are read back by
// the master reader layer for layer; a master takes its file's place only when it closes
// whole, and a discarded or failed one leaves the file as it was; a full disk fails once and
// a failed writer closes quietly; names that are no files are refused with the fixed texts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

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

// A folder of the test's own, and the names in it.
std::string NewFolder() {
  std::string t = ::testing::TempDir() + "writer-XXXXXX";
  return mkdtemp(t.data()) != nullptr ? t : "";
}
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") names.insert(n);
    closedir(d);
  }
  return names;
}
size_t Pages(const std::string& path) {
  std::vector<uint8_t> file = ReadFile(path);
  imager::Master m;
  std::string why;
  return imager::ReadMaster(file.data(), file.size(), &m, &why) ? m.pages.size() : 999;
}
Word OpenOn(const std::string& path) { return ImagerOmbrafax::Open(R().ombrafax, Text(path), 0); }
void Blank(Word w) { ImagerOmbrafax::DoPage(R().ombrafax, w, &tavro::ProcOf<DrawNothing>, 1.0f); }

TEST(OmbrafaxWriter, AMasterTakesItsFilesPlaceOnlyWhenClosedWhole) {
  const std::string dir = NewFolder(), path = dir + "/m.ox";
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  std::ofstream(path, std::ios::binary) << "old";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::set<std::string> alone{"m.ox"};
  // Written beside the file, which it replaces as it closes, keeping its permissions.
  Word w = OpenOn(path);
  Blank(w);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(Entries(dir).size(), 2u);
  ImagerOmbrafax::Close(R().ombrafax, w);
  EXPECT_EQ(Pages(path), 1u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(dir), alone);
  // Discarded: the file stays as it was, and the writer is closed.
  const std::vector<uint8_t> whole = ReadFile(path);
  Word d = OpenOn(path);
  Blank(d);
  ImagerOmbrafax::Discard(R().ombrafax, d);
  ImagerOmbrafax::Discard(R().ombrafax, d);
  ImagerOmbrafax::Close(R().ombrafax, d);
  EXPECT_EQ(ReadFile(path), whole);
  EXPECT_EQ(Entries(dir), alone);
  EXPECT_EQ(FileErrorOf([&] { Blank(d); }).code, "Closed");
  // Two writers of one file write two new files; the one closed last is the master.
  Word a = OpenOn(path), b = OpenOn(path);
  Blank(a);
  Blank(a);
  Blank(b);
  EXPECT_EQ(Entries(dir).size(), 3u);
  ImagerOmbrafax::Close(R().ombrafax, b);
  EXPECT_EQ(Pages(path), 1u);
  ImagerOmbrafax::Close(R().ombrafax, a);
  EXPECT_EQ(Pages(path), 2u);
  EXPECT_EQ(Entries(dir), alone);
  // A close that cannot put the master in place fails and leaves no new file behind.
  Word c = OpenOn(path);
  Blank(c);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  FileFailure f = FileErrorOf([&] { ImagerOmbrafax::Close(R().ombrafax, c); });
  EXPECT_EQ(f.code, "IsFolder");
  EXPECT_EQ(f.explanation, path + ": is a folder, not a file");
  EXPECT_EQ(Entries(dir), alone);
  rmdir(path.c_str());
  // A file its owner may not write is not replaced (the superuser may write any).
  std::ofstream(path, std::ios::binary) << "old";
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(FileErrorOf([&] { OpenOn(path); }).code, "AccessDenied");
    EXPECT_EQ(Entries(dir), alone);
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(OmbrafaxWriter, ReplacesComparesTheFilesThemselves) {
  const std::string dir = NewFolder();
  std::ofstream(dir + "/a") << "a";
  std::ofstream(dir + "/b") << "a";
  ASSERT_EQ(symlink("a", (dir + "/link").c_str()), 0);
  ASSERT_EQ(link((dir + "/a").c_str(), (dir + "/hard").c_str()), 0);
  struct Case {
    std::string name, other;
    bool replaces;
  } cases[] = {
      {"/a", "/a", true},         {"/./a", "/a", true},       {"/link", "/a", true},
      {"/a", "/link", true},      {"/hard", "/a", true},      {"/a", "/b", false},
      {"/new", "/new", true},     {"/new", "/./new", false},  {"/new", "/a", false},
      {"/a", "/new", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImagerOmbrafax::Replaces(R().ombrafax, Text(dir + c.name), Text(dir + c.other)),
              c.replaces)
        << c.name << " " << c.other;
  for (const char* n : {"/a", "/b", "/link", "/hard"}) unlink((dir + n).c_str());
  rmdir(dir.c_str());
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
