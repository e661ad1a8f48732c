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

// The fewest packed bytes that can code `rows` rows of rowBytes bytes: a control byte codes
// at most 128 bytes of a row and is followed by at least one byte.
inline int64_t MinPackedBytes(int64_t rows, int64_t rowBytes) {
  return rows * 2 * ((rowBytes + 127) / 128);
}

// Packed rows read one at a time, so a reader needs no more than a row of storage.
class PackedRows {
 public:
  PackedRows(const uint8_t* data, size_t n) : data_(data), n_(n) {}
  // Unpacks the next row of rowBytes bytes into out, or only checks it when out is null.
  // False when the data ends early or a run overruns the row.
  bool Next(int64_t rowBytes, uint8_t* out);
  // How many bytes the rows read so far took; all of them when the data is used up.
  size_t Used() const { return i_; }
  bool AtEnd() const { return i_ == n_; }

 private:
  const uint8_t* data_;
  size_t n_;
  size_t i_ = 0;
};

// Unpacks data into rows x rowBytes bytes at out (rows rowStride bytes apart, rowStride >=
// rowBytes). False when the data is malformed: it ends early, overruns a row or leaves
// bytes over.
bool UnpackRows(const uint8_t* data, size_t n, int64_t rows, int64_t rowBytes, uint8_t* out,
                int64_t rowStride);

}  // namespace imager
