/*
 * Paints 2-bit highlight pages with whole boxes, span by span, and with 1-bit masks placed through
 * a mask-to-page map. PaintMask clips both boxes and asks SnapPlacement whether the map is a
 * whole-pixel quarter-turn or reflection. If it is, samples are copied to pixels: by widened bytes
 * through PaintUpright when upright, one at a time otherwise. Any other invertible map is sampled
 * back from each pixel centre. Every write goes through Put, and CountBits measures a mask's set
 * samples.
 */
#include "platform/imager/core/raster.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace imager {

namespace {

// Each bit of a mask byte widened to the two bits of the 2-bit pixel it covers.
constexpr std::array<uint16_t, 256> MakeWiden() {
  std::array<uint16_t, 256> t{};
  for (int b = 0; b < 256; b++) {
    uint16_t w = 0;
    // Sample i (i = 0 being the high bit) lands on the two bits of pixel i in a pair of page
    // bytes, so b = 0x81 gives 0xC003: the high byte covers samples 0–3 and the low byte samples
    // 4–7.
    for (int i = 0; i < 8; i++)
      if (b & (0x80 >> i)) w |= uint16_t(0xC000 >> (2 * i));
    t[b] = w;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kWiden = MakeWiden();

// Only the bits in mask change. Overprint ORs the pattern in there, so toner already present
// stays; otherwise those bits are cleared first, so the pixel takes exactly the code.
inline void Put(uint8_t* p, uint8_t mask, uint8_t pattern, bool overprint) {
  *p = overprint ? uint8_t(*p | (pattern & mask)) : uint8_t((*p & ~mask) | (pattern & mask));
}

// Pixels [f0, f1) of one 2-bit line.
void PaintSpan(uint8_t* line, int64_t f0, int64_t f1, Paint paint) {
  if (f0 >= f1) return;
  // The 2-bit code repeated in all four pixels of a byte: code 2 gives 0xAA.
  const uint8_t pattern = uint8_t((paint.code & 3) * 0x55);
  int64_t b0 = f0 >> 2, b1 = (f1 - 1) >> 2;
  // head keeps pixels f0&3 to 3 of the first byte, and tail keeps pixels 0 to (f1-1)&3 of the
  // last. For [5, 10), b0 = 1 with head 0x3F and b1 = 2 with tail 0xF0.
  uint8_t head = uint8_t(0xFF >> (2 * (f0 & 3)));
  uint8_t tail = uint8_t(0xFF << (2 * (3 - ((f1 - 1) & 3))));
  if (b0 == b1) {
    Put(line + b0, head & tail, pattern, paint.overprint);
    return;
  }
  Put(line + b0, head, pattern, paint.overprint);
  if (b1 > b0 + 1) {
    // Middle bytes are whole: an overprint must OR each one, while an opaque paint can overwrite
    // them outright.
    if (paint.overprint) {
      for (int64_t b = b0 + 1; b < b1; b++) line[b] |= pattern;
    } else {
      std::memset(line + b0 + 1, pattern, size_t(b1 - b0 - 1));
    }
  }
  Put(line + b1, tail, pattern, paint.overprint);
}

inline void PaintPixel(const Raster& page, int64_t s, int64_t f, Paint paint) {
  // Pixel 0 of a byte is its high pair, so f&3 = 0 shifts by 6 and f&3 = 3 by 0.
  uint8_t shift = uint8_t(2 * (3 - (f & 3)));
  Put(page.Line(s) + (f >> 2), uint8_t(3 << shift), uint8_t((paint.code & 3) << shift),
      paint.overprint);
}

inline bool Sample(const Raster& mask, int64_t s, int64_t f) {
  return (mask.Line(s)[f >> 3] >> (7 - (f & 7))) & 1;
}

// The mask placed without rotation: rows of mask bytes are widened into page bytes where
// the pixel offset keeps bytes aligned, bit by bit elsewhere.
void PaintUpright(const Raster& page, const Raster& mask, const Box& mb,
                  int64_t ts, int64_t tf, Paint paint) {
  const uint8_t pattern = uint8_t((paint.code & 3) * 0x55);
  // The remainder is made non-negative, so a negative tf that is a multiple of 4 still counts as
  // aligned. Then d = 8k + tf is a multiple of 4 too, and a mask byte's eight samples fill exactly
  // two page bytes.
  const bool aligned = ((tf % 4) + 4) % 4 == 0;
  for (int64_t s = mb.s0; s < mb.s1; s++) {
    const uint8_t* row = mask.Line(s);
    uint8_t* dst = page.Line(s + ts);
    for (int64_t k = mb.f0 >> 3; k <= (mb.f1 - 1) >> 3; k++) {
      uint8_t b = row[k];
      if (b == 0) continue;
      int64_t p0 = k * 8;
      // Clears samples outside [mb.f0, mb.f1). With f0 = 3 and p0 = 0 the byte keeps 0x1F, samples
      // 3–7; with f1 = 5 the tail keeps 0xF8, samples 0–4.
      if (p0 < mb.f0) b &= uint8_t(0xFF >> (mb.f0 - p0));
      if (p0 + 8 > mb.f1) b &= uint8_t(0xFF << (p0 + 8 - mb.f1));
      if (b == 0) continue;
      int64_t d = p0 + tf;  // page pixel of the byte's first sample
      if (aligned) {
        uint16_t w = kWiden[b];
        // The widened high byte holds samples 0–3 and the low byte 4–7; a half that is all zero
        // leaves its page byte untouched.
        if (w >> 8) Put(dst + (d >> 2), uint8_t(w >> 8), pattern, paint.overprint);
        if (w & 0xFF) Put(dst + (d >> 2) + 1, uint8_t(w), pattern, paint.overprint);
      } else {
        for (int i = 0; i < 8; i++)
          if (b & (0x80 >> i)) PaintPixel(page, s + ts, d + i, paint);
      }
    }
  }
}

}  // namespace

void PaintBox(const Raster& page, const Box& box, Paint paint) {
  Box b = Intersect(box, page.Bounds());
  if (b.Empty()) return;
  for (int64_t s = b.s0; s < b.s1; s++) PaintSpan(page.Line(s), b.f0, b.f1, paint);
}

bool SnapPlacement(const Affine& m, Placement* out) {
  // Accepts only coefficients within 1e-3 of 0, 1 or -1 and records which one.
  auto unit = [](double v, int* k) {
    if (std::fabs(v) < 1e-3) *k = 0;
    else if (std::fabs(v - 1) < 1e-3) *k = 1;
    else if (std::fabs(v + 1) < 1e-3) *k = -1;
    else return false;
    return true;
  };
  Placement p;
  if (!unit(m.a, &p.ss) || !unit(m.b, &p.sf) || !unit(m.d, &p.fs) || !unit(m.e, &p.ff))
    return false;
  // Each page axis must take exactly one mask axis, and the two page axes must take different
  // ones. That makes a signed permutation; a shear or a collapse onto one axis fails here.
  if (std::abs(p.ss) + std::abs(p.sf) != 1 || std::abs(p.fs) + std::abs(p.ff) != 1 ||
      std::abs(p.ss) == std::abs(p.fs))
    return false;
  auto whole = [](double v, int64_t* k) {
    // Offsets must be finite, at most 1e15 in size and within 0.01 of a whole number, so the int64
    // conversion is exact.
    if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
    double r = std::round(v);
    if (std::fabs(v - r) > 1e-2) return false;
    *k = int64_t(r);
    return true;
  };
  int64_t cs, cf;
  if (!whole(m.c, &cs) || !whole(m.f, &cf)) return false;
  // A negative coefficient maps the square [s, s+1) onto [-s-1, -s): one pixel back.
  p.ts = cs - ((p.ss < 0 || p.sf < 0) ? 1 : 0);
  p.tf = cf - ((p.fs < 0 || p.ff < 0) ? 1 : 0);
  *out = p;
  return true;
}

void PaintMask(const Raster& page, const Box& clip, const Raster& mask, const Box& maskBox,
               const Affine& m, Paint paint) {
  const Box area = Intersect(clip, page.Bounds());
  const Box mb = Intersect(maskBox, mask.Bounds());
  if (area.Empty() || mb.Empty()) return;
  Placement p;
  if (SnapPlacement(m, &p)) {
    // The mask box's image, clipped, then brought back into mask coordinates.
    auto toPage = [&](int64_t s, int64_t f, int64_t* ps, int64_t* pf) {
      *ps = p.ss * s + p.sf * f + p.ts;
      *pf = p.fs * s + p.ff * f + p.tf;
    };
    int64_t as, af, bs, bf;
    // Under a signed permutation the images of the first and last samples are opposite corners of
    // the image box, so these two are enough.
    toPage(mb.s0, mb.f0, &as, &af);
    toPage(mb.s1 - 1, mb.f1 - 1, &bs, &bf);
    Box img{std::min(as, bs), std::min(af, bf), std::max(as, bs) + 1, std::max(af, bf) + 1};
    Box vis = Intersect(img, area);
    if (vis.Empty()) return;
    // The coefficients form a signed permutation, so ss = ff = 1 means a pure translation, and vis
    // shifted back by the offsets is the mask region to copy.
    if (p.ss == 1 && p.ff == 1) {
      Box sub{vis.s0 - p.ts, vis.f0 - p.tf, vis.s1 - p.ts, vis.f1 - p.tf};
      PaintUpright(page, mask, sub, p.ts, p.tf, paint);
      return;
    }
    // The other quarter-turns and reflections walk every sample of mb and paint only those that
    // land inside vis.
    for (int64_t s = mb.s0; s < mb.s1; s++) {
      const uint8_t* row = mask.Line(s);
      for (int64_t k = mb.f0 >> 3; k <= (mb.f1 - 1) >> 3; k++) {
        if (row[k] == 0) continue;
        for (int i = 0; i < 8; i++) {
          int64_t f = k * 8 + i;
          if (f < mb.f0 || f >= mb.f1 || !(row[k] & (0x80 >> i))) continue;
          int64_t ps, pf;
          toPage(s, f, &ps, &pf);
          if (ps >= vis.s0 && ps < vis.s1 && pf >= vis.f0 && pf < vis.f1)
            PaintPixel(page, ps, pf, paint);
        }
      }
    }
    return;
  }
  // The pixel-centre test needs the inverse map, so a singular or non-finite map paints nothing.
  if (!m.Finite() || !m.Invertible()) return;
  // Any other map: every page pixel whose centre maps back onto a set sample.
  double xs[4], ys[4];
  // These are corners of the continuous mask box (s1 and f1 are far edges, not last samples), so
  // their bounding box holds the whole image under any affine map.
  m.Apply(double(mb.s0), double(mb.f0), &xs[0], &ys[0]);
  m.Apply(double(mb.s1), double(mb.f0), &xs[1], &ys[1]);
  m.Apply(double(mb.s0), double(mb.f1), &xs[2], &ys[2]);
  m.Apply(double(mb.s1), double(mb.f1), &xs[3], &ys[3]);
  Box img;
  CentreRange(*std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4), &img.s0, &img.s1);
  CentreRange(*std::min_element(ys, ys + 4), *std::max_element(ys, ys + 4), &img.f0, &img.f1);
  // One pixel more on each side: whether a centre on the edge maps inside is the
  // inverse map's to say.
  img = {img.s0 - 1, img.f0 - 1, img.s1 + 1, img.f1 + 1};
  Box vis = Intersect(img, area);
  if (vis.Empty()) return;
  Affine inv = m.Inverse();
  for (int64_t s = vis.s0; s < vis.s1; s++) {
    for (int64_t f = vis.f0; f < vis.f1; f++) {
      double x, y;
      // The pixel's centre mapped back into the mask; floor picks the sample whose unit square
      // holds it.
      inv.Apply(s + 0.5, f + 0.5, &x, &y);
      double fx = std::floor(x), fy = std::floor(y);
      if (fx < double(mb.s0) || fx >= double(mb.s1) || fy < double(mb.f0) ||
          fy >= double(mb.f1))
        continue;
      if (Sample(mask, int64_t(fx), int64_t(fy))) PaintPixel(page, s, f, paint);
    }
  }
}

BitStats CountBits(const Raster& mask, const Box& box) {
  BitStats st;
  Box b = Intersect(box, mask.Bounds());
  if (b.Empty()) return st;
  int64_t k0 = b.f0 >> 3, k1 = (b.f1 - 1) >> 3;
  // head keeps samples from b.f0&7 onward in the first byte, and tail keeps those through
  // (b.f1-1)&7 in the last.
  uint8_t head = uint8_t(0xFF >> (b.f0 & 7));
  uint8_t tail = uint8_t(0xFF << (7 - ((b.f1 - 1) & 7)));
  // Starts inverted, with far edges as near ones, so the first line that has a set sample sets
  // each side through min and max.
  st.bounds = {b.s1, b.f1, b.s0, b.f0};
  for (int64_t s = b.s0; s < b.s1; s++) {
    const uint8_t* row = mask.Line(s);
    int64_t first = -1, last = -1;
    for (int64_t k = k0; k <= k1; k++) {
      uint8_t v = row[k];
      if (k == k0) v &= head;
      if (k == k1) v &= tail;
      if (v == 0) continue;
      st.count += std::popcount(unsigned(v));
      // Zeros are counted within the 8-bit byte. For example, v = 0x18 at k = 1 gives first = 11
      // and last = 12, so f spans [11, 13).
      if (first < 0) first = k * 8 + std::countl_zero(uint8_t(v));
      last = k * 8 + 7 - std::countr_zero(uint8_t(v));
    }
    if (first < 0) continue;
    st.bounds.s0 = std::min(st.bounds.s0, s);
    st.bounds.s1 = std::max(st.bounds.s1, s + 1);
    st.bounds.f0 = std::min(st.bounds.f0, first);
    st.bounds.f1 = std::max(st.bounds.f1, last + 1);
  }
  // With no set sample the bounds would stay inverted, so they are replaced by the empty default.
  if (st.count == 0) st.bounds = Box{};
  return st;
}

}  // namespace imager
