// Transfer tables of the image programs: 256 floats indexed by sample value.
#pragma once

namespace ciiprograms {

// A parabola, 0 at both ends and close to 1 in the middle: v := i / 255 in double rounded
// to single; (v - v * v) in single; times 4 in double, rounded to single.
inline void SetUpTransfer(float* t) {
  for (int i = 0; i < 256; i++) {
    const float v = float(i / 255.0);
    const float d = v - v * v;
    t[i] = float(d * 4.0);
  }
}

inline void SetUpIdentityTransfer(float* t) {
  for (int i = 0; i < 256; i++) t[i] = float(i / 255.0);
}

}  // namespace ciiprograms
