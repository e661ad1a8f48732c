// The built-in 128 x 128 8-bit gray image of ciicheckimage and ciicheckimage3: each sample
// is its row plus its column plus a smooth dome of at most 55 centred in the image that
// falls to 0 at 55 samples from the centre. It is symmetric about the main diagonal, 0 in
// the first corner, and its first row and first column are the ramp 0..127.
#pragma once

#include <array>
#include <cstdint>

namespace ciiprograms {

inline constexpr int kImageSize = 128;

constexpr std::array<unsigned char, kImageSize * kImageSize> MakeBuiltinImage() {
  std::array<unsigned char, kImageSize * kImageSize> image{};
  // Distances are kept doubled so that the centre (63.5, 63.5) is a whole number.
  constexpr int64_t kRadius2 = 4 * 55 * 55;  // (2 * 55)^2
  for (int row = 0; row < kImageSize; row++) {
    for (int col = 0; col < kImageSize; col++) {
      const int64_t dr = 2 * row - (kImageSize - 1), dc = 2 * col - (kImageSize - 1);
      const int64_t d2 = dr * dr + dc * dc;
      int64_t dome = 0;
      if (d2 < kRadius2) {
        const int64_t rest = kRadius2 - d2;  // (1 - d^2/r^2)^2 scaled by r^4, rounded
        dome = (55 * rest * rest + kRadius2 * kRadius2 / 2) / (kRadius2 * kRadius2);
      }
      image[size_t(row * kImageSize + col)] = static_cast<unsigned char>(row + col + dome);
    }
  }
  return image;
}

inline constexpr std::array<unsigned char, kImageSize * kImageSize> kBuiltinImage =
    MakeBuiltinImage();

}  // namespace ciiprograms
