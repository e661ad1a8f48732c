/*
 * Turns a colour into one of the pixel codes, either by looking up a packed table of 2-bit codes
 * indexed from the components quantised to 128 levels each, or by choosing the nearest of white,
 * black and the highlight colour.
 */
#include "platform/imager/core/colour.h"

#include <cmath>

#include "platform/imager/core/raster.h"

namespace imager {

namespace {
uint32_t Level(float v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= 1) return 127;
  // Scales to 0..127 and rounds half away from zero, so 0.5 gives lround(63.5) = 64.
  return uint32_t(std::lround(double(v) * 127));
}
double Dist(RGB x, RGB y) {
  double dr = double(x.r) - y.r, dg = double(x.g) - y.g, db = double(x.b) - y.b;
  return dr * dr + dg * dg + db * db;
}
}  // namespace

uint32_t TableIndex(RGB c) { return (Level(c.r) << 14) | (Level(c.g) << 7) | Level(c.b); }

uint8_t TableCode(const uint8_t* table, RGB c) {
  uint32_t i = TableIndex(c);
  return uint8_t((table[i >> 2] >> (6 - 2 * (i & 3))) & 3);
}

uint8_t NearestCode(RGB c, RGB highlight) {
  RGB clamped{std::isnan(c.r) ? 0 : c.r, std::isnan(c.g) ? 0 : c.g, std::isnan(c.b) ? 0 : c.b};
  const RGB kWhiteRGB{1, 1, 1}, kBlackRGB{0, 0, 0};
  uint8_t best = kWhite;
  double d = Dist(clamped, kWhiteRGB);
  if (double e = Dist(clamped, kBlackRGB); e < d) best = kBlack, d = e;
  if (double e = Dist(clamped, highlight); e < d) best = kHighlight, d = e;
  return best;
}

}  // namespace imager
