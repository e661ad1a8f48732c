// The imager package through its interfaces, in a world: where marks land in both scan
// orders, colour mapping by nearest colour, by table and by toner, clipping, saving state,
// pixel arrays plain and packed, refusals, and the registry.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/imager/core/colour.h"
#include "platform/imager/core/raster.h"
#include "platform/imager/tests/imager_world.h"

namespace imagertest {
namespace {

// World() builds its records once per process, so every test here shares one loaded world and sees
// what earlier tests registered in it.
const Records& R() { return World(); }

// At 72 spots per inch a device pixel is a point.
TEST(HighlightContext, MarksLandWhereTheScanModeSays) {
  // Landscape: slow to the right, fast up. A page 10 points wide and 20 high.
  Highlight land(10, 20, Imager::kScanSlowRightFastUp, 72, Colour(1, 0, 0));
  Imager::Rectangle r = Rect(2, 5, 3, 1);  // x 2..5, y 5..6
  Imager::MaskRectangle(R().imager, land.context, &r);
  for (int64_t s = 0; s < 10; s++)
    for (int64_t f = 0; f < 20; f++)
      EXPECT_EQ(land.page.Get(s, f), (s >= 2 && s < 5 && f == 5) ? 2u : 0u) << s << "," << f;
  // Portrait: slow down, fast right; 20 lines: y = 20 - s.
  Highlight port(20, 10, Imager::kScanSlowDownFastRight, 72, Colour(1, 0, 0));
  Imager::MaskRectangle(R().imager, port.context, &r);
  for (int64_t s = 0; s < 20; s++)
    for (int64_t f = 0; f < 10; f++)
      EXPECT_EQ(port.page.Get(s, f), (f >= 2 && f < 5 && s == 14) ? 2u : 0u) << s << "," << f;

  // The bounds are the page in points; device to client maps pixel corners onto them.
  Imager::Rectangle b;
  // At 72 spots per inch the 20 lines by 10 pixels give a page 10 points wide and 20 points high.
  ImagerBackdoor::GetBounds(R().backdoor, &b, port.context);
  EXPECT_EQ(tavro::As<float>(b.x), 0);
  EXPECT_EQ(tavro::As<float>(b.y), 0);
  EXPECT_EQ(tavro::As<float>(b.w), 10);
  EXPECT_EQ(tavro::As<float>(b.h), 20);
  ImagerTransformation t = ImagerBackdoor::GetTransformation(R().backdoor, port.context,
                                                            ImagerBackdoor::kDevice,
                                                            ImagerBackdoor::kClient);
  // (s, f) = (14, 2) is at x = 2, y = 6.
  float x = tavro::As<float>(t->a) * 14 + tavro::As<float>(t->b) * 2 + tavro::As<float>(t->c);
  float y = tavro::As<float>(t->d) * 14 + tavro::As<float>(t->e) * 2 + tavro::As<float>(t->f);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 6);
}

TEST(HighlightContext, ColoursTablesAndToners) {
  // The page has 4 lines of 16 pixels, and green is its highlight colour.
  Highlight h(4, 16, Imager::kScanSlowRightFastUp, 72, Colour(0, 1, 0));
  // fill paints the strip from x s to s + 1 over all 16 fast pixels, which is all of line s.
  auto fill = [&](int64_t s, Word colour) {
    Imager::SetColor(R().imager, h.context, colour);
    Imager::Rectangle r = Rect(float(s), 0, 1, 16);
    Imager::MaskRectangle(R().imager, h.context, &r);
  };
  fill(0, Colour(0.1f, 0.9f, 0.2f));  // near green: highlight
  fill(1, Colour(0.2f, 0.1f, 0.1f));  // near black
  fill(2, Colour(0, 0, 0));
  fill(2, Colour(1, 1, 1));           // white paints over black
  Imager::SetGray(R().imager, h.context, 1.0f);
  Imager::Rectangle r3 = Rect(3, 0, 1, 8);
  Imager::MaskRectangle(R().imager, h.context, &r3);
  EXPECT_EQ(h.page.Get(0, 7), imager::kHighlight);
  EXPECT_EQ(h.page.Get(1, 7), imager::kBlack);
  EXPECT_EQ(h.page.Get(2, 7), imager::kWhite);
  EXPECT_EQ(h.page.Get(3, 7), imager::kBlack);
  EXPECT_EQ(h.page.Get(3, 8), imager::kWhite);

  // Toners add to what is there: black over highlight is both.
  Imager::SetToner(R().imager, h.context, 0);
  Imager::Rectangle r0 = Rect(0, 0, 1, 4);
  Imager::MaskRectangle(R().imager, h.context, &r0);
  EXPECT_EQ(h.page.Get(0, 2), imager::kBoth);
  EXPECT_EQ(h.page.Get(0, 5), imager::kHighlight);

  // A table gives every colour its code: here code 3 for pure blue, 1 elsewhere.
  static std::vector<uint8_t> table(imager::kTableBytes, 0x55);
  // The table holds four two-bit codes per byte, the first in the high bits; 0x55 sets every code
  // to 1.
  uint32_t blue = imager::TableIndex({0, 0, 1});
  // Blue's code sits in byte blue >> 2, at shift 6 - 2 * (blue & 3); when blue & 3 is 1 the shift
  // is 4. ORing 3 there turns that code from 1 into 3.
  table[blue >> 2] |= uint8_t(3 << (6 - 2 * (blue & 3)));
  // The table is static, so the bytes the record points at stay alive for the whole process.
  auto rec = static_cast<ImagerTableRecord*>(KR_NewObject(sizeof(ImagerTableRecord), 0));
  *rec = {nullptr, tavro::W(table.data()), tavro::W(table.data())};
  // Once the table is set, the table and not the nearest colour picks the sample: pure blue comes
  // out as kBoth, and black, left at code 1, as kHighlight.
  ImagerHighlightContextBackdoor::SetColorLookupTable(R().highlightBackdoor, h.context, rec);
  fill(1, Colour(0, 0, 1));
  fill(2, Colour(0, 0, 0));
  EXPECT_EQ(h.page.Get(1, 0), imager::kBoth);
  EXPECT_EQ(h.page.Get(2, 0), imager::kHighlight);
  // Clearing the table with null brings back nearest-colour mapping, so black gives kBlack again.
  ImagerHighlightContextBackdoor::SetColorLookupTable(R().highlightBackdoor, h.context, nullptr);
  fill(2, Colour(0, 0, 0));
  EXPECT_EQ(h.page.Get(2, 0), imager::kBlack);
}

// Builds a six-word transformation on the object heap; the rep (1, 0, 5, 0, 1, 0) moves x by 5.
ImagerTransformation Transformation(float a, float b, float c, float d, float e, float f) {
  auto t = static_cast<ImagerTransformation>(KR_NewObject(sizeof(ImagerTransformationRep), 0));
  *t = {tavro::W(a), tavro::W(b), tavro::W(c), tavro::W(d), tavro::W(e), tavro::W(f)};
  return t;
}

// Holds the context that DoSave handed to ShiftAndRaise, so the test can check that it is the
// caller's context.
Word gSaveContext;
// Runs inside DoSave: it changes the map and the colour, makes one white mark at x 5, and then
// leaves by the kBounds error that a NaN rectangle raises.
void ShiftAndRaise(Word context) {
  Imager::ConcatT(World().imager, context, Transformation(1, 0, 5, 0, 1, 0));
  Imager::SetGray(World().imager, context, 0.0f);
  gSaveContext = context;
  Imager::Rectangle r = Rect(0, 0, 1, 1);
  Imager::MaskRectangle(World().imager, context, &r);  // at x 5 (white)
  Imager::Rectangle bad = Rect(NAN, 0, 1, 1);
  Imager::MaskRectangle(World().imager, context, &bad);  // raises
}

TEST(HighlightContext, SaveRestoresAndClipLimits) {
  Highlight h(10, 8, Imager::kScanSlowRightFastUp, 72, Colour(1, 0, 0));
  // ImagerErrorOf catches the error after it has left DoSave, and the state saved on entry is
  // expected back.
  ImagerFailure e = ImagerErrorOf(
      [&] { Imager::DoSave(R().imager, h.context, &tavro::ProcOf<ShiftAndRaise>); });
  EXPECT_EQ(e.code, Imager::kBounds);
  EXPECT_EQ(e.explanation, "rectangle not finite");
  EXPECT_EQ(gSaveContext, h.context);
  // The map and colour came back: black at x 0.
  Imager::Rectangle r = Rect(0, 0, 1, 1);
  Imager::MaskRectangle(R().imager, h.context, &r);
  EXPECT_EQ(h.page.Get(0, 0), imager::kBlack);
  EXPECT_EQ(h.page.Get(5, 0), imager::kWhite);

  Imager::Rectangle clip = Rect(2, 2, 3, 3);
  Imager::ClipRectangle(R().imager, h.context, &clip, false);
  Imager::Rectangle all = Rect(-100, -100, 1000, 1000);
  Imager::MaskRectangle(R().imager, h.context, &all);
  int painted = 0;
  for (int64_t s = 0; s < 10; s++)
    for (int64_t f = 0; f < 8; f++)
      if (h.page.Get(s, f) != 0) painted++;
  // One sample is the black one at (0, 0) and nine are the 3 x 3 clip box; the white sample at (5,
  // 0) adds nothing to the count.
  EXPECT_EQ(painted, 1 + 9);
  EXPECT_EQ(h.page.Get(4, 4), imager::kBlack);
  // Passing true instead of false is refused with kUnimplemented.
  EXPECT_EQ(ImagerErrorOf([&] { Imager::ClipRectangle(R().imager, h.context, &clip, true); }).code,
            Imager::kUnimplemented);
  // A property reads back as its value, and a key never put reads as 0.
  Imager::PutProp(R().imager, h.context, 7, 8);
  EXPECT_EQ(Imager::GetProp(R().imager, h.context, 7), 8u);
  EXPECT_EQ(Imager::GetProp(R().imager, h.context, 9), 0u);
}

// Wraps the buffer's sample map in a pixel map and then in a pixel array over the map's whole box.
Word PixelArrayOf(const Buffer& mask) {
  Word pm = ImagerPixel::MakePixelMap(R().pixel, mask.map, nullptr, nullptr, nullptr, nullptr);
  ImagerBox box = mask.map->box;
  return ImagerPixelArray::FromPixelMap(R().pixelArray, pm, &box, 6, false);
}

TEST(HighlightContext, PixelArraysPlainAndPacked) {
  // The mask is 3 lines of 40 one-bit pixels, with one sample set on each line.
  Buffer mask(3, 40, 1);
  mask.Set(0, 0), mask.Set(1, 33), mask.Set(2, 39);
  Word plain = PixelArrayOf(mask);
  Word packed = QuarnCompress::CompressPixelArray(R().quarn, plain);
  // Compressing an array that is already packed gives back the same array.
  EXPECT_EQ(QuarnCompress::CompressPixelArray(R().quarn, packed), packed);
  std::fill(mask.words.begin(), mask.words.end(), 0);  // the packed copy keeps the samples
  // The plain array still reads the buffer, so it now sees only sample (1, 1).
  mask.Set(1, 1);
  for (Word pa : {plain, packed}) {
    Highlight h(6, 48, Imager::kScanSlowRightFastUp, 72, Colour(1, 0, 0));
    // The shift adds 2 to the line and 3 to the pixel: plain (1, 1) lands at (3, 4), and the
    // packed (0, 0), (1, 33) and (2, 39) land at (2, 3), (3, 36) and (4, 42).
    Imager::ConcatT(R().imager, h.context, Transformation(1, 0, 2, 0, 1, 3));
    Imager::SetColor(R().imager, h.context, Colour(1, 0, 0));
    Imager::MaskPixelArray(R().imager, h.context, pa);
    int n = 0;
    for (int64_t s = 0; s < 6; s++)
      for (int64_t f = 0; f < 48; f++) n += h.page.Get(s, f) != 0;
    if (pa == plain) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(h.page.Get(3, 4), imager::kHighlight);
    } else {
      EXPECT_EQ(n, 3);
      EXPECT_EQ(h.page.Get(2, 3), imager::kHighlight);
      EXPECT_EQ(h.page.Get(3, 36), imager::kHighlight);
      EXPECT_EQ(h.page.Get(4, 42), imager::kHighlight);
    }
  }
}

TEST(ImagerObjects, RefusalsRaiseImagerError) {
  std::vector<uint32_t> words(4);
  ImagerBitAddress base{tavro::W(words.data()), 0};
  struct Case {
    ImagerBox box;
    Word bits, bitsPerLine, words;
    // A code of 0 means the descriptor is expected to be made without an error.
    Word code;
  } cases[] = {
      {{0, 0, 4, 32}, 1, 32, 4, 0},
      {{0, 0, 5, 32}, 1, 32, 4, Imager::kBounds},           // one line too many
      {{0, 0, 2, 32}, 2, 32, 4, Imager::kBounds},           // a line does not hold 32 pixels
      {{0, 0, 2, 32}, 4, 128, 4, Imager::kUnimplemented},   // 4-bit samples
      {{0, 0, 2, 32}, 1, 33, 4, Imager::kBounds},           // not whole bytes
      {{3, 0, 2, 32}, 1, 32, 4, Imager::kBounds},           // negative size
      {{0, 0, 0x7FFFFFFF, 32}, 1, 32, 4, Imager::kBounds},  // lines beyond the storage
  };
  // Each case gives the same four words of storage to ObtainUnsafeDescriptor; only the box and the
  // sample layout change.
  for (const Case& c : cases) {
    ImagerFailure e = ImagerErrorOf([&] {
      ImagerSample::ObtainUnsafeDescriptor(R().sample, &c.box, c.bits, c.bitsPerLine, &base, 0,
                                           c.words, false);
    });
    EXPECT_EQ(e.code, c.code) << e.explanation;
  }
  Buffer two(2, 8, 2);
  EXPECT_EQ(ImagerErrorOf([&] { PixelArrayOf(two); Imager::MaskPixelArray(R().imager, 0, 0); }).code,
            Imager::kWrongType);
  // This 10 x 10 context at 72 spots per inch is used for the creation and sample map refusals
  // below.
  ImagerHighlightContext::Size size{10, 10};
  ImagerHighlightContext::Resolution res{tavro::W(72.0f), tavro::W(72.0f)};
  EXPECT_EQ(ImagerErrorOf([&] {
              // Scan mode 5 is refused with kUnimplemented, while mode 6, below, creates a
              // context.
              ImagerHighlightContext::Create(R().highlight, &size, 5, &res, false, nullptr,
                                             Colour(1, 0, 0));
            }).code,
            Imager::kUnimplemented);
  Word c = ImagerHighlightContext::Create(R().highlight, &size, 6, &res, false, nullptr,
                                          Colour(1, 0, 0));
  Imager::Rectangle r = Rect(0, 0, 1, 1);
  // A context with no sample map refuses to mark.
  EXPECT_EQ(ImagerErrorOf([&] { Imager::MaskRectangle(R().imager, c, &r); }).code,
            Imager::kNoSampleMap);
  Buffer small(5, 5, 2);
  // A 5 x 5 map is smaller than the 10 x 10 context, so it is refused with kBounds.
  EXPECT_EQ(ImagerErrorOf([&] { ImagerHighlightContext::SetSampleMap(R().highlight, c, small.map); }).code,
            Imager::kBounds);
  EXPECT_EQ(AtomName(ImagerError::AtomFromErrorCode(R().error, Imager::kNoSampleMap)), "noSampleMap");
  // Codes map to atoms by name, and a code with no name, such as 99, gives "unknown".
  EXPECT_EQ(AtomName(ImagerError::AtomFromErrorCode(R().error, 99)), "unknown");
}

// Holds the three decomposers as words, so entries of the registry list can be compared with them.
Word gD[3];
float Guess(Decomposer, DecomposerInput*) { return 0; }
Word Open(Decomposer, DecomposerInput*) { return 0; }
// Guess and Open both return 0; every decomposer made below gets them through kProcs.
const DecomposerProcs kProcs{&tavro::ProcOf<Guess>, &tavro::ProcOf<Open>};

TEST(Registry, ListsInOrderAndReplacesByName) {
  auto make = [](const char* name) {
    auto d = static_cast<Decomposer>(KR_NewObject(sizeof(DecomposerRep), 0));
    *d = {Text(name), 0, &kProcs};
    return d;
  };
  Decomposer a = make("Alpha"), b = make("Beta"), a2 = make("Alpha");
  gD[0] = tavro::W(a), gD[1] = tavro::W(b), gD[2] = tavro::W(a2);
  DecomposerRegistry::Register(R().registry, a);
  DecomposerRegistry::Register(R().registry, b);
  // a2 has the same name as a, so registering it replaces a.
  DecomposerRegistry::Register(R().registry, a2);
  // After the two decomposer packages' own registrations.
  std::vector<std::string> names;
  std::vector<Word> seen;
  for (LIST l = DecomposerRegistry::Decomposers(R().registry); l != nullptr; l = l->rest) {
    seen.push_back(l->first);
    names.push_back(String(reinterpret_cast<Decomposer>(l->first)->name));
  }
  // The two registrations made by the loaded packages come first; the replaced Alpha keeps the
  // first Alpha's place, ahead of Beta.
  EXPECT_EQ(names, (std::vector<std::string>{"PostScript", "Ombrafax", "Alpha", "Beta"}));
  ASSERT_EQ(seen.size(), 4u);
  // The entry in Alpha's place is a2, the decomposer registered last.
  EXPECT_EQ(seen[2], gD[2]);
  EXPECT_EQ(seen[3], gD[1]);
}

}  // namespace
}  // namespace imagertest
