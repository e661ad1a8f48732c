// Colour mapping of the highlight context: a colour becomes one of the four pixel codes.
//
// Without a table the nearest of white, black and the highlight colour is taken (squared
// distance in RGB; ties go to white, then black, then the highlight colour); code 3 (both
// toners) comes only from a table.
//
// A mapping table is 524,288 bytes: four 2-bit codes per byte, most significant first,
// indexed by (R << 14) | (G << 7) | B where R, G and B are the components (0 to 1) scaled
// to 0..127 and rounded to nearest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imager {

struct RGB {
  float r = 0, g = 0, b = 0;
};

inline constexpr size_t kTableBytes = 524288;

// The table index of a colour (components clamped to [0, 1], NaN taken as 0).
uint32_t TableIndex(RGB c);
// The code a table gives a colour.
uint8_t TableCode(const uint8_t* table, RGB c);
// The nearest of white, black and the highlight colour.
uint8_t NearestCode(RGB c, RGB highlight);

}  // namespace imager
