// Paths: the sink the programs' generators draw into, fills, clipping, strokes, rectangles
// and device trapezoids. A path is kept as the generator gave it (user space) and
// flattened into polylines when it is drawn.
#include <algorithm>
#include <cmath>

#include "platform/cii/device.h"

namespace ciidevice {
namespace {

// Caps how many elements one generated path may hold: 1 << 20 is 1048576, and the element after
// that limit is refused with insufficientMemory instead of growing d.path further.
constexpr size_t kMaxPathElements = 1 << 20;
// Upper bound on dashCount; CheckStroke refuses larger counts and StrokeText then prints only the
// count rather than reading the array.
constexpr int kMaxDashes = 1024;

// Turns a sink handed back by a generator into its device, or null when the sink is null, its data
// is null, the magic is wrong or the device's own sink is not at this address; callers report null
// as nilFault.
Device* SinkDevice(CII_PathSink sink) {
  if (sink == nullptr) return nullptr;
  Device* d = static_cast<Device*>(sink->data);
  if (d == nullptr || d->magic != kDeviceMagic || &d->sink != sink) return nullptr;
  return d;
}

// Trace text for n points, space separated; "NIL" for a null array, so the trace line can be built
// before AddElement rejects the call.
std::string Points(const CII_VectorRep* p, int n) {
  if (p == nullptr) return "NIL";
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? " " : "") + Point(p[i].x, p[i].y);
  return s;
}

bool FinitePoints(const CII_VectorRep* p, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
  return true;
}

// Adds one element; an error is also kept for the path call to return.
CII_RES AddElement(Call& c, PathElement::Type type, const CII_VectorRep* p, int n, float s) {
  if (c.Refused()) return c.Refusal();
  Device& d = c.D();
  CII_RES res = CII_RES_ok;
  // A sink used outside Generate fails here without touching sinkError, since no path call is
  // running to return it.
  if (!d.sinkBusy) {
    return c.Fail(CII_RES_invalidOperationSequence, "the sink is used outside path generation");
  } else if (p == nullptr) {
    res = c.Fail(CII_RES_nilFault, "NIL point");
  } else if (!FinitePoints(p, n) || !std::isfinite(s)) {
    res = c.Fail(CII_RES_illegalArguments, "coordinates not finite");
  } else if (type != PathElement::Move && d.path.empty()) {
    res = c.Fail(CII_RES_invalidOperationSequence, "no MoveTo before the first segment");
  } else if (d.path.size() >= kMaxPathElements) {
    res = c.Fail(CII_RES_insufficientMemory, "path too long");
  }
  // A refused element is dropped and generation goes on; sinkError keeps only the first error.
  // Example: MoveTo(NaN) then LineTo gives illegalArguments and then invalidOperationSequence, and
  // sinkError stays illegalArguments.
  if (res != CII_RES_ok) {
    if (d.sinkError == CII_RES_ok) d.sinkError = res;
    return res;
  }
  PathElement e{type, {}, s};
  // Copies only n points; a Move or Line fills p[0], a Conic p[0..1] and a Curve p[0..2].
  std::copy(p, p + n, e.p);
  d.path.push_back(e);
  return c.Return(CII_RES_ok);
}

// One call of the sink: its trace line, then the element.
CII_RES SinkCall(CII_PathSink sink, const std::string& line, PathElement::Type type,
                 const CII_VectorRep* p, int n, float s) {
  // The trace line is written only once a device is found; a foreign sink just returns nilFault.
  Device* d = SinkDevice(sink);
  if (d == nullptr) return CII_RES_nilFault;
  Call c(d, line);
  return AddElement(c, type, p, n, s);
}

CII_RES SinkMoveTo(CII_PathSink sink, CII_VectorRep* p) {
  return SinkCall(sink, "MoveTo " + Points(p, 1), PathElement::Move, p, 1, 0);
}

CII_RES SinkLineTo(CII_PathSink sink, CII_VectorRep* p) {
  return SinkCall(sink, "LineTo " + Points(p, 1), PathElement::Line, p, 1, 0);
}

CII_RES SinkCurveTo(CII_PathSink sink, CII_VectorRep* p) {
  return SinkCall(sink, "CurveTo " + Points(p, 3), PathElement::Curve, p, 3, 0);
}

CII_RES SinkConicTo(CII_PathSink sink, CII_ConicControlRep* k) {
  // A null conic control still goes through AddElement with a null point array, so it is traced
  // and recorded in sinkError as nilFault like a null point.
  if (k == nullptr) return SinkCall(sink, "ConicTo NIL", PathElement::Conic, nullptr, 2, 0);
  const CII_VectorRep p[2] = {k->p1, k->p2};
  return SinkCall(sink, "ConicTo " + Points(p, 2) + " " + Num(k->s), PathElement::Conic, p, 2, k->s);
}

// Runs the generator into the device's sink; the path is then in d.path.
CII_RES Generate(Call& c, CII_PathGenerator gen) {
  Device& d = c.D();
  if (gen == nullptr) return c.Fail(CII_RES_nilFault, "NIL path generator");
  if (gen->GeneratePath == nullptr) return c.Fail(CII_RES_nilFault, "path generator without procedure");
  // Refuses a second path call started from inside a generator, because both would share d.path
  // and d.sink.
  if (d.sinkBusy) return c.Fail(CII_RES_invalidOperationSequence, "a path is being generated already");
  d.sinkBusy = true;
  // Resetting the error and the path here means each path call sees only its own elements.
  d.sinkError = CII_RES_ok;
  d.path.clear();
  CII_RES res;
  {
    // The braces end cb's lifetime before sinkBusy is cleared, so the callback's trace is finished
    // while the sink is still live.
    Callback cb(d, "GeneratePath");
    res = cb.Return(gen->GeneratePath(gen, &d.sink));
  }
  // From here on the sink refuses calls, so a generator that kept it gets
  // invalidOperationSequence.
  d.sinkBusy = false;
  // The generator's own result wins over errors recorded by the sink; on success nothing is
  // returned through c, leaving the caller to draw and then call c.Return.
  if (res != CII_RES_ok) return c.Fail(res, "the path generator failed");
  if (d.sinkError != CII_RES_ok) return c.Fail(d.sinkError, "the path has errors");
  return CII_RES_ok;
}

// Enough segments that each is a few device pixels long.
int Segments(const float* m, const Pt* p, int n) {
  double len = 0;
  for (int i = 1; i < n; i++) {
    const Pt a = Apply(m, p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    len += std::hypot(a.x - m[4], a.y - m[5]);
  }
  // An infinite or NaN length, e.g. from an extreme matrix, would make the clamp meaningless, so
  // the minimum of 2 is used.
  if (!std::isfinite(len)) return 2;
  return int(std::clamp(len / 3, 2.0, 256.0));
}

// The path as polylines in user space; every subpath closed when close is set.
std::vector<Polyline> Flatten(const std::vector<PathElement>& path, const float* m, bool close) {
  std::vector<Polyline> out;
  // cur is the end of the previous element and is the start point p0 of each Curve and Conic.
  Pt cur{0, 0};
  for (const PathElement& e : path) {
    const Pt p0 = cur, p1{e.p[0].x, e.p[0].y}, p2{e.p[1].x, e.p[1].y}, p3{e.p[2].x, e.p[2].y};
    switch (e.type) {
      case PathElement::Move:
        // Each MoveTo opens a new polyline whose closed flag is the caller's close, so fills close
        // every subpath and open strokes close none.
        out.push_back(Polyline{{p1}, close});
        break;
      case PathElement::Line:
        out.back().pts.push_back(p1);
        break;
      case PathElement::Curve: {
        const Pt ctl[4] = {p0, p1, p2, p3};
        const int n = Segments(m, ctl, 4);
        // Samples the cubic Bezier at t = i/n for i from 1, since t = 0 is the point already in
        // the polyline; t = 1 lands exactly on p3.
        for (int i = 1; i <= n; i++) {
          const double t = double(i) / n, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, dd = t * t * t;
          out.back().pts.push_back(Pt{a * p0.x + b * p1.x + cc * p2.x + dd * p3.x,
                                      a * p0.y + b * p1.y + cc * p2.y + dd * p3.y});
        }
        break;
      }
      case PathElement::Conic: {
        // Shape s: the arc passes through mid + s * (p1 - mid), mid the chord's middle;
        // a rational quadratic with weight s / (1 - s). 0 is the chord, 1 the two legs.
        if (e.s <= 0) {
          out.back().pts.push_back(p2);
        } else if (e.s >= 1) {
          out.back().pts.push_back(p1);
          out.back().pts.push_back(p2);
        } else {
          // Example: s = 0.5 gives w = 1, an ordinary quadratic whose point at t = 0.5 is p0/4 +
          // p1/2 + p2/4, which equals mid + 0.5 * (p1 - mid).
          const double w = double(e.s) / (1 - double(e.s));
          const Pt ctl[3] = {p0, p1, p2};
          const int n = Segments(m, ctl, 3);
          for (int i = 1; i <= n; i++) {
            const double t = double(i) / n, u = 1 - t;
            // Dividing by den, the sum of the three weights, makes the rational form; with w = 1,
            // den is 1 for every t.
            const double a = u * u, b = 2 * w * u * t, cc = t * t, den = a + b + cc;
            out.back().pts.push_back(Pt{(a * p0.x + b * p1.x + cc * p2.x) / den,
                                        (a * p0.y + b * p1.y + cc * p2.y) / den});
          }
        }
        break;
      }
    }
    // Every case adds at least one point, so the polyline's last point is the new current point.
    cur = out.back().pts.back();
  }
  return out;
}

// The polylines arrive by value, are mapped point by point through m, and the mapped copy is
// returned.
std::vector<Polyline> ToDevice(std::vector<Polyline> paths, const float* m) {
  for (Polyline& p : paths)
    for (Pt& q : p.pts) q = Apply(m, q.x, q.y);
  return paths;
}

// Any value other than CII_EO_FILL prints as nonzero; unknown values are refused by the callers
// after tracing.
const char* FillName(CII_FillType f) { return f == CII_EO_FILL ? "evenodd" : "nonzero"; }

CII_RES MaskFill(CII_Handle h, CII_PathGenerator path, CII_FillType fill) {
  Call c(h, std::string("MaskFill(") + (path ? "path" : "NIL") + ", " + FillName(fill) + ")");
  if (c.Refused()) return c.Refusal();
  if (fill != CII_NONZERO_FILL && fill != CII_EO_FILL)
    return c.Fail(CII_RES_illegalArguments, "unknown fill type");
  if (CII_RES r = Generate(c, path)) return r;
  Device& d = c.D();
  // Flattening uses the user-space path with the matrix only to choose segment counts; ToDevice
  // then maps the points for the canvas.
  d.canvas.Fill(ToDevice(Flatten(d.path, d.matrix, true), d.matrix), fill == CII_EO_FILL,
                d.CurrentPaint());
  return c.Return(CII_RES_ok);
}

CII_RES Clip(CII_Handle h, CII_PathGenerator path, CII_FillType fill) {
  Call c(h, std::string("Clip(") + (path ? "path" : "NIL") + ", " + FillName(fill) + ")");
  if (c.Refused()) return c.Refusal();
  if (fill != CII_NONZERO_FILL && fill != CII_EO_FILL)
    return c.Fail(CII_RES_illegalArguments, "unknown fill type");
  if (CII_RES r = Generate(c, path)) return r;
  Device& d = c.D();
  d.canvas.Clip(ToDevice(Flatten(d.path, d.matrix, true), d.matrix), fill == CII_EO_FILL);
  return c.Return(CII_RES_ok);
}

// Builds the trace text without trusting the control: out-of-range enumeration values print as
// numbers and a bad dash array is not read.
std::string StrokeText(const CII_StrokeControlRep* s) {
  if (s == nullptr) return "NIL";
  static const char* kEnds[] = {"square", "butt", "round", "triangular"};
  static const char* kJoints[] = {"miter", "bevel", "round", "triangular",
                                  "none", "miterclip", "miterbevel"};
  const int type = Raw(s->strokeType), end = Raw(s->end), joint = Raw(s->joint);
  std::string t = type == CII_CLOSED_STROKE ? "closed" : type == CII_OPEN_STROKE ? "open" : "type " + Num(type);
  // The unsigned cast turns negative values into large ones, so a single comparison covers both
  // ends of the table.
  t += ", " + (unsigned(end) < 4 ? std::string(kEnds[end]) : "end " + Num(end));
  t += ", " + (unsigned(joint) < 7 ? std::string(kJoints[joint]) : "joint " + Num(joint));
  t += ", width " + Num(s->strokeWidth) + ", miter " + Num(s->miterLimit);
  if (s->dashCount != 0) {
    t += ", dashes [";
    if (s->dashArray == nullptr || s->dashCount < 0 || s->dashCount > kMaxDashes)
      t += std::to_string(s->dashCount) + " at " + (s->dashArray ? "?" : "NIL");
    else
      t += Floats(s->dashArray, s->dashCount);
    t += "] offset " + Num(s->dashOffset) + " correct " + Num(s->dashCorrectLength);
  }
  t += ", adjust " + Num(s->strokeAdjust) + ", thickening " +
       Point(s->thickening.x, s->thickening.y) + ", min " +
       Point(s->minThickness.x, s->minThickness.y) + ", stamp " + Num(s->stamp);
  return t;
}

// Validates a stroke control before the generator runs, so a bad control never starts path
// generation.
CII_RES CheckStroke(Call& c, const CII_StrokeControlRep* s) {
  if (s == nullptr) return c.Fail(CII_RES_nilFault, "NIL stroke control");
  if (s->stamp != CII_STROKE_STAMP) return c.Fail(CII_RES_illegalArguments, "stroke control without its stamp");
  // Strokes take types 0 and 1, ends 0..3 and joints 0..6, matching the name tables in StrokeText.
  if (unsigned(Raw(s->strokeType)) > 1 || unsigned(Raw(s->end)) > 3 || unsigned(Raw(s->joint)) > 6)
    return c.Fail(CII_RES_illegalArguments, "unknown stroke, end or joint type");
  const float scalars[3] = {s->strokeWidth, s->miterLimit, s->dashOffset};
  if (!Finite(scalars, 3) || !std::isfinite(s->dashCorrectLength) || s->strokeWidth < 0 ||
      s->dashCorrectLength < 0)
    return c.Fail(CII_RES_illegalArguments, "stroke width, miter or dash values out of range");
  if (s->dashCount < 0 || s->dashCount > kMaxDashes)
    return c.Fail(CII_RES_illegalArguments, "dash count out of range");
  if (s->dashCount > 0) {
    if (s->dashArray == nullptr) return c.Fail(CII_RES_nilFault, "NIL dash array");
    double sum = 0;
    for (int i = 0; i < s->dashCount; i++) {
      // Written as !(x >= 0) so that NaN, which fails every comparison, is refused along with
      // negatives.
      if (!(s->dashArray[i] >= 0) || !std::isfinite(s->dashArray[i]))
        return c.Fail(CII_RES_illegalArguments, "dash length out of range");
      sum += s->dashArray[i];
    }
    // Nonnegative lengths can only sum to zero when all are zero, e.g. {0, 0}.
    if (sum <= 0) return c.Fail(CII_RES_illegalArguments, "dashes of no length");
  }
  return CII_RES_ok;
}

// Total length of the polylines in their own coordinates, including the closing segment of closed
// ones. Example: a 10 by 10 box is 30 open and 40 closed.
double Length(const std::vector<Polyline>& paths) {
  double len = 0;
  for (const Polyline& p : paths) {
    for (size_t i = 1; i < p.pts.size(); i++)
      len += std::hypot(p.pts[i].x - p.pts[i - 1].x, p.pts[i].y - p.pts[i - 1].y);
    if (p.closed && p.pts.size() > 1)
      len += std::hypot(p.pts[0].x - p.pts.back().x, p.pts[0].y - p.pts.back().y);
  }
  return len;
}

// A dash pattern with a correct length is stretched so that the path's length takes as
// many patterns as the correct length would.
CII_RES MaskStroke(CII_Handle h, CII_PathGenerator path, CII_StrokeControlRep* stroke) {
  Call c(h, std::string("MaskStroke(") + (path ? "path" : "NIL") + ", " + StrokeText(stroke) + ")");
  if (c.Refused()) return c.Refusal();
  // The control is checked before Generate, so a NIL dash array fails without calling the
  // generator.
  if (CII_RES r = CheckStroke(c, stroke)) return r;
  if (CII_RES r = Generate(c, path)) return r;
  Device& d = c.D();
  std::vector<Polyline> lines = Flatten(d.path, d.matrix, stroke->strokeType == CII_CLOSED_STROKE);
  StrokeStyle style;
  style.width = stroke->strokeWidth;
  style.end = stroke->end;
  style.joint = stroke->joint;
  style.miterLimit = stroke->miterLimit;
  if (stroke->dashCount > 0) {
    const double len = Length(lines);
    // The length is measured on the user-space polylines, before any matrix. Example: length 40
    // with correct length 20 gives scale 2, so dashes {2, 3} become {4, 6} and the offset doubles;
    // a zero correct length or empty path keeps scale 1.
    const double scale = stroke->dashCorrectLength > 0 && len > 0 ? len / stroke->dashCorrectLength : 1;
    for (int i = 0; i < stroke->dashCount; i++) style.dashes.push_back(stroke->dashArray[i] * scale);
    style.dashOffset = stroke->dashOffset * scale;
  }
  // The lines stay in user space; the canvas gets the matrix along with them.
  d.canvas.Stroke(lines, d.matrix, style, d.CurrentPaint());
  return c.Return(CII_RES_ok);
}

CII_RES MaskRectangle(CII_Handle h, CII_RectangleRep* r) {
  // Filled with zeros for a null rectangle, so the trace line can be written before the call is
  // refused.
  const float v[4] = {r ? r->x : 0, r ? r->y : 0, r ? r->w : 0, r ? r->h : 0};
  Call c(h, "MaskRectangle(" + (r ? Floats(v, 4) : std::string("NIL")) + ")");
  if (c.Refused()) return c.Refusal();
  if (r == nullptr) return c.Fail(CII_RES_nilFault, "NIL rectangle");
  if (!Finite(v, 4)) return c.Fail(CII_RES_illegalArguments, "rectangle not finite");
  Device& d = c.D();
  const double x0 = r->x, y0 = r->y, x1 = x0 + r->w, y1 = y0 + r->h;
  // A negative width or height just reverses the corner order; nonzero filling still covers the
  // box.
  Polyline box{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true};
  d.canvas.Fill(ToDevice({box}, d.matrix), false, d.CurrentPaint());
  return c.Return(CII_RES_ok);
}

CII_RES MaskDeviceTrapezoid(CII_Handle h, int sMin, int fMin, int sMax, int fMax, int f0,
                            int df0, int f1, int df1) {
  Call c(h, "MaskDeviceTrapezoid(" + Num(sMin) + ", " + Num(fMin) + ", " + Num(sMax) + ", " +
                Num(fMax) + ", " + Num(f0) + ", " + Num(df0) + ", " + Num(f1) + ", " +
                Num(df1) + ")");
  if (c.Refused()) return c.Refusal();
  // Equal bounds are allowed and give an empty box.
  if (sMin > sMax || fMin > fMax) return c.Fail(CII_RES_illegalArguments, "box turned inside out");
  // Edge positions in 16.16, in 64 bits: no product of two ints can overflow.
  const double lines = double(int64_t(sMax) - sMin);
  // Each edge moves by its slope per scan line. Example: f0 = 100 << 16 and df0 = 1 << 16 over 100
  // lines put the edge at 100 on sMin and 200 on sMax.
  const double e0a = f0 / 65536.0, e0b = (f0 + lines * df0) / 65536.0;
  const double e1a = f1 / 65536.0, e1b = (f1 + lines * df1) / 65536.0;
  // Points are (f, s), so f is the x axis and s the y axis of the device.
  Polyline quad{{{e0a, double(sMin)}, {e1a, double(sMin)}, {e1b, double(sMax)}, {e0b, double(sMax)}}, true};
  // The quad is filled clipped to [fMin, fMax] by [sMin, sMax], so edges that run outside the box
  // are cut.
  const double box[4] = {double(fMin), double(sMin), double(fMax), double(sMax)};
  c.D().canvas.Fill({quad}, false, c.D().CurrentPaint(), box);
  return c.Return(CII_RES_ok);
}

}  // namespace

// The sink's data points at d, which is what SinkDevice checks; d must stay at its address while
// the sink is in use.
void InitSink(Device& d) {
  d.sink = CII_PathSinkObjectRep{&d, SinkMoveTo, SinkLineTo, SinkCurveTo, SinkConicTo};
}

// Only the five path procedures are set; every other slot of rep is left as it was.
void InstallPathProcedures(CII_ObjectRep& rep) {
  rep.MaskFill = MaskFill;
  rep.Clip = Clip;
  rep.MaskStroke = MaskStroke;
  rep.MaskRectangle = MaskRectangle;
  rep.MaskDeviceTrapezoid = MaskDeviceTrapezoid;
}

}  // namespace ciidevice
