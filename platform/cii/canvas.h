// The test device's picture: a page of RGB pixels drawn with cairo and written as a PNG.
// Paths arrive flattened into polylines; a gray set with SetGray is drawn through the
// current halftone screen, every other colour as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagingtests/cii.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ciidevice {

struct Pt {
  double x, y;
};

struct Polyline {
  std::vector<Pt> pts;
  bool closed = false;
};

// One separation's threshold screen: thresholds[s * fSize + f]; the cell of the n-th band
// of sSize scan lines is shifted n * phase pixels along f.
struct Screen {
  CII_Toner toner = CII_TONER_BLACK;
  unsigned maxSample = 255;
  int sSize = 0, fSize = 0;
  unsigned phase = 0;
  std::vector<uint32_t> thresholds;
  bool hasType = false;
  std::string type;
};

struct Paint {
  double r = 0, g = 0, b = 0;
  const Screen* screen = nullptr;  // non-NIL: the gray (r = g = b) is halftoned
};

struct StrokeStyle {
  double width = 0;  // user units; 0 or less draws the thinnest line
  CII_EndType end = CII_SQUARE_END;
  CII_JointType joint = CII_MITER_JOINT;
  double miterLimit = 0;
  std::vector<double> dashes;  // empty: solid
  double dashOffset = 0;
};

// A matrix the picture can be drawn through: finite, invertible and of sane size.
bool Drawable(const float* m);
Pt Apply(const float* m, double x, double y);

class Canvas {
 public:
  Canvas(int width, int height);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  // box, when given: {fMin, sMin, fMax, sMax}, a device box the fill stays inside.
  void Fill(const std::vector<Polyline>& devicePaths, bool evenOdd, const Paint& paint,
            const double* box = nullptr);
  // Narrows the clip to the paths; every later drawing stays inside.
  void Clip(const std::vector<Polyline>& devicePaths, bool evenOdd);
  void Stroke(const std::vector<Polyline>& userPaths, const float* m, const StrokeStyle& style,
              const Paint& paint);
  // rgb: w x h pixels 0x00RRGGBB; pixel (col, row) covers the unit square at user
  // (x0 + col, y0 + row), drawn through m.
  void Image(const std::vector<uint32_t>& rgb, int w, int h, double x0, double y0,
             const float* m, bool interpolate);
  // One character at origin (device), with glyph space mapped to device space by the
  // linear part of glyphToDevice (glyph y grows upwards).
  void Glyph(CII_CharCode code, const float* glyphToDevice, Pt origin, bool bold, bool italic,
             const Paint& paint);
  bool WritePng(const std::string& path);

 private:
  bool SetPaint(const Paint& paint);
  void AddPaths(const std::vector<Polyline>& paths);
  bool Healthy();

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace ciidevice
