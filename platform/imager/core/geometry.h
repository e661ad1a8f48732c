// Geometry of the imaging stand-in: affine maps and integer boxes.
//
// Device coordinates are (s, f): s counts scan lines (the slow direction), f counts pixels
// along a line (the fast direction). Pixel (i, j) covers [i, i+1) x [j, j+1); a pixel is
// covered by a shape when its centre (i + 0.5, j + 0.5) lies inside the shape.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace imager {

// x' = a*x + b*y + c, y' = d*x + e*y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

  static Affine Scale(double sx, double sy) { return {sx, 0, 0, 0, sy, 0}; }
  static Affine Translate(double tx, double ty) { return {1, 0, tx, 0, 1, ty}; }

  void Apply(double x, double y, double* ox, double* oy) const {
    *ox = a * x + b * y + c;
    *oy = d * x + e * y + f;
  }
  double Det() const { return a * e - b * d; }
  bool Invertible() const { return std::isfinite(Det()) && Det() != 0; }
  // The inverse map; the caller checks Invertible() first.
  Affine Inverse() const {
    double k = 1.0 / Det();
    Affine r{e * k, -b * k, 0, -d * k, a * k, 0};
    r.c = -(r.a * c + r.b * f);
    r.f = -(r.d * c + r.e * f);
    return r;
  }
  bool Finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
  }
};

// The map that applies `first` and then `then`.
inline Affine Compose(const Affine& then, const Affine& first) {
  return {then.a * first.a + then.b * first.d, then.a * first.b + then.b * first.e,
          then.a * first.c + then.b * first.f + then.c,
          then.d * first.a + then.e * first.d, then.d * first.b + then.e * first.e,
          then.d * first.c + then.e * first.f + then.f};
}

// A box of samples: lines [s0, s1), pixels [f0, f1). Empty when s0 >= s1 or f0 >= f1.
struct Box {
  int64_t s0 = 0, f0 = 0, s1 = 0, f1 = 0;
  bool Empty() const { return s0 >= s1 || f0 >= f1; }
  int64_t Lines() const { return s1 - s0; }
  int64_t Pixels() const { return f1 - f0; }
};

inline Box Intersect(const Box& x, const Box& y) {
  return {std::max(x.s0, y.s0), std::max(x.f0, y.f0), std::min(x.s1, y.s1),
          std::min(x.f1, y.f1)};
}

// The pixels whose centres lie in [lo, hi) along one axis, as a half-open index range,
// clamped to what a 64-bit index can hold.
inline void CentreRange(double lo, double hi, int64_t* i0, int64_t* i1) {
  auto clamp = [](double v) { return std::clamp(v, -4.0e18, 4.0e18); };
  *i0 = int64_t(std::ceil(clamp(lo - 0.5)));
  *i1 = int64_t(std::ceil(clamp(hi - 0.5)));
}

}  // namespace imager
