// Packed sample rasters of the imaging stand-in and the painting it does on them.
//
// Samples are packed most significant bit first (the raster convention of the whole
// system): in a 2-bit raster pixel 0 of a byte is its two high bits, in a 1-bit raster its
// high bit. Every line starts on a byte boundary.
//
// A 2-bit highlight pixel holds a code: the high bit is black toner, the low bit highlight
// toner. So 0 is white, 1 highlight, 2 black and 3 both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imager/core/geometry.h"

namespace imager {

enum : uint8_t { kWhite = 0, kHighlight = 1, kBlack = 2, kBoth = 3 };

struct Raster {
  uint8_t* base = nullptr;
  int64_t lines = 0;
  int64_t pixels = 0;        // samples per line
  int bits = 1;              // bits per sample: 1 or 2
  int64_t bytesPerLine = 0;  // the distance between line starts

  uint8_t* Line(int64_t s) const { return base + s * bytesPerLine; }
  Box Bounds() const { return {0, 0, lines, pixels}; }
};

// How marks change a 2-bit pixel: an opaque paint replaces its code; a toner paint
// (overprint) adds the bits of `code` and keeps the rest.
struct Paint {
  uint8_t code = kBlack;
  bool overprint = false;
};

// Paints the pixels of `box` (clipped to the raster) on a 2-bit raster.
void PaintBox(const Raster& page, const Box& box, Paint paint);

// Where the samples of a mask land on the page when the mask's map is a quarter-turn
// rotation or reflection with unit scale and whole-pixel offset: mask sample (s, f)
// covers page pixel (ss*s + sf*f + ts, fs*s + ff*f + tf).
struct Placement {
  int ss = 1, sf = 0, fs = 0, ff = 1;
  int64_t ts = 0, tf = 0;
};
// The placement equal to the continuous map m (mask coordinates to page coordinates),
// when m is one; false otherwise.
bool SnapPlacement(const Affine& m, Placement* out);

// Paints, on the 2-bit raster `page`, every pixel inside `clip` that is covered by a set
// sample of `mask` (a 1-bit raster) within `maskBox`, the mask's samples being mapped to
// page coordinates by m. An exact placement copies sample for pixel; any other invertible
// map paints each pixel whose centre falls on a set sample.
void PaintMask(const Raster& page, const Box& clip, const Raster& mask, const Box& maskBox,
               const Affine& m, Paint paint);

// The set samples of a 1-bit raster within `box`: their count and their bounding box
// (empty when the count is 0).
struct BitStats {
  int64_t count = 0;
  Box bounds;
};
BitStats CountBits(const Raster& mask, const Box& box);

}  // namespace imager
