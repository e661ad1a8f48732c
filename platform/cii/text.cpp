// Fonts and Show. Every character is 0.6 wide in glyph space and drawn with a serif face
// (bold and italic as the font's name says). A font atom maps glyph space straight to
// device space; Show works in device space from args.cp.
//
// Show goes through args.start .. args.end and leaves start and cp where it stopped. A
// character the device has not yet made under the atom is hard: Show hands it to
// args.hardChar, which must move start past it (the device's own DoHardChar makes it and
// never calls hardChar). A character whose metrics are not easy under args.easyMetrics
// goes to args.hardMetrics, which moves cp (the device's DoHardMetrics by the width).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "imagingtests/cii_affine/cii_affine.h"
#include "platform/cii/device.h"

namespace ciidevice {
namespace {

// FindFont reads at most this many bytes plus one with strnlen. A name with no terminator inside
// that span counts as too long and is not read further.
constexpr size_t kMaxFontName = 1024;
// Upper bound for args.end, so that character indices and end - start stay well inside int.
constexpr int kMaxChars = 1 << 20;
// Each character's width in glyph space. Metrics maps (0.6, 0) through the atom matrix to get the
// advance: a matrix scaling by 10 moves cp by 6.
constexpr float kAdvance = 0.6f;

CII_VectorRep MapVector(const float* m, float x, float y) {
  const CII_VectorRep v{x, y};
  CII_VectorRep out;
  CIU_TransformVec(&v, m, &out);
  return out;
}

// Case-insensitive substring test. "Serif-BoldItalic" says both "bold" and "italic". The cast to
// unsigned char keeps tolower defined for bytes above 0x7F.
bool NameSays(const std::string& name, const char* word) {
  std::string lower = name;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find(word) != std::string::npos;
}

// Printable ASCII other than the apostrophe is shown quoted, and everything else as its decimal
// code: 'A' gives "'A'", the apostrophe gives "39".
std::string CharText(CII_CharCode code) {
  if (code >= 0x20 && code < 0x7F && code != '\'') return "'" + std::string(1, char(code)) + "'";
  return std::to_string(code);
}

// Values outside the three known ones still get a name, "easy N", so a bad argument can be traced
// before CheckArgs rejects it.
std::string EasyName(const CII_EasyMetrics& e) {
  switch (Raw(e)) {
    case CII_ALL_EASY_METRICS: return "all";
    case CII_ORDINARY_EASY_METRICS: return "ordinary";
    case CII_NONE_EASY_METRICS: return "none";
  }
  return "easy " + Num(Raw(e));
}

// Needs 0 <= start <= end <= kMaxChars. A NIL character array is allowed only for an empty range.
bool RangeValid(const CII_ShowArgs* a) {
  return a->start >= 0 && a->start <= a->end && a->end <= kMaxChars &&
         (a->characters != nullptr || a->start == a->end);
}

// The characters are spelled out only when the range is valid and at most 64 long. The quote, the
// backslash and non-printables become a backslash and the decimal code: a"b gives a\34b.
std::string ArgsText(const Device& d, const CII_ShowArgs* a) {
  if (a == nullptr) return "NIL";
  std::string t = d.IdOf(a->fontAtom) + ", " + EasyName(a->easyMetrics) +
                  (a->noImage ? ", noImage" : ", image") + ", [" + Num(a->start) + ", " +
                  Num(a->end) + ")";
  if (RangeValid(a) && a->end - a->start <= 64) {
    std::string text = " \"";
    for (int i = a->start; i < a->end; i++) {
      const CII_CharCode ch = a->characters[i];
      text += ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\' ? std::string(1, char(ch))
                                                                  : "\\" + std::to_string(ch);
    }
    t += text + "\"";
  }
  return t + ", cp " + Point(a->cp.x, a->cp.y);
}

std::string Where(const CII_ShowArgs* a) {
  return "cp " + Point(a->cp.x, a->cp.y) + " start " + Num(a->start);
}

// Converts to 16.16 fixed point: 6.0 becomes 393216. Clamping before llround keeps huge values
// from overflowing. NaN passes through clamp unchanged and fails isfinite, so it gives 0.
CII_Scaled Scaled(float v) {
  const double x = std::clamp(double(v) * 65536.0, -9.0e18, 9.0e18);
  return std::isfinite(x) ? CII_Scaled(std::llround(x)) : 0;
}

int ClampInt(double v) { return int(std::clamp(v, -2.0e9, 2.0e9)); }

// The order of the checks decides the error. NIL characters with a non-empty range report nilFault
// before the bounds check can report bounds.
CII_RES CheckArgs(Call& c, const CII_ShowArgs* a) {
  if (a == nullptr) return c.Fail(CII_RES_nilFault, "NIL show arguments");
  if (unsigned(Raw(a->easyMetrics)) > 2) return c.Fail(CII_RES_illegalArguments, "unknown easy metrics");
  if (a->characters == nullptr && a->start < a->end) return c.Fail(CII_RES_nilFault, "NIL characters");
  if (!RangeValid(a)) return c.Fail(CII_RES_bounds, "character range out of bounds");
  return CII_RES_ok;
}

// The font atom of the arguments, as a copy: callbacks may destroy the object.
CII_RES AtomOf(Call& c, const CII_ShowArgs* a, Object** atom) {
  CII_RES res = CII_RES_ok;
  *atom = c.Find(a->fontAtom, Kind::Font, &res);
  if (*atom == nullptr) return res;
  // A font from FindFont or ModifyFont has atom false, so it is refused here. *atom is reset to
  // null, and callers never hold a non-atom.
  if (!(*atom)->font.atom) {
    *atom = nullptr;
    return c.Fail(CII_RES_wrongType, c.D().IdOf(a->fontAtom) + " is not a font atom");
  }
  return CII_RES_ok;
}

// Declared ahead so Metrics can fall back to it when the client gives no hardMetrics.
CII_RES DoHardMetrics(CII_Handle h, CII_ShowArgs* args, CII_MaskInfo* info);

// Moves cp by the character's width, or hands the metrics to hardMetrics.
CII_RES Metrics(Call& c, CII_Handle h, CII_ShowArgs* a, const FontState& atom,
                CII_CharCode code) {
  const CII_VectorRep w = MapVector(atom.matrix, kAdvance, 0);
  // With all, every character is easy. With ordinary, every character but the space is easy. With
  // none, no character is easy.
  const bool easy = a->easyMetrics == CII_ALL_EASY_METRICS ||
                    (a->easyMetrics == CII_ORDINARY_EASY_METRICS && code != ' ');
  if (easy) {
    a->cp.x += w.x;
    a->cp.y += w.y;
    return CII_RES_ok;
  }
  // The deltas go to hardMetrics in 16.16 fixed point. The bounds are filled in below.
  CII_MaskInfo info{a->fontAtom, code, Scaled(w.x), Scaled(w.y), 0, 0, 0, 0};
  // The glyph box runs from x 0 to 0.6 and y -0.2 to 0.8. Its four corners are mapped and floored
  // or ceiled outward. At scale 10 this gives minX 0, maxX 6, minY -2, maxY 8.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (float gx : {0.0f, kAdvance})
    for (float gy : {-0.2f, 0.8f}) {
      const CII_VectorRep v = MapVector(atom.matrix, gx, gy);
      lo[0] = std::min(lo[0], double(v.x)), hi[0] = std::max(hi[0], double(v.x));
      lo[1] = std::min(lo[1], double(v.y)), hi[1] = std::max(hi[1], double(v.y));
    }
  info.minX = ClampInt(std::floor(lo[0])), info.maxX = ClampInt(std::ceil(hi[0]));
  info.minY = ClampInt(std::floor(lo[1])), info.maxY = ClampInt(std::ceil(hi[1]));
  auto hardMetrics = a->hardMetrics != nullptr ? a->hardMetrics : DoHardMetrics;
  // The callback's line nests under the current call in the trace and closes with its result and
  // the new cp.
  Callback cb(c.D(), "hardMetrics(" + CharText(code) + ", delta " + Point(w.x, w.y) + ")");
  const CII_RES res = hardMetrics(h, a, &info);
  return cb.Return(res, "cp " + Point(a->cp.x, a->cp.y));
}

// Makes (unless noImage) and places the character at args.start, then moves start on.
CII_RES OneChar(Call& c, CII_Handle h, CII_ShowArgs* a, const Object& atomObject) {
  Device& d = c.D();
  // Copied, so the matrix and style stay valid if hardMetrics destroys the font object. id and at
  // are likewise taken before the callback runs.
  const FontState atom = atomObject.font;
  const int id = atomObject.id, at = a->start;
  const CII_CharCode code = a->characters[at];
  if (!a->noImage) {
    d.canvas.Glyph(code, atom.matrix, Pt{a->cp.x, a->cp.y}, atom.bold, atom.italic,
                   d.CurrentPaint());
    // Recording (font id, code) lets later Show calls draw this character directly instead of
    // handing it to hardChar.
    d.glyphCache.insert({id, code});
  }
  const CII_RES res = Metrics(c, h, a, atom, code);
  // start is set from the saved index, so any change hardMetrics made to start is overwritten.
  a->start = at + 1;
  return res;
}

CII_RES DoHardChar(CII_Handle h, CII_ShowArgs* args) {
  const Device* dev = DeviceOf(h);
  Call c(h, "DoHardChar(" + (dev != nullptr ? ArgsText(*dev, args) : "?") + ")");
  if (c.Refused()) return c.Refusal();
  if (CII_RES r = CheckArgs(c, args)) return r;
  // An empty range succeeds without looking up the font atom.
  if (args->start == args->end) return c.Return(CII_RES_ok, Where(args));
  Object* atom = nullptr;
  if (CII_RES r = AtomOf(c, args, &atom)) return r;
  const CII_RES res = OneChar(c, h, args, *atom);
  return c.Return(res, Where(args));
}

CII_RES DoHardMetrics(CII_Handle h, CII_ShowArgs* args, CII_MaskInfo* info) {
  Call c(h, "DoHardMetrics(" +
                (info ? CharText(info->charCode) + ", delta " +
                            Point(float(info->deltaX / 65536.0), float(info->deltaY / 65536.0))
                      : std::string("NIL")) + ")");
  if (c.Refused()) return c.Refusal();
  if (args == nullptr || info == nullptr) return c.Fail(CII_RES_nilFault, "NIL arguments");
  // Converts the 16.16 deltas back: deltaX 393216 adds 6 to cp.x.
  args->cp.x = float(args->cp.x + info->deltaX / 65536.0);
  args->cp.y = float(args->cp.y + info->deltaY / 65536.0);
  return c.Return(CII_RES_ok, "cp " + Point(args->cp.x, args->cp.y));
}

CII_RES Show(CII_Handle h, CII_ShowArgs* args) {
  const Device* dev = DeviceOf(h);
  Call c(h, "Show(" + (dev != nullptr ? ArgsText(*dev, args) : "?") + ")");
  if (c.Refused()) return c.Refusal();
  Device& d = c.D();
  // Each pass either places one character itself or hands it to hardChar. The loop ends only when
  // start reaches end or a step fails.
  for (;;) {
    // Callbacks may change the arguments: check them again for every character.
    if (CII_RES r = CheckArgs(c, args)) return r;
    if (args->start == args->end) break;
    Object* atom = nullptr;
    if (CII_RES r = AtomOf(c, args, &atom)) return r;
    const int at = args->start;
    const CII_CharCode code = args->characters[at];
    // A character is placed directly when no image is wanted or the cache shows the device already
    // made it under this atom.
    if (args->noImage || d.glyphCache.count({atom->id, code}) != 0) {
      if (CII_RES r = OneChar(c, h, args, *atom)) return c.Return(r, Where(args));
      continue;
    }
    auto hardChar = args->hardChar != nullptr ? args->hardChar : DoHardChar;
    CII_RES r;
    {
      Callback cb(d, "hardChar(" + CharText(code) + ", start " + Num(at) + ")");
      r = hardChar(h, args);
      cb.Return(r, Where(args));
    }
    if (r != CII_RES_ok) return c.Return(r, Where(args));
    // Stops a hardChar that leaves start where it was from looping forever on the same character.
    if (args->start <= at)
      return c.Fail(CII_RES_invalidOperationSequence, "hardChar did not move past the character");
  }
  return c.Return(CII_RES_ok, Where(args));
}

CII_RES FindFont(CII_Handle h, char* name, CII_Font* out) {
  // Cleared before the Call is made, so the result is NIL on every failure path, including a
  // refused call.
  ClearOut(out);
  Call c(h, "FindFont(" + Quoted(name) + ")");
  if (c.Refused()) return c.Refusal();
  if (name == nullptr || out == nullptr) return c.Fail(CII_RES_nilFault, "NIL name or result");
  const size_t n = strnlen(name, kMaxFontName + 1);
  if (n == 0 || n > kMaxFontName) return c.Fail(CII_RES_invalidName, "font name empty or too long");
  Object& o = c.D().Make(Kind::Font, out);
  o.font.name = name;
  // Bold and italic come only from words in the name: "oblique" counts as italic.
  o.font.bold = NameSays(o.font.name, "bold");
  o.font.italic = NameSays(o.font.name, "italic") || NameSays(o.font.name, "oblique");
  return c.Return(CII_RES_ok, c.D().IdOf(*out));
}

// A new font: the old one's transformation followed by m.
CII_RES Derive(Call& c, CII_Font font, const float* m, CII_Font* out, bool atom) {
  if (c.Refused()) return c.Refusal();
  CII_RES res = CII_RES_ok;
  Object* from = c.Find(font, Kind::Font, &res);
  if (from == nullptr) return res;
  if (m == nullptr || out == nullptr) return c.Fail(CII_RES_nilFault, "NIL matrix or result");
  if (!Finite(m, 6)) return c.Fail(CII_RES_illegalTransformation, "matrix not finite");
  // The new font copies the old one's name, style and matrix. Only the matrix and the atom flag
  // change below.
  FontState f = from->font;
  float mm[6];
  std::copy(m, m + 6, mm);
  // The combined matrix is computed into mm and then copied back into the new font.
  CIU_ApplyPreConcat(f.matrix, mm);
  std::copy(mm, mm + 6, f.matrix);
  f.atom = atom;
  c.D().Make(Kind::Font, out).font = f;
  return c.Return(CII_RES_ok, c.D().IdOf(*out));
}

CII_RES ModifyFont(CII_Handle h, CII_Font font, float* m, CII_Font* out) {
  ClearOut(out);
  Call c(h, "ModifyFont(" + IdIn(h, font) + ", " + Matrix(m) + ")");
  return Derive(c, font, m, out, false);
}

CII_RES MakeFontAtom(CII_Handle h, CII_Font font, float* m, CII_Font* out) {
  ClearOut(out);
  Call c(h, "MakeFontAtom(" + IdIn(h, font) + ", " + Matrix(m) + ")");
  return Derive(c, font, m, out, true);
}

CII_RES DestroyFont(CII_Handle h, CII_Font font) {
  return DestroyObject(h, "DestroyFont", font, Kind::Font);
}

}  // namespace

// glyphCache is ordered by (font id, code). The range from (id, 0) up to, but not including, (id +
// 1, 0) holds every cached code from 0 up for that font.
void ForgetFont(Device& d, int id) {
  auto first = d.glyphCache.lower_bound({id, 0});
  auto last = d.glyphCache.lower_bound({id + 1, 0});
  d.glyphCache.erase(first, last);
}

// Puts the text procedures of this file into the device's procedure record.
void InstallTextProcedures(CII_ObjectRep& rep) {
  rep.FindFont = FindFont;
  rep.ModifyFont = ModifyFont;
  rep.MakeFontAtom = MakeFontAtom;
  rep.DestroyFont = DestroyFont;
  rep.Show = Show;
  rep.DoHardChar = DoHardChar;
  rep.DoHardMetrics = DoHardMetrics;
}

}  // namespace ciidevice
