// PackBits compression of 1-bit rasters, row by row.
//
// The packed form of a box of samples is its rows, each ceil(width / 8) bytes with the
// box's first sample in the high bit of the first byte and the bits past the width zero,
// each row coded on its own: a control byte n of 0..127 is followed by n + 1 literal
// bytes, one of 129..255 by one byte repeated 257 - n times; 128 is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imager/core/raster.h"

namespace imager {

inline int64_t PackedRowBytes(int64_t width) { return (width + 7) / 8; }

// Appends the packed rows of `box` (within the 1-bit raster) to out.
void PackBox(const Raster& mask, const Box& box, std::vector<uint8_t>* out);

// Unpacks data into rows x rowBytes bytes at out (rows rowStride bytes apart, rowStride >=
// rowBytes). False when the data is malformed: it ends early, overruns a row or leaves
// bytes over.
bool UnpackRows(const uint8_t* data, size_t n, int64_t rows, int64_t rowBytes, uint8_t* out,
                int64_t rowStride);

}  // namespace imager
