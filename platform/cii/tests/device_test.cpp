// The stand-in CII test device driven directly: its state, the calls it makes back into
// clients, the misuse it refuses, its trace and its picture.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imagingtests/cii.h"
#include "platform/cii/tests/output_dir.h"

namespace {

using ciitest::OutputDir;

// Each test gets a fresh device; the picture and trace exist only after Destroy writes them into
// dir.
class Device : public ::testing::Test {
 protected:
  void SetUp() override { h = CII_TestDevice(); }

  // Empty when dir holds no .trace file or more than one, so a stray second device makes Trace
  // read nothing.
  std::string TracePath() const {
    const auto files = dir.Files(".trace");
    return files.size() == 1 ? dir.Path() + "/" + files[0] : "";
  }
  std::string Trace() const { return ciitest::ReadFile(TracePath()); }
  bool Traced(const std::string& needle) const {
    return Trace().find(needle) != std::string::npos;
  }
  // 0x00RRGGBB of a device pixel of the picture written by Destroy.
  uint32_t Pixel(int x, int y) const {
    const auto files = dir.Files(".png");
    if (files.size() != 1) return 0xDEADBEEF;
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir.Path() + "/" + files[0]).c_str());
    uint32_t v = 0xDEADBEEF;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      const unsigned char* row =
          cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s));
      // Cairo image pixels are native-endian 32-bit words with alpha in the top byte, so copying
      // the word and masking 0xFFFFFF leaves the colour.
      std::memcpy(&v, row + 4 * x, 4);
      v &= 0xFFFFFF;
    }
    cairo_surface_destroy(s);
    return v;
  }

  // Declared before h so it exists before SetUp creates the device.
  OutputDir dir;  // made before the device, which reads CII_TESTDEVICE_DIR
  CII_Handle h = nullptr;
};

// A path generator running any code against the sink.
struct Generator {
  CII_PathGeneratorObjectRep rep;
  std::function<CII_RES(CII_PathSink)> body;
  // rep.data is this so Run can find the body; the Generator must outlive the path call and not be
  // moved while it is in use.
  explicit Generator(std::function<CII_RES(CII_PathSink)> b) : rep{this, Run}, body(std::move(b)) {}
  static CII_RES Run(CII_PathGenerator self, CII_PathSink sink) {
    return static_cast<Generator*>(self->data)->body(sink);
  }
};

// An open box of four corners with no closing segment; the sink results are ignored and errors
// reach the path call through the device.
CII_RES Box(CII_PathSink sink, float x0, float y0, float x1, float y1) {
  CII_VectorRep p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  sink->MoveTo(sink, &p[0]);
  for (int i = 1; i < 4; i++) sink->LineTo(sink, &p[i]);
  return CII_RES_ok;
}

// What a C client may store in an enumeration field.
template <typename E>
void StoreInt(E* field, int v) {
  std::memcpy(field, &v, sizeof v);
}

// A control CheckStroke accepts: stamp set, width 2, no dashes, and zero for the type, end and
// joint fields.
CII_StrokeControlRep Stroke() {
  CII_StrokeControlRep s{};
  s.strokeAdjust = 1;
  s.stamp = CII_STROKE_STAMP;
  s.strokeWidth = 2;
  return s;
}

// --------------------------------------------------------------------------------------
// The object and its life
// --------------------------------------------------------------------------------------

TEST_F(Device, HasEveryProcedureAndATrace) {
  ASSERT_NE(h, nullptr);
  // Treats CII_ObjectRep as 60 pointer slots; the static_assert fails the build if the struct
  // changes size, so no procedure can be left unchecked.
  void* slots[60];
  static_assert(sizeof(CII_ObjectRep) == sizeof slots);
  std::memcpy(slots, h, sizeof slots);
  for (int i = 0; i < 60; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(ciitest::Lines(Trace()).at(0), "CII_TestDevice -> device 612 x 792");
}

TEST_F(Device, RefusesUseAfterDestroyAndASecondDestroy) {
  // Shows the trace format: a failing call opens braces around its error line and closes with its
  // result.
  float gray = 0.5f;
  EXPECT_EQ(h->Destroy(h), CII_RES_ok);
  EXPECT_EQ(h->SetGray(h, &gray), CII_RES_invalidOperationSequence);
  EXPECT_EQ(h->Destroy(h), CII_RES_invalidOperationSequence);
  EXPECT_TRUE(Traced("Destroy -> ok\n"
                     "SetGray(0.5) {\n  error: the device was destroyed\n} -> invalidOperationSequence\n"
                     "Destroy {\n  error: the device was destroyed\n} -> invalidOperationSequence\n"))
      << Trace();
  // The picture is written by the first Destroy even though calls after it fail.
  EXPECT_FALSE(dir.Files(".png").empty());
}

TEST_F(Device, RefusesObjectsItDidNotMakeOrHasDestroyed) {
  CII_Font font = nullptr;
  char name[] = "serif";
  ASSERT_EQ(h->FindFont(h, name, &font), CII_RES_ok);
  ASSERT_NE(font, nullptr);
  // A font object the device never made is refused as illegalArguments, while a real font passed
  // as a colour operator is wrongType.
  CII_FontRep foreign{1};
  EXPECT_EQ(h->DestroyFont(h, &foreign), CII_RES_illegalArguments);
  EXPECT_EQ(h->DestroyFont(h, nullptr), CII_RES_nilFault);
  EXPECT_EQ(h->DestroyColorOperator(h, reinterpret_cast<CII_ColorOperator>(font)),
            CII_RES_wrongType);
  EXPECT_EQ(h->DestroyFont(h, font), CII_RES_ok);
  EXPECT_EQ(h->DestroyFont(h, font), CII_RES_invalidOperationSequence);
  float m[6] = {1, 0, 0, 1, 0, 0};
  CII_Font out = font;
  EXPECT_EQ(h->ModifyFont(h, font, m, &out), CII_RES_invalidOperationSequence);
  // out starts as the font so the test can see it overwritten with NIL.
  EXPECT_EQ(out, nullptr);  // a failed call leaves NIL, not a stale object
  EXPECT_TRUE(Traced("DestroyFont(font#1) {\n  error: font#1 was destroyed\n} -> invalidOperationSequence"));
}

TEST_F(Device, ToleratesNilWhereverAProgramMayPassIt) {
  CII_Font f = nullptr;
  CII_ColorOperator co = nullptr;
  CII_HalftoneProperties hp = nullptr;
  CII_SampleRange range{1, 0};
  Generator empty([](CII_PathSink) { return CII_RES_ok; });
  // Each call passes NIL where a value is required; a call that dereferenced it would crash
  // instead of returning nilFault. MaskStroke passes NIL for the stroke control, which is checked
  // before its generator runs.
  const std::vector<std::pair<const char*, std::function<CII_RES()>>> calls = {
      {"SetMatrix", [&] { return h->SetMatrix(h, nullptr); }},
      {"GetMatrix", [&] { return h->GetMatrix(h, nullptr); }},
      {"SetGray", [&] { return h->SetGray(h, nullptr); }},
      {"SetHSV", [&] { return h->SetHSV(h, nullptr); }},
      {"MaskRectangle", [&] { return h->MaskRectangle(h, nullptr); }},
      {"MaskFill", [&] { return h->MaskFill(h, nullptr, CII_NONZERO_FILL); }},
      {"Clip", [&] { return h->Clip(h, nullptr, CII_NONZERO_FILL); }},
      {"MaskStroke", [&] { return h->MaskStroke(h, &empty.rep, nullptr); }},
      {"FindFont", [&] { return h->FindFont(h, nullptr, &f); }},
      {"ModifyFont", [&] { return h->ModifyFont(h, nullptr, nullptr, &f); }},
      {"MakeFontAtom", [&] { return h->MakeFontAtom(h, f, nullptr, &f); }},
      {"Show", [&] { return h->Show(h, nullptr); }},
      {"DoHardChar", [&] { return h->DoHardChar(h, nullptr); }},
      {"DoHardMetrics", [&] { return h->DoHardMetrics(h, nullptr, nullptr); }},
      {"MakeGrayColorOperator", [&] { return h->MakeGrayColorOperator(h, nullptr, 0, nullptr, &co); }},
      {"MakeRGBColorOperator", [&] { return h->MakeRGBColorOperator(h, &range, 256, nullptr, nullptr, nullptr, &co); }},
      {"BufferedSeparationImage", [&] { return h->BufferedSeparationImage(h, nullptr, 1, 0, 1, co, 0); }},
      {"StreamImage", [&] { return h->StreamImage(h, 1, 1, 8, 1, 8, co, 0, nullptr); }},
      {"MakeHalftoneProperties", [&] { return h->MakeHalftoneProperties(h, 1, nullptr, &hp); }},
      {"SetHalftoneProperties", [&] { return h->SetHalftoneProperties(h, hp); }},
      {"DestroyHalftoneProperties", [&] { return h->DestroyHalftoneProperties(h, hp); }},
      {"RegisterCleanupObject", [&] { return h->RegisterCleanupObject(h, nullptr); }},
      {"UnRegisterCleanupObject", [&] { return h->UnRegisterCleanupObject(h, nullptr); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), CII_RES_nilFault) << name;
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(co, nullptr);
  // A NIL raster among the separations (a test raster the collector could not make).
  ASSERT_EQ(h->MakeGrayColorOperator(h, &range, 0, nullptr, &co), CII_RES_ok);
  CII_RasterRep* none[1] = {nullptr};
  EXPECT_EQ(h->BufferedSeparationImage(h, none, 1, 0, 1, co, 0), CII_RES_nilFault);
  EXPECT_EQ(h->BufferedInterleavedImage(h, nullptr, 1, 0, 1, co, 0), CII_RES_nilFault);
  EXPECT_EQ(h->DestroyColorOperator(h, co), CII_RES_ok);
  EXPECT_EQ(h->Destroy(h), CII_RES_ok);
}

TEST_F(Device, ReportsObjectsNeverDestroyed) {
  CII_Font f = nullptr;
  CII_ColorOperator co = nullptr;
  char name[] = "x";
  CII_SampleRange range{1, 0};
  h->FindFont(h, name, &f);
  h->MakeGrayColorOperator(h, &range, 0, nullptr, &co);
  // The colour operator is destroyed and the font is not, so only font#1 is listed as a leak;
  // Destroy still returns ok.
  h->DestroyColorOperator(h, co);
  h->Destroy(h);
  EXPECT_TRUE(Traced("Destroy {\n  leak: font#1\n} -> ok\n")) << Trace();
}

TEST_F(Device, ProceduresItDoesNotProvideSayNotImplemented) {
  // color is set to its own address as a non-NIL marker, so the test can see the call reset it.
  CII_Color color = reinterpret_cast<CII_Color>(&color);
  EXPECT_EQ(h->GetColor(h, &color), CII_RES_notImplemented);
  EXPECT_EQ(color, nullptr);
  EXPECT_EQ(h->Sync(h), CII_RES_notImplemented);
  EXPECT_TRUE(Traced("Sync {\n  error: not provided by the test device\n} -> notImplemented"));
}

TEST_F(Device, WorksWithoutItsOutputFilesAndSaysSo) {
  // The directory does not exist, so drawing still succeeds and only the output at Destroy fails,
  // as ioError.
  setenv("CII_TESTDEVICE_DIR", "/nonexistent/cii", 1);
  CII_Handle other = CII_TestDevice();
  ASSERT_NE(other, nullptr);
  float gray = 0;
  EXPECT_EQ(other->SetGray(other, &gray), CII_RES_ok);
  EXPECT_EQ(other->Destroy(other), CII_RES_ioError);
}

TEST_F(Device, NamesEachDeviceOfAProgramApart) {
  CII_Handle second = CII_TestDevice();
  second->Destroy(second);
  h->Destroy(h);
  const auto traces = dir.Files(".trace");
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_NE(traces[0], traces[1]);
  // Two devices in one program write two traces and two pictures with different names.
  EXPECT_EQ(dir.Files(".png").size(), 2u);
}

// --------------------------------------------------------------------------------------
// Paths
// --------------------------------------------------------------------------------------

TEST_F(Device, FillsWhatTheGeneratorDrawsAndTracesIt) {
  float black = 0;
  h->SetGray(h, &black);
  Generator box([](CII_PathSink s) { return Box(s, 10, 10, 30, 30); });
  EXPECT_EQ(h->MaskFill(h, &box.rep, CII_NONZERO_FILL), CII_RES_ok);
  // The generator's sink calls appear nested inside GeneratePath, which is nested inside MaskFill.
  EXPECT_TRUE(Traced("MaskFill(path, nonzero) {\n  GeneratePath {\n    MoveTo (10, 10) -> ok\n"
                     "    LineTo (30, 10) -> ok\n"));
  h->Destroy(h);
  EXPECT_EQ(Pixel(20, 20), 0x000000u);
  EXPECT_EQ(Pixel(40, 40), 0xFFFFFFu);
}

TEST_F(Device, ClipsLaterDrawing) {
  float black = 0;
  h->SetGray(h, &black);
  Generator clip([](CII_PathSink s) { return Box(s, 0, 0, 50, 50); });
  EXPECT_EQ(h->Clip(h, &clip.rep, CII_NONZERO_FILL), CII_RES_ok);
  CII_RectangleRep r{0, 0, 100, 100};
  h->MaskRectangle(h, &r);
  h->Destroy(h);
  // The 100 by 100 rectangle is painted only where it lies within the 50 by 50 clip.
  EXPECT_EQ(Pixel(25, 25), 0x000000u);
  EXPECT_EQ(Pixel(75, 75), 0xFFFFFFu);
}

TEST_F(Device, RefusesBadPaths) {
  CII_VectorRep p{1, 1}, nan{NAN, 0};
  CII_PathSink kept = nullptr;
  // In each case the generator returns the sink's result, which is what MaskFill returns. For a
  // path inside a path, the inner MaskFill is refused because a path is already being generated,
  // and that result becomes the outer generator's failure.
  const std::vector<std::tuple<const char*, std::function<CII_RES(CII_PathSink)>, CII_RES>> cases = {
      {"segment before MoveTo", [&](CII_PathSink s) { return s->LineTo(s, &p); }, CII_RES_invalidOperationSequence},
      {"NaN point", [&](CII_PathSink s) { return s->MoveTo(s, &nan); }, CII_RES_illegalArguments},
      {"NIL point", [&](CII_PathSink s) { return s->MoveTo(s, nullptr); }, CII_RES_nilFault},
      {"generator fails", [&](CII_PathSink) { return CII_RES_ioError; }, CII_RES_ioError},
      {"path inside a path", [&](CII_PathSink s) {
         // Keeps the sink past its path call to try it again below.
         kept = s;
         Generator inner([](CII_PathSink) { return CII_RES_ok; });
         return h->MaskFill(h, &inner.rep, CII_NONZERO_FILL);
       }, CII_RES_invalidOperationSequence},
  };
  for (const auto& [what, body, expected] : cases) {
    Generator g(body);
    EXPECT_EQ(h->MaskFill(h, &g.rep, CII_NONZERO_FILL), expected) << what;
  }
  // A sink kept past its path call refuses to be used.
  ASSERT_NE(kept, nullptr);
  // The outer call has ended, so the sink refuses this call even though it belongs to a live
  // device.
  EXPECT_EQ(kept->MoveTo(kept, &p), CII_RES_invalidOperationSequence);
}

TEST_F(Device, RefusesBadStrokeControls) {
  Generator box([](CII_PathSink s) { return Box(s, 0, 0, 10, 10); });
  float zero[2] = {0, 0}, nan[1] = {NAN};
  // Each case breaks one field of a valid control; NIL dashes keeps the dash array of Stroke(),
  // which is NIL.
  const std::vector<std::tuple<const char*, std::function<void(CII_StrokeControlRep&)>, CII_RES>> cases = {
      {"no stamp", [](CII_StrokeControlRep& s) { s.stamp = 0; }, CII_RES_illegalArguments},
      {"negative width", [](CII_StrokeControlRep& s) { s.strokeWidth = -1; }, CII_RES_illegalArguments},
      {"unknown joint", [](CII_StrokeControlRep& s) { StoreInt(&s.joint, 9); }, CII_RES_illegalArguments},
      {"dashes of no length", [&](CII_StrokeControlRep& s) { s.dashCount = 2, s.dashArray = zero; }, CII_RES_illegalArguments},
      {"NaN dash", [&](CII_StrokeControlRep& s) { s.dashCount = 1, s.dashArray = nan; }, CII_RES_illegalArguments},
      {"NIL dashes", [](CII_StrokeControlRep& s) { s.dashCount = 3; }, CII_RES_nilFault},
  };
  // Each case starts from a fresh valid control, so only one field differs at a time.
  for (const auto& [what, change, expected] : cases) {
    CII_StrokeControlRep s = Stroke();
    change(s);
    EXPECT_EQ(h->MaskStroke(h, &box.rep, &s), expected) << what;
  }
  CII_StrokeControlRep s = Stroke();
  // The unchanged control must pass, showing the failures above come from the changes alone.
  EXPECT_EQ(h->MaskStroke(h, &box.rep, &s), CII_RES_ok);
}

TEST_F(Device, DrawsTheTrapezoidInsideItsBox) {
  float black = 0;
  h->SetGray(h, &black);
  // Scan lines 100..200; the edges start at f 100 and 300 and close in by 1 and 0.5.
  EXPECT_EQ(h->MaskDeviceTrapezoid(h, 100, 150, 200, 400, 100 << 16, 1 << 16, 300 << 16, -(1 << 15)),
            CII_RES_ok);
  // sMin 10 above sMax 5 is refused before anything is drawn.
  EXPECT_EQ(h->MaskDeviceTrapezoid(h, 10, 0, 5, 0, 0, 0, 0, 0), CII_RES_illegalArguments);
  h->Destroy(h);
  EXPECT_EQ(Pixel(160, 110), 0x000000u);
  EXPECT_EQ(Pixel(140, 110), 0xFFFFFFu);  // left of the box
  EXPECT_EQ(Pixel(240, 190), 0x000000u);
  EXPECT_EQ(Pixel(260, 190), 0xFFFFFFu);  // right of the closing edge
}

// --------------------------------------------------------------------------------------
// Show
// --------------------------------------------------------------------------------------

class ShowTest : public Device {
 protected:
  // Makes a font atom at scale 10 and shows 'a', ' ', 'a' from start 0 to end 3; each test changes
  // only what it needs.
  void SetUp() override {
    Device::SetUp();
    char name[] = "serif-bold";
    float scale[6] = {10, 0, 0, 10, 0, 0};
    h->FindFont(h, name, &font);
    h->MakeFontAtom(h, font, scale, &atom);
    args.fontAtom = atom;
    args.easyMetrics = CII_ALL_EASY_METRICS;
    args.characters = chars;
    args.end = 3;
  }
  // Static because the callbacks are captureless lambdas converted to function pointers, which
  // cannot capture a counter.
  static int hardChars, hardMetrics;
  CII_Font font = nullptr, atom = nullptr;
  CII_CharCode chars[3] = {'a', ' ', 'a'};
  CII_ShowArgs args{};
};
int ShowTest::hardChars = 0;
int ShowTest::hardMetrics = 0;

TEST_F(ShowTest, AdvancesByTheWidthAndMakesEachCharacterOnce) {
  hardChars = 0;
  // Forwards to DoHardChar so the character is still shown while the test counts the calls.
  args.hardChar = [](CII_Handle d, CII_ShowArgs* a) {
    hardChars++;
    return d->DoHardChar(d, a);
  };
  EXPECT_EQ(h->Show(h, &args), CII_RES_ok);
  EXPECT_EQ(hardChars, 2);  // 'a' and ' ' are new; the second 'a' is made already
  EXPECT_EQ(args.start, 3);
  EXPECT_FLOAT_EQ(args.cp.x, 18);  // three widths of 0.6 x 10
  EXPECT_FLOAT_EQ(args.cp.y, 0);
}

// With ordinary metrics the space goes to hardMetrics; the callback moves only cp.y, so cp.x gets
// just the two widths of 'a', 6 + 6 = 12.
TEST_F(ShowTest, OrdinaryMetricsHandTheSpaceToHardMetrics) {
  hardMetrics = 0;
  args.noImage = 1;
  args.easyMetrics = CII_ORDINARY_EASY_METRICS;
  args.hardChar = [](CII_Handle, CII_ShowArgs*) { return CII_RES_bug; };  // never asked
  args.hardMetrics = [](CII_Handle, CII_ShowArgs* a, CII_MaskInfo* info) {
    hardMetrics++;
    EXPECT_EQ(info->charCode, CII_CharCode(' '));
    // deltaX is 6 in 16.16 fixed point, the space's width at scale 10.
    EXPECT_EQ(info->deltaX, 6 << 16);
    a->cp.y += 100;
    return CII_RES_ok;
  };
  EXPECT_EQ(h->Show(h, &args), CII_RES_ok);
  EXPECT_EQ(hardMetrics, 1);
  EXPECT_FLOAT_EQ(args.cp.x, 12);
  EXPECT_FLOAT_EQ(args.cp.y, 100);
}

TEST_F(ShowTest, DoHardCharShowsOneCharacterAndNeverCallsHardChar) {
  hardChars = 0;
  args.hardChar = [](CII_Handle, CII_ShowArgs*) {
    hardChars++;
    return CII_RES_ok;
  };
  // DoHardChar shows exactly one character: start goes from 0 to 1 and cp.x moves by one width.
  EXPECT_EQ(h->DoHardChar(h, &args), CII_RES_ok);
  EXPECT_EQ(hardChars, 0);
  EXPECT_EQ(args.start, 1);
  EXPECT_FLOAT_EQ(args.cp.x, 6);
}

TEST_F(ShowTest, RefusesAHardCharThatDoesNotMoveOn) {
  // Returns ok without advancing start, so Show would loop forever; the device refuses and leaves
  // start at 0.
  args.hardChar = [](CII_Handle, CII_ShowArgs*) { return CII_RES_ok; };
  EXPECT_EQ(h->Show(h, &args), CII_RES_invalidOperationSequence);
  EXPECT_EQ(args.start, 0);
}

TEST_F(ShowTest, EndlessRecursionThroughCallbacksIsStopped) {
  // A hardChar that shows the same text again would never end.
  args.hardChar = [](CII_Handle d, CII_ShowArgs* a) { return d->Show(d, a); };
  // The nesting depth is limited, so the chain of Show and hardChar ends with stackOverflow
  // instead of exhausting the stack.
  EXPECT_EQ(h->Show(h, &args), CII_RES_stackOverflow);
  EXPECT_TRUE(Traced("error: calls nested too deeply"));
}

TEST_F(ShowTest, RefusesBadArguments) {
  // start above end is refused as bounds before the font is looked at.
  args.start = 2, args.end = 1;
  EXPECT_EQ(h->Show(h, &args), CII_RES_bounds);
  args.start = 0, args.end = 3;
  args.fontAtom = font;  // a font that is not an atom
  EXPECT_EQ(h->Show(h, &args), CII_RES_wrongType);
  args.fontAtom = atom;
  // The atom is destroyed, so Show refuses it as a destroyed object.
  h->DestroyFont(h, atom);
  EXPECT_EQ(h->Show(h, &args), CII_RES_invalidOperationSequence);
}

TEST_F(ShowTest, WithoutHardMetricsTheDeviceMovesByTheWidth) {
  // hardMetrics stays NIL from the zero-initialised args, so the device calls DoHardMetrics itself
  // for the space, as the trace shows.
  args.easyMetrics = CII_NONE_EASY_METRICS;
  args.noImage = 1;
  EXPECT_EQ(h->Show(h, &args), CII_RES_ok);
  EXPECT_FLOAT_EQ(args.cp.x, 18);
  EXPECT_TRUE(Traced("  hardMetrics(' ', delta (6, 0)) {\n    DoHardMetrics(' ', delta (6, 0)) -> ok cp (12, 0)\n"));
}

// --------------------------------------------------------------------------------------
// Clean-up objects
// --------------------------------------------------------------------------------------

struct Cleaner {
  CII_CleanupObjectRep rep;
  std::function<CII_RES(CII_Handle)> body;
  // Same pattern as Generator: rep.data is this, so a Cleaner must stay where it was built until
  // the device is destroyed.
  explicit Cleaner(std::function<CII_RES(CII_Handle)> b) : rep{this, Run}, body(std::move(b)) {}
  static CII_RES Run(CII_CleanupObject self, CII_Handle h) {
    return static_cast<Cleaner*>(self->data)->body(h);
  }
};

TEST_F(Device, CallsTheRegistrationsLeftAtDestroyMostRecentFirst) {
  std::string calls;
  Cleaner a([&](CII_Handle) { calls += "a"; return CII_RES_ioError; });
  Cleaner b([&](CII_Handle d) {
    calls += "b";
    // During clean-up the device refuses new registrations and a nested Destroy, but ordinary
    // calls still work.
    EXPECT_EQ(d->RegisterCleanupObject(d, &b.rep), CII_RES_invalidOperationSequence);
    EXPECT_EQ(d->Destroy(d), CII_RES_invalidOperationSequence);
    float gray = 0;
    return d->SetGray(d, &gray);  // the device still works for its clean-up
  });
  Cleaner never([&](CII_Handle) { calls += "n"; return CII_RES_ok; });
  ASSERT_EQ(h->RegisterCleanupObject(h, &a.rep), CII_RES_ok);
  ASSERT_EQ(h->RegisterCleanupObject(h, &b.rep), CII_RES_ok);
  // a is registered three times in all; after one unregistration two of its registrations remain,
  // and the expected "aba" requires that one of the later two was taken.
  ASSERT_EQ(h->RegisterCleanupObject(h, &a.rep), CII_RES_ok);
  ASSERT_EQ(h->RegisterCleanupObject(h, &a.rep), CII_RES_ok);
  ASSERT_EQ(h->UnRegisterCleanupObject(h, &a.rep), CII_RES_ok);
  // never was not registered, so unregistering it is refused.
  EXPECT_EQ(h->UnRegisterCleanupObject(h, &never.rep), CII_RES_illegalArguments);
  EXPECT_EQ(h->Destroy(h), CII_RES_ok);  // a clean-up's failure does not stop the others
  EXPECT_EQ(calls, "aba");
  EXPECT_TRUE(Traced("  Cleanup(cleanup#1) -> ioError\n  Cleanup(cleanup#2) {\n"));
}

// --------------------------------------------------------------------------------------
// Colour operators, images and screens
// --------------------------------------------------------------------------------------

struct Source {
  CII_ImageSourceObjectRep rep;
  std::vector<unsigned char> bytes;
  // at is the next byte to deliver, asked sums every count requested, and most caps each delivery.
  size_t at = 0, asked = 0, most = SIZE_MAX;
  CII_RES result = CII_RES_ok;
  bool claimMore = false;
  explicit Source(std::vector<unsigned char> b) : rep{this, Read, nullptr}, bytes(std::move(b)) {}
  static CII_RES Read(CII_ImageSource self, char* buffer, size_t count, size_t* delivered) {
    Source* s = static_cast<Source*>(self->data);
    s->asked += count;
    // Fails the test if the device ever requests bytes past the end of the image.
    EXPECT_LE(s->at + count, s->bytes.size()) << "asked for more than the image holds";
    const size_t n = std::min({count, s->most, s->bytes.size() - s->at});
    std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    *delivered = s->claimMore ? count + 1 : n;
    return s->result;
  }
};

class Images : public Device {
 protected:
  CII_ColorOperator Gray(int count = 0, float* table = nullptr) {
    CII_SampleRange range{255, 0};
    CII_ColorOperator co = nullptr;
    EXPECT_EQ(h->MakeGrayColorOperator(h, &range, count, table, &co), CII_RES_ok);
    return co;
  }
};

TEST_F(Images, StreamsExactlyTheImageEvenFromAShortSource) {
  // 100 lines of 30 4-bit samples, padded to 32 bits: 16 bytes a line.
  std::vector<unsigned char> bytes(1600);
  // A byte pattern that changes with position, so the CRC in the trace also checks the order of
  // the bytes.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(i * 7);
  Source src(bytes);
  src.most = 1000;
  CII_ColorOperator co = Gray();
  EXPECT_EQ(h->StreamImage(h, 100, 30, 4, 1, 32, co, 0, &src.rep), CII_RES_ok);
  // The first read delivers only 1000 of 1600, so the device asks again for the remaining 600,
  // giving 2200 requested in all.
  EXPECT_EQ(src.asked, 1600u + (1600u - 1000u));  // asked 1600, got 1000, asked the rest
  EXPECT_EQ(src.at, 1600u);
  EXPECT_TRUE(Traced("} -> ok 1600 bytes, crc " + ciitest::Hex32(ciitest::Crc32(bytes.data(), bytes.size()))));
}

TEST_F(Images, RefusesSourcesThatMisbehave) {
  CII_ColorOperator co = Gray();
  Source failing(std::vector<unsigned char>(64));
  failing.result = CII_RES_eof;
  EXPECT_EQ(h->StreamImage(h, 8, 8, 8, 1, 8, co, 0, &failing.rep), CII_RES_eof);
  Source boasting(std::vector<unsigned char>(64));
  boasting.claimMore = true;
  EXPECT_EQ(h->StreamImage(h, 8, 8, 8, 1, 8, co, 0, &boasting.rep), CII_RES_ioError);
  Source empty(std::vector<unsigned char>(64));
  empty.most = 0;  // holds enough but delivers nothing
  EXPECT_EQ(h->StreamImage(h, 8, 8, 8, 1, 8, co, 0, &empty.rep), CII_RES_eof);
  Source fine(std::vector<unsigned char>(64));
  // The checks here and on the next two calls come before any read, so fine.asked stays 0.
  EXPECT_EQ(h->StreamImage(h, 8, 8, 8, 3, 8, co, 0, &fine.rep), CII_RES_wrongSize);  // gray takes 1
  EXPECT_EQ(h->StreamImage(h, 8, 8, 3, 1, 8, co, 0, &fine.rep), CII_RES_illegalArguments);
  EXPECT_EQ(h->StreamImage(h, 8, 8, 8, 1, 12, co, 0, &fine.rep), CII_RES_illegalArguments);
  EXPECT_EQ(fine.asked, 0u);
}

TEST_F(Images, CopiesTheTransferTableWhenTheOperatorIsMade) {
  float table[256];
  // An all-zero table turns every sample black.
  for (float& v : table) v = 0;  // everything black
  CII_ColorOperator co = Gray(256, table);
  // The image still comes out black, so the table was copied when the operator was made.
  for (float& v : table) v = 255;  // changed after the operator was made
  Source src(std::vector<unsigned char>(16 * 16, 200));
  EXPECT_EQ(h->StreamImage(h, 16, 16, 8, 1, 8, co, 0, &src.rep), CII_RES_ok);
  h->DestroyColorOperator(h, co);
  h->Destroy(h);
  EXPECT_EQ(Pixel(8, 8), 0x000000u);
}

TEST_F(Images, ReadsRasterSamplesMostSignificantBitFirst) {
  // Two-bit samples starting 6 bits into the words, 3 lines of 5 samples, 16 bits a line.
  alignas(4) unsigned char bits[8] = {0x03, 0x1B, 0xC6, 0x5A, 0xF0, 0x0F, 0x00, 0x00};
  CII_RasterRep r{10, 20, 13, 25, 2, 16, reinterpret_cast<uint32_t*>(bits), 6, nullptr};
  std::vector<unsigned char> expected;  // the samples, read bit by bit here
  for (int line = 0; line < 3; line++)
    for (int f = 0; f < 5; f++) {
      const size_t bit = 6 + size_t(line) * 16 + size_t(f) * 2;
      int v = 0;
      for (size_t b = bit; b < bit + 2; b++) v = v << 1 | ((bits[b / 8] >> (7 - b % 8)) & 1);
      expected.push_back(static_cast<unsigned char>(v));
    }
  CII_ColorOperator co = Gray();
  CII_RasterRep* rs[1] = {&r};
  EXPECT_EQ(h->BufferedSeparationImage(h, rs, 1, 0, 100, co, 0), CII_RES_ok);
  EXPECT_TRUE(Traced("-> ok 3 lines, 15 samples, crc " +
                     ciitest::Hex32(ciitest::Crc32(expected.data(), expected.size()))))
      << Trace();
  // 8 bits a line cannot hold 5 two-bit samples, which need 10.
  r.bitsPerLine = 8;  // shorter than 5 two-bit samples
  EXPECT_EQ(h->BufferedSeparationImage(h, rs, 1, 0, 100, co, 0), CII_RES_wrongSize);
  r.bitsPerLine = 16;
  EXPECT_EQ(h->BufferedSeparationImage(h, rs, 1, 50, 40, co, 0), CII_RES_illegalArguments);
  EXPECT_EQ(h->BufferedInterleavedImage(h, &r, 3, 0, 100, co, 0), CII_RES_wrongSize);
}

TEST_F(Images, SeparationsMustShareTheirBox) {
  alignas(4) unsigned char bits[64] = {};
  CII_RasterRep a{0, 0, 4, 8, 1, 32, reinterpret_cast<uint32_t*>(bits), 0, nullptr};
  CII_RasterRep b = a;
  // b differs from a only in sMaxBox, so three separations disagree on their box (wrongShape)
  // while two are too few for RGB (wrongSize).
  b.sMaxBox = 3;
  CII_RasterRep* rs[3] = {&a, &b, &a};
  CII_SampleRange range{1, 0};
  CII_ColorOperator rgb = nullptr;
  ASSERT_EQ(h->MakeRGBColorOperator(h, &range, 0, nullptr, nullptr, nullptr, &rgb), CII_RES_ok);
  EXPECT_EQ(h->BufferedSeparationImage(h, rs, 3, 0, 4, rgb, 0), CII_RES_wrongShape);
  EXPECT_EQ(h->BufferedSeparationImage(h, rs, 2, 0, 4, rgb, 0), CII_RES_wrongSize);
  rs[1] = &a;
  EXPECT_EQ(h->BufferedSeparationImage(h, rs, 3, 0, 4, rgb, 0), CII_RES_ok);
}

// A screen of one 8-bit threshold at black toner with samples up to 255.
CII_HalftonePropertiesForSeparation OneByOne(unsigned char* threshold) {
  CII_HalftonePropertiesForSeparation s{};
  s.toner = CII_TONER_BLACK;
  s.maxSample = 255;
  s.thresholds = CII_RasterRep{0, 0, 1, 1, 8, 8, reinterpret_cast<uint32_t*>(threshold), 0, nullptr};
  return s;
}

TEST_F(Images, CopiesScreensAndDrawsGrayThroughThem) {
  alignas(4) unsigned char threshold[4] = {0x80, 0, 0, 0};
  CII_HalftonePropertiesForSeparation sep = OneByOne(threshold);
  CII_HalftoneProperties hp = nullptr;
  ASSERT_EQ(h->MakeHalftoneProperties(h, 1, &sep, &hp), CII_RES_ok);
  // Changing the byte after the properties are made must not change them; the trace shows the
  // copied threshold.
  threshold[0] = 0xFF;  // changed after the properties were made
  EXPECT_EQ(h->SetHalftoneProperties(h, hp), CII_RES_ok);
  // The properties are destroyed after being set, yet the rectangles below are still screened.
  EXPECT_EQ(h->DestroyHalftoneProperties(h, hp), CII_RES_ok);
  float dark = 0.25f, light = 0.75f;  // darkness 191 and 64 against the threshold 128
  CII_RectangleRep left{0, 0, 50, 50}, right{50, 0, 50, 50};
  h->SetGray(h, &dark);
  h->MaskRectangle(h, &left);
  h->SetGray(h, &light);
  h->MaskRectangle(h, &right);
  h->Destroy(h);
  EXPECT_TRUE(Traced("-> ok halftone#1 thresholds [80]"));
  EXPECT_EQ(Pixel(10, 10), 0x000000u);
  EXPECT_EQ(Pixel(60, 10), 0xFFFFFFu);
}

TEST_F(Images, GivesTheSameCurrentPropertiesUntilTheyChange) {
  CII_HalftoneProperties a = nullptr, b = nullptr, c = nullptr, d = nullptr;
  ASSERT_EQ(h->GetHalftoneProperties(h, &a), CII_RES_ok);
  ASSERT_EQ(h->GetHalftoneProperties(h, &b), CII_RES_ok);
  EXPECT_EQ(a, b);
  // Setting the current properties makes Get return a new handle, as does destroying the one
  // returned.
  ASSERT_EQ(h->SetHalftoneProperties(h, a), CII_RES_ok);
  ASSERT_EQ(h->GetHalftoneProperties(h, &c), CII_RES_ok);
  EXPECT_NE(c, a);
  ASSERT_EQ(h->DestroyHalftoneProperties(h, c), CII_RES_ok);
  ASSERT_EQ(h->GetHalftoneProperties(h, &d), CII_RES_ok);
  EXPECT_NE(d, c);
  EXPECT_EQ(h->DestroyHalftoneProperties(h, a), CII_RES_ok);
  // a and b are one handle, so destroying it a second time is refused.
  EXPECT_EQ(h->DestroyHalftoneProperties(h, b), CII_RES_invalidOperationSequence);  // a is b
  EXPECT_EQ(h->DestroyHalftoneProperties(h, d), CII_RES_ok);
}

TEST_F(Images, RefusesBadScreens) {
  alignas(4) unsigned char threshold[4] = {1, 2, 3, 4};
  CII_HalftoneProperties hp = nullptr;
  // Each case breaks one field of a valid screen, and a failed call must leave hp NIL.
  const std::vector<std::tuple<const char*, std::function<void(CII_HalftonePropertiesForSeparation&)>, CII_RES>> cases = {
      {"unknown toner", [](auto& s) { StoreInt(&s.toner, 12); }, CII_RES_invalidToner},
      {"no maximum", [](auto& s) { s.maxSample = 0; }, CII_RES_illegalArguments},
      {"empty", [](auto& s) { s.thresholds.fMaxBox = 0; }, CII_RES_wrongSize},
      {"no samples", [](auto& s) { s.thresholds.basePointer = nullptr; }, CII_RES_nilFault},
      {"17 bits a sample", [](auto& s) { s.thresholds.bitsPerSample = 17; }, CII_RES_illegalArguments},
  };
  for (const auto& [what, change, expected] : cases) {
    CII_HalftonePropertiesForSeparation s = OneByOne(threshold);
    change(s);
    EXPECT_EQ(h->MakeHalftoneProperties(h, 1, &s, &hp), expected) << what;
    EXPECT_EQ(hp, nullptr) << what;
  }
  CII_HalftonePropertiesForSeparation s = OneByOne(threshold);
  // A separation count of 0 is refused even with a valid separation.
  EXPECT_EQ(h->MakeHalftoneProperties(h, 0, &s, &hp), CII_RES_illegalArguments);
}

}  // namespace
