// ImagerImpl: contexts. A highlight context paints a 2-bit sample map; a master page
// (imager_impl_ombrafax.cpp) records pixel arrays as layers. Both keep a client-to-device
// map, a colour and, for highlight contexts, a clip box of device pixels.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imager/core/colour.h"
#include "platform/imager/core/packbits.h"
#include "platform/imager/imager_impl.h"
#include "platform/imager/interfaces/Imager.h"
#include "platform/imager/interfaces/ImagerBackdoor.h"
#include "platform/imager/interfaces/ImagerHighlightContext.h"
#include "platform/imager/interfaces/ImagerHighlightContextBackdoor.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace imagerimpl {

using imager::Box;
using imager::Paint;
using imager::Raster;

namespace {

// Device pixels per side a context may have.
constexpr int64_t kMaxSide = int64_t(1) << 20;
// This is the tolerance under which AxisAligned treats a map entry as zero.
constexpr double kEpsilon = 1e-9;

// A NIL word, or a REF of any other type, raises Imager.Error with code wrongType.
ContextRep* ContextOf(Word context) {
  return Narrow<ContextRep>(context, F.contextType, "context");
}
// A master page is rejected with code unimplemented, so the procedures that paint or clip only
// ever work on highlight contexts.
ContextRep* HighlightOf(Word context) {
  ContextRep* c = ContextOf(context);
  if (c->kind != kHighlightContext)
    RaiseError(Imager::kUnimplemented, "only highlight contexts do this");
  return c;
}

// The six REALs are read as x' = a·x + b·y + c and y' = d·x + e·y + f. A NaN or infinite entry is
// rejected here, so a context's map never holds a non-finite entry set through ConcatT.
Affine AffineOf(ImagerTransformation t) {
  if (t == nullptr) RaiseError(Imager::kWrongType, "NIL transformation");
  Affine m{Real(t->a), Real(t->b), Real(t->c), Real(t->d), Real(t->e), Real(t->f)};
  if (!m.Finite()) RaiseError(Imager::kInvalidTransformation, "transformation not finite");
  return m;
}

// This is the reverse of AffineOf: each double is narrowed to a REAL word in a fresh collected
// record.
ImagerTransformation NewTransformation(const Affine& m) {
  auto t = New<ImagerTransformationRep>(F.transformationType);
  *t = {RealWord(m.a), RealWord(m.b), RealWord(m.c), RealWord(m.d), RealWord(m.e), RealWord(m.f)};
  return t;
}

// Whether the map keeps rectangles axis-aligned.
bool AxisAligned(const Affine& m) {
  // Either x depends only on x and y only on y (b and d are about zero), or the axes are swapped
  // (a and e are about zero). In both cases an upright rectangle maps to an upright rectangle.
  return (std::fabs(m.b) < kEpsilon && std::fabs(m.d) < kEpsilon) ||
         (std::fabs(m.a) < kEpsilon && std::fabs(m.e) < kEpsilon);
}

struct RealRect {
  double x, y, w, h;
};
// A negative size is folded into the origin. For example, x 10 with w -4 becomes x 6 with w 4, so
// callers can take w and h as never negative.
RealRect RectOf(const Imager::Rectangle* r) {
  if (r == nullptr) RaiseError(Imager::kBounds, "NIL rectangle");
  RealRect q{Real(r->x), Real(r->y), Real(r->w), Real(r->h)};
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.w) || !std::isfinite(q.h))
    RaiseError(Imager::kBounds, "rectangle not finite");
  if (q.w < 0) q.x += q.w, q.w = -q.w;
  if (q.h < 0) q.y += q.h, q.h = -q.h;
  return q;
}

// The device pixels whose centres lie in the rectangle, under an axis-aligned map.
Box DeviceBox(const Affine& ctm, const RealRect& r) {
  double xs[2], ys[2];
  ctm.Apply(r.x, r.y, &xs[0], &ys[0]);
  ctm.Apply(r.x + r.w, r.y + r.h, &xs[1], &ys[1]);
  Box b;
  imager::CentreRange(std::min(xs[0], xs[1]), std::max(xs[0], xs[1]), &b.s0, &b.s1);
  imager::CentreRange(std::min(ys[0], ys[1]), std::max(ys[0], ys[1]), &b.f0, &b.f1);
  return b;
}

// The raster is cut to the context's size and not to the map's. SetSampleMap lets the map be
// larger, and marks must not reach the extra lines or pixels.
Raster PageOf(ContextRep* c) {
  if (c->map == nullptr) RaiseError(Imager::kNoSampleMap, "the context has no sample map");
  Raster r = RasterOf(c->map);
  r.lines = c->sizeS, r.pixels = c->sizeF;
  return r;
}

// A toner colour yields the fixed black or highlight code with the flag true, and the header
// describes toner as added to what is there. An opaque RGB colour uses the lookup table when one
// is set, otherwise the nearest code given the context's highlight colour.
Paint PaintOf(ContextRep* c) {
  const ColorRep* col = c->state.color;
  if (col->toner != kOpaque) return {uint8_t(col->toner == 0 ? imager::kBlack : imager::kHighlight), true};
  imager::RGB rgb{Real(col->r), Real(col->g), Real(col->b)};
  if (c->table != nullptr)
    return {imager::TableCode(reinterpret_cast<const uint8_t*>(c->table->table), rgb), false};
  const ColorRep* h = c->highlight;
  return {imager::NearestCode(rgb, {Real(h->r), Real(h->g), Real(h->b)}), false};
}

// One set sample covering the unit square, for marks that are not axis-aligned.
uint8_t kOneSample = 0x80;

// Imager ----------------------------------------------------------------------------------

void SetPriorityImportant(Word context, bool important) { ContextOf(context)->important = important; }

// An existing key has its value replaced; a new key is pushed onto the front of the list. Each key
// therefore appears at most once.
void PutProp(Word context, Word key, Word value) {
  ContextRep* c = ContextOf(context);
  for (PropCell* p = c->props; p != nullptr; p = p->next)
    if (p->key == key) {
      p->value = value;
      return;
    }
  auto p = New<PropCell>(F.propType);
  *p = {key, value, c->props};
  c->props = p;
}

// An absent key yields 0.
Word GetProp(Word context, Word key) {
  for (PropCell* p = ContextOf(context)->props; p != nullptr; p = p->next)
    if (p->key == key) return p->value;
  return 0;
}

// Only State, meaning the map, colour and clip, is saved. Properties and the priority flag changed
// inside the action stay changed. State is restored both when the action fails, through Guarded's
// second procedure, and when it returns.
void DoSave(Word context, const ProcDescriptor* action) {
  ContextRep* c = ContextOf(context);
  const State saved = c->state;
  tavro::Guarded([&] { tavro::CallAs<void(Word)>(action, context); },
                 [&] { c->state = saved; });
  c->state = saved;
}

// Compose(ctm, m) applies m to client coordinates before the existing map, so each ConcatT works
// in the current client space.
void ConcatT(Word context, ImagerTransformation m) {
  ContextRep* c = ContextOf(context);
  c->state.ctm = imager::Compose(c->state.ctm, AffineOf(m));
}

void SetColor(Word context, Word color) {
  ContextOf(context)->state.color = Narrow<ColorRep>(color, F.colorType, "colour");
}

// Gray counts ink: 0 gives white, 1 gives black, 0.25 gives components of 0.75, and NaN gives
// white.
void SetGray(Word context, float gray) {
  ContextRep* c = ContextOf(context);
  float v = std::isnan(gray) ? 1.0f : 1.0f - std::clamp(gray, 0.0f, 1.0f);
  c->state.color = NewColor(kOpaque, v, v, v);
}

// Toner 1 copies the RGB of the highlight colour on a highlight context, or of the current colour
// on a master page. If that current colour is a toner-0 colour, its components are all 0.
void SetToner(Word context, int32_t toner) {
  ContextRep* c = ContextOf(context);
  if (toner != 0 && toner != 1) RaiseError(Imager::kUnimplemented, "toners 0 and 1 only");
  if (toner == 0) {
    c->state.color = NewColor(0, 0, 0, 0);
  } else {
    // A highlight context knows its highlight colour; a master page takes the last colour.
    const ColorRep* h = c->kind == kHighlightContext ? c->highlight : c->state.color;
    c->state.color = NewColor(1, Real(h->r), Real(h->g), Real(h->b));
  }
}

// The axis-aligned case fills the clipped device box directly. Any other map stretches the
// one-sample raster kOneSample over the rectangle with Affine{w,0,x,0,h,y}, then sends it through
// the map and clip in PaintMask.
void MaskRectangle(Word context, const Imager::Rectangle* rect) {
  ContextRep* c = HighlightOf(context);
  RealRect r = RectOf(rect);
  Raster page = PageOf(c);
  if (AxisAligned(c->state.ctm)) {
    imager::PaintBox(page, imager::Intersect(DeviceBox(c->state.ctm, r), c->state.clip), PaintOf(c));
    return;
  }
  // The unit square of one sample, stretched onto the rectangle.
  Raster one{&kOneSample, 1, 1, 1, 1};
  Affine m = imager::Compose(c->state.ctm, Affine{r.w, 0, r.x, 0, r.h, r.y});
  imager::PaintMask(page, c->state.clip, one, {0, 0, 1, 1}, m, PaintOf(c));
}

// The clip is only ever intersected, so it can only shrink. DoSave is the one way shown here to
// widen it again.
void ClipRectangle(Word context, const Imager::Rectangle* rect, bool exclude) {
  ContextRep* c = HighlightOf(context);
  RealRect r = RectOf(rect);
  if (exclude || !AxisAligned(c->state.ctm))
    RaiseError(Imager::kUnimplemented, "clipping to an upright rectangle only");
  c->state.clip = imager::Intersect(c->state.clip, DeviceBox(c->state.ctm, r));
}

}  // namespace

// Declared in the ombrafax file: a master page records the array as a layer.
void RecordLayer(ContextRep* c, PixelArrayRep* pa);

namespace {

// On a highlight context, PageOf raises when there is no sample map even if the map turns out not
// invertible. A map that is not invertible then paints nothing.
void MaskPixelArray(Word context, Word pixelArray) {
  ContextRep* c = ContextOf(context);
  auto pa = Narrow<PixelArrayRep>(pixelArray, F.pixelArrayType, "pixel array");
  if (c->kind == kMasterPage) {
    RecordLayer(c, pa);
    return;
  }
  std::vector<uint8_t> bits;
  MaskView v = MaskOf(pa, &bits);
  Raster page = PageOf(c);
  if (!c->state.ctm.Invertible()) return;  // everything lands on a line: no pixel centres
  // toArray takes raster coordinates to the array's space, and ctm takes that space on to device
  // pixels.
  imager::PaintMask(page, c->state.clip, v.raster, v.box,
                    imager::Compose(c->state.ctm, v.toArray), PaintOf(c));
}

// ImagerBackdoor --------------------------------------------------------------------------

void GetBounds(Imager::Rectangle* out, Word context) {
  // The four device corners are mapped back to client space: k=0 is (0,0), k=1 is (sizeS,0), k=2
  // is (0,sizeF) and k=3 is (sizeS,sizeF). The result is their bounding box, as origin plus size.
  ContextRep* c = HighlightOf(context);
  if (!c->state.ctm.Invertible())
    RaiseError(Imager::kInvalidTransformation, "the client map cannot be inverted");
  Affine inv = c->state.ctm.Inverse();
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int k = 0; k < 4; k++) {
    double x, y;
    inv.Apply(double(k & 1 ? c->sizeS : 0), double(k & 2 ? c->sizeF : 0), &x, &y);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  *out = {RealWord(x0), RealWord(y0), RealWord(x1 - x0), RealWord(y1 - y0)};
}

// The map from a coordinate system to device coordinates.
Affine ToDevice(ContextRep* c, Word sys) {
  // The surface and device coordinate systems are both the identity here, since every context
  // paints device pixels directly.
  switch (sys) {
    case ImagerBackdoor::kClient: return c->state.ctm;
    case ImagerBackdoor::kView: return c->view;
    case ImagerBackdoor::kSurface:
    case ImagerBackdoor::kDevice: return Affine{};
  }
  RaiseError(Imager::kBounds, "no such coordinate system");
}

// The result takes from-coordinates to device and then back through the inverse of to. For
// example, client to device gives ctm itself, and device to client gives its inverse.
ImagerTransformation GetTransformation(Word context, Word from, Word to) {
  ContextRep* c = ContextOf(context);
  Affine t = ToDevice(c, to);
  if (!t.Invertible()) RaiseError(Imager::kInvalidTransformation, "the map cannot be inverted");
  return NewTransformation(imager::Compose(t.Inverse(), ToDevice(c, from)));
}

// ImagerHighlightContext ---------------------------------------------------------------------

Word Create(const ImagerHighlightContext::Size* size, Word scanMode,
            const ImagerHighlightContext::Resolution* res, bool pixelUnits, ATOM fontCacheName,
            Word highlight) {
  if (size == nullptr || res == nullptr) RaiseError(Imager::kBounds, "NIL size or resolution");
  // Each size word is read as a signed 32-bit value, so a value with the top bit set becomes
  // negative and fails the s < 1 test. The accepted range is 1 to 2^20.
  const int64_t s = int32_t(uint32_t(size->s)), f = int32_t(uint32_t(size->f));
  if (s < 1 || f < 1 || s > kMaxSide || f > kMaxSide)
    RaiseError(Imager::kBounds, "device size out of range");
  const double rs = Real(res->s), rf = Real(res->f);
  // Comparisons written this way also reject NaN, because every test on NaN is false.
  if (!(rs > 0 && rs < 1e6 && rf > 0 && rf < 1e6))
    RaiseError(Imager::kBounds, "resolution out of range");
  // Device to client, in points.
  const double ks = 72.0 / rs, kf = 72.0 / rf;
  Affine toClient;
  if (scanMode == Imager::kScanSlowRightFastUp) {
    toClient = {ks, 0, 0, 0, kf, 0};
  } else if (scanMode == Imager::kScanSlowDownFastRight) {
    toClient = {0, kf, 0, -ks, 0, double(s) * ks};
  } else {
    RaiseError(Imager::kUnimplemented, "scan modes 6 and 13 only");
  }
  ContextRep* c = NewContext(kHighlightContext);
  c->highlight = Narrow<ColorRep>(highlight, F.colorType, "colour");
  // The view keeps this initial client map for GetTransformation, even after ConcatT changes ctm.
  c->state.ctm = c->view = toClient.Inverse();
  // The clip starts as the whole device.
  c->state.clip = {0, 0, s, f};
  c->sizeS = s, c->sizeF = f;
  c->scanMode = scanMode;
  c->pixelUnits = pixelUnits;
  c->fontCacheName = fontCacheName;
  return tavro::W(c);
}

// The map must have 2-bit samples and at least the context's lines and pixels; a larger map is
// accepted and cut by PageOf.
void SetSampleMap(Word context, ImagerSampleMap map) {
  ContextRep* c = HighlightOf(context);
  map = Narrow<ImagerSampleMapRep>(tavro::W(map), F.sampleMapType, "sample map");
  if (map->bitsPerSample != 2) RaiseError(Imager::kWrongType, "a highlight map has 2-bit samples");
  Raster r = RasterOf(map);
  if (r.lines < c->sizeS || r.pixels < c->sizeF)
    RaiseError(Imager::kBounds, "the sample map is smaller than the context");
  c->map = map;
}

// NIL is accepted and clears the table, so PaintOf falls back to NearestCode.
void SetColorLookupTable(Word context, const ImagerTableRecord* table) {
  ContextRep* c = HighlightOf(context);
  if (table != nullptr && table->table == 0) RaiseError(Imager::kBadTable, "table record without a table");
  c->table = table;
}

}  // namespace

// Both maps start as the identity, the colour starts as opaque black, and the other fields stay
// zeroed from New.
ContextRep* NewContext(Word kind) {
  ContextRep* c = New<ContextRep>(F.contextType);
  c->kind = kind;
  c->state.ctm = c->view = Affine{};
  c->state.color = NewColor(kOpaque, 0, 0, 0);
  return c;
}

// These bind this file's procedures into the records that KR_install_ImagerImpl exported.
void ExportContexts() {
  tavro::ExportProc<Imager::SetPriorityImportant, SetPriorityImportant>(F.imager);
  tavro::ExportProc<Imager::PutProp, PutProp>(F.imager);
  tavro::ExportProc<Imager::GetProp, GetProp>(F.imager);
  tavro::ExportProc<Imager::DoSave, DoSave>(F.imager);
  tavro::ExportProc<Imager::ConcatT, ConcatT>(F.imager);
  tavro::ExportProc<Imager::SetColor, SetColor>(F.imager);
  tavro::ExportProc<Imager::SetGray, SetGray>(F.imager);
  tavro::ExportProc<Imager::MaskRectangle, MaskRectangle>(F.imager);
  tavro::ExportProc<Imager::MaskPixelArray, MaskPixelArray>(F.imager);
  tavro::ExportProc<Imager::SetToner, SetToner>(F.imager);
  tavro::ExportProc<Imager::ClipRectangle, ClipRectangle>(F.imager);
  tavro::ExportProc<ImagerBackdoor::GetBounds, GetBounds>(F.backdoor);
  tavro::ExportProc<ImagerBackdoor::GetTransformation, GetTransformation>(F.backdoor);
  tavro::ExportProc<ImagerHighlightContext::Create, Create>(F.highlight);
  tavro::ExportProc<ImagerHighlightContext::SetSampleMap, SetSampleMap>(F.highlight);
  tavro::ExportProc<ImagerHighlightContextBackdoor::SetColorLookupTable, SetColorLookupTable>(
      F.highlightBackdoor);
}

}  // namespace imagerimpl
