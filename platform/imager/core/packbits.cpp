/*
 * Packs boxes of a 1-bit raster into PackBits rows and decodes them back. PackBox realigns each
 * row of the box to start on a byte boundary, masks its tail bits and hands it to PackRow.
 * PackedRows decodes one row per Next call and keeps its offset between calls, so rows must be
 * read in order; UnpackRows drives it over a whole buffer.
 */
#include "platform/imager/core/packbits.h"

#include <cstring>

namespace imager {

namespace {

void PackRow(const uint8_t* row, int64_t n, std::vector<uint8_t>* out) {
  int64_t i = 0;
  while (i < n) {
    int64_t j = i + 1;
    while (j < n && j - i < 128 && row[j] == row[i]) j++;
    if (j - i >= 2) {
      // A run of 5 gives 252, which the reader turns back into 257 - 252 = 5.
      out->push_back(uint8_t(257 - (j - i)));
      out->push_back(row[i]);
      i = j;
      continue;
    }
    // Literals up to the next run of three equal bytes, at most 128 of them.
    int64_t start = i;
    while (i < n && i - start < 128) {
      // A run of three or more is left for the run branch, while a pair stays in the literals.
      if (i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      i++;
    }
    out->push_back(uint8_t(i - start - 1));
    out->insert(out->end(), row + start, row + i);
  }
}

}  // namespace

void PackBox(const Raster& mask, const Box& box, std::vector<uint8_t>* out) {
  if (box.Empty()) return;
  const int64_t width = box.Pixels(), rowBytes = PackedRowBytes(width);
  const int shift = int(box.f0 & 7);
  std::vector<uint8_t> tmp(size_t(rowBytes), 0);
  for (int64_t s = box.s0; s < box.s1; s++) {
    const uint8_t* src = mask.Line(s) + (box.f0 >> 3);
    if (shift == 0) {
      std::memcpy(tmp.data(), src, size_t(rowBytes));
    } else {
      // Bytes that straddle: the next source byte is read only while it holds samples of
      // the box.
      int64_t srcBytes = ((box.f0 & 7) + width + 7) / 8;
      for (int64_t k = 0; k < rowBytes; k++) {
        uint8_t lo = k + 1 < srcBytes ? src[k + 1] : 0;
        // With shift 3, output byte k takes the low five bits of src[k] and the top three bits of
        // src[k + 1].
        tmp[size_t(k)] = uint8_t((src[k] << shift) | (lo >> (8 - shift)));
      }
    }
    // Clears the bits past the width: a width of 13 keeps the top 5 bits of the last byte (mask
    // 0xF8).
    if (width & 7) tmp[size_t(rowBytes - 1)] &= uint8_t(0xFF << (8 - (width & 7)));
    PackRow(tmp.data(), rowBytes, out);
  }
}

bool PackedRows::Next(int64_t rowBytes, uint8_t* out) {
  int64_t k = 0;
  while (k < rowBytes) {
    if (i_ >= n_) return false;
    const uint8_t c = data_[i_++];
    if (c < 128) {
      const int64_t len = c + 1;
      if (len > rowBytes - k || size_t(len) > n_ - i_) return false;
      if (out != nullptr) std::memcpy(out + k, data_ + i_, size_t(len));
      i_ += size_t(len);
      k += len;
    } else if (c > 128) {
      const int64_t len = 257 - c;
      if (len > rowBytes - k || i_ >= n_) return false;
      if (out != nullptr) std::memset(out + k, data_[i_], size_t(len));
      i_++;
      k += len;
    }
  }
  return true;
}

bool UnpackRows(const uint8_t* data, size_t n, int64_t rows, int64_t rowBytes, uint8_t* out,
                int64_t rowStride) {
  PackedRows packed(data, n);
  for (int64_t r = 0; r < rows; r++)
    if (!packed.Next(rowBytes, out + r * rowStride)) return false;
  return packed.AtEnd();
}

}  // namespace imager
