/*
 * Draws the page with cairo onto a white RGB24 image surface that WritePng writes out. Fill and
 * Clip take paths already in device coordinates; Stroke and Image draw through a user-to-device
 * matrix, and Glyph draws one character at a device origin. Each drawing call first checks
 * Healthy, so a context in an error state does nothing. Fill, Stroke, Glyph and Image save and
 * restore the cairo state, but Clip does not, so its clip stays for all later drawing. Colours go
 * through SetPaint, which turns a screened gray into a repeating threshold tile. Coordinates pass
 * through Tame on their way to cairo.
 */
#include "platform/cii/canvas.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numeric>

namespace ciidevice {
namespace {

// Coordinates beyond this are pulled in: cairo keeps 24.8 fixed point internally.
constexpr double kFar = 1e6;
// A halftone tile larger than this is drawn without its phase.
constexpr long long kMaxTilePixels = 1 << 22;

// A NaN fails both comparisons and comes back unchanged, so AddPaths and Glyph drop non-finite
// points before calling this.
double Tame(double v) { return v < -kFar ? -kFar : v > kFar ? kFar : v; }

cairo_matrix_t ToCairo(const float* m) {
  cairo_matrix_t c;
  // cairo_matrix_init takes (xx, yx, xy, yy, x0, y0), so a point maps as x' = x*m[0] + y*m[2] +
  // m[4], y' = x*m[1] + y*m[3] + m[5], the same as Apply.
  cairo_matrix_init(&c, m[0], m[1], m[2], m[3], m[4], m[5]);
  return c;
}

}  // namespace

bool Drawable(const float* m) {
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(m[i]) || std::fabs(m[i]) > 1e7) return false;
  // The determinant is taken in double. {1,0,0,1,0,0} gives 1 and passes; {2,4,1,2,0,0} gives 0
  // and is refused, because cairo cannot invert it.
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  return std::fabs(det) > 1e-12;
}

Pt Apply(const float* m, double x, double y) {
  return Pt{x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
}

Canvas::Canvas(int width, int height) {
  // Should creation fail, the context ends up in an error state, and Healthy turns every later
  // call into a no-op.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cr_ = cairo_create(surface_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// A context in an error state draws nothing more; say so once.
bool Canvas::Healthy() {
  if (cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return true;
  // told is static, so the message appears once per process, not once per canvas.
  static bool told = false;
  if (!told) {
    std::fprintf(stderr, "cii test device: drawing stopped: %s\n",
                 cairo_status_to_string(cairo_status(cr_)));
    told = true;
  }
  return false;
}

bool Canvas::SetPaint(const Paint& paint) {
  if (paint.screen == nullptr || paint.screen->sSize <= 0 || paint.screen->fSize <= 0) {
    cairo_set_source_rgb(cr_, paint.r, paint.g, paint.b);
    return true;
  }
  // Toner goes where the darkness exceeds the threshold; the tile repeats over the page
  // from device (0, 0), one tile row per band of the phase's period.
  const Screen& s = *paint.screen;
  // level is the darkness: r = 0 (black) with maxSample 255 gives 255, r = 1 gives 0. Only r is
  // read, since a screened paint is a gray.
  const long long level = std::llround((1.0 - paint.r) * double(s.maxSample));
  const long long phase = s.phase % unsigned(s.fSize);
  // bands is the number of cell rows before the shift comes back to zero: fSize 4 and phase 2 give
  // 4 / gcd(2, 4) = 2, fSize 8 and phase 3 give 8. With phase 0 there is a single band.
  long long bands = phase == 0 ? 1 : s.fSize / std::gcd(phase, (long long)s.fSize);
  // Above 2^22 pixels the tile is cut to one band, which drops the phase.
  if (bands * s.sSize * s.fSize > kMaxTilePixels) bands = 1;
  const int tileW = s.fSize, tileH = int(bands * s.sSize);
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, tileW, tileH);
  if (cairo_surface_status(tile) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(tile);
    return false;
  }
  // cairo needs a flush before the pixels are written directly, and mark_dirty after.
  cairo_surface_flush(tile);
  unsigned char* data = cairo_image_surface_get_data(tile);
  const int stride = cairo_image_surface_get_stride(tile);
  for (int y = 0; y < tileH; y++) {
    const long long shift = (y / s.sSize) * phase;
    uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < tileW; x++) {
      const size_t f = size_t((x + shift) % s.fSize), sl = size_t(y % s.sSize);
      // Toner only where the level is strictly above the threshold, so a level of 0 never paints.
      // Only black or white pixels are made: g and b play no part.
      const bool on = level > (long long)s.thresholds[sl * size_t(s.fSize) + f];
      row[x] = on ? 0x000000u : 0xFFFFFFu;
    }
  }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  // The pattern is locked to the user space in effect at this call. Callers set the identity
  // matrix before SetPaint, so the tile repeats from device (0, 0).
  cairo_set_source(cr_, pattern);
  // The context holds its own reference to the source, so these two references can be dropped now.
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(tile);
  return true;
}

// Non-finite points are skipped; the first finite point starts the subpath, and a polyline with no
// finite point adds nothing, not even a close.
void Canvas::AddPaths(const std::vector<Polyline>& paths) {
  cairo_new_path(cr_);
  for (const Polyline& p : paths) {
    bool first = true;
    for (const Pt& q : p.pts) {
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      if (first)
        cairo_move_to(cr_, Tame(q.x), Tame(q.y));
      else
        cairo_line_to(cr_, Tame(q.x), Tame(q.y));
      first = false;
    }
    if (p.closed && !first) cairo_close_path(cr_);
  }
}

void Canvas::Fill(const std::vector<Polyline>& devicePaths, bool evenOdd, const Paint& paint,
                  const double* box) {
  if (!Healthy()) return;
  cairo_save(cr_);
  // The paths are already in device space, so the identity matrix keeps cairo from transforming
  // them again.
  cairo_identity_matrix(cr_);
  if (box != nullptr) {
    // The box {fMin, sMin, fMax, sMax} becomes a rectangle fMax - fMin wide and sMax - sMin high.
    // The clip lies inside save/restore, so it is released afterwards.
    cairo_rectangle(cr_, Tame(box[0]), Tame(box[1]), Tame(box[2]) - Tame(box[0]),
                    Tame(box[3]) - Tame(box[1]));
    cairo_clip(cr_);
  }
  if (SetPaint(paint)) {
    AddPaths(devicePaths);
    cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void Canvas::Clip(const std::vector<Polyline>& devicePaths, bool evenOdd) {
  if (!Healthy()) return;
  // Without save/restore, both the identity matrix and the narrowed clip stay in the context.
  cairo_identity_matrix(cr_);
  AddPaths(devicePaths);
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
}

void Canvas::Stroke(const std::vector<Polyline>& userPaths, const float* m,
                    const StrokeStyle& style, const Paint& paint) {
  if (!Healthy() || !Drawable(m)) return;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  if (SetPaint(paint)) {
    cairo_matrix_t cm = ToCairo(m);
    // The matrix is set after SetPaint, so the halftone tile stays in device space while the path,
    // width and dashes are in user units.
    cairo_set_matrix(cr_, &cm);
    AddPaths(userPaths);
    cairo_set_line_width(cr_, style.width);
    switch (style.end) {
      case CII_BUTT_END: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT); break;
      case CII_ROUND_END:
      // A triangular end is drawn as a round cap.
      case CII_TRIANGULAR_END: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND); break;
      default: cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE); break;
    }
    switch (style.joint) {
      case CII_ROUND_JOINT: cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND); break;
      case CII_MITER_JOINT:
      case CII_MITERCLIP_JOINT:
      case CII_MITERBEVEL_JOINT:
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
        // A limit below 1 leaves the context's current miter limit in place.
        if (style.miterLimit >= 1) cairo_set_miter_limit(cr_, style.miterLimit);
        break;
      default: cairo_set_line_join(cr_, CAIRO_LINE_JOIN_BEVEL); break;
    }
    if (!style.dashes.empty())
      cairo_set_dash(cr_, style.dashes.data(), int(style.dashes.size()), style.dashOffset);
    if (style.width <= 0) {  // the thinnest line the page shows
      // cairo has already turned the path into device coordinates, so resetting the matrix leaves
      // the path where it is and makes the width one device pixel.
      cairo_identity_matrix(cr_);
      cairo_set_line_width(cr_, 1);
    }
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
}

void Canvas::Image(const std::vector<uint32_t>& rgb, int w, int h, double x0, double y0,
                   const float* m, bool interpolate) {
  if (!Healthy() || !Drawable(m) || w <= 0 || h <= 0) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return;
  }
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < h; y++) {
    // The data is copied row by row because cairo's stride can be wider than w * 4 bytes. rgb must
    // hold w * h pixels.
    uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; x++) row[x] = rgb[size_t(y) * size_t(w) + size_t(x)];
  }
  cairo_surface_mark_dirty(img);
  cairo_save(cr_);
  cairo_matrix_t cm = ToCairo(m);
  cairo_set_matrix(cr_, &cm);
  // The surface is placed at user (x0, y0), and only the w x h user rectangle is filled, so
  // nothing is painted outside the image.
  cairo_set_source_surface(cr_, img, x0, y0);
  cairo_pattern_set_filter(cairo_get_source(cr_),
                           interpolate ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x0, y0, w, h);
  cairo_fill(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(img);
}

void Canvas::Glyph(CII_CharCode code, const float* glyphToDevice, Pt origin, bool bold,
                   bool italic, const Paint& paint) {
  // Cairo's font space grows downwards, glyph space upwards.
  const float fm[6] = {glyphToDevice[0], glyphToDevice[1], -glyphToDevice[2],
                       -glyphToDevice[3], 0, 0};
  if (!Healthy() || !Drawable(fm) || !std::isfinite(origin.x) || !std::isfinite(origin.y))
    return;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  if (SetPaint(paint)) {
    cairo_select_font_face(cr_, "serif",
                           italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t cm = ToCairo(fm);
    cairo_set_font_matrix(cr_, &cm);
    cairo_new_path(cr_);
    cairo_move_to(cr_, Tame(origin.x), Tame(origin.y));
    if (code >= 0x20 && code < 0x7F) {
      const char text[2] = {char(code), 0};
      cairo_show_text(cr_, text);
    } else {  // no glyph: an outlined box of the character's cell
      // The cell box in glyph units. With glyphToDevice {10,0,0,10,tx,ty}, the corner (0, -0.2)
      // maps to (tx, ty - 2); removing tx and ty then gives origin + (0, -2), so only the linear
      // part counts.
      Pt c[4] = {{0, -0.2}, {0.6, -0.2}, {0.6, 0.8}, {0, 0.8}};
      for (int i = 0; i < 4; i++) {
        const Pt d = Apply(glyphToDevice, c[i].x, c[i].y);
        const double x = Tame(origin.x + d.x - glyphToDevice[4]);
        const double y = Tame(origin.y + d.y - glyphToDevice[5]);
        i == 0 ? cairo_move_to(cr_, x, y) : cairo_line_to(cr_, x, y);
      }
      cairo_close_path(cr_);
      // The identity matrix is in effect, so the outline is one device pixel wide.
      cairo_set_line_width(cr_, 1);
      cairo_stroke(cr_);
    }
  }
  cairo_restore(cr_);
}

bool Canvas::WritePng(const std::string& path) {
  // Pending drawing has to reach the surface before it is read.
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ciidevice
