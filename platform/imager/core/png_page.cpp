/*
 * Draws a master page as an RGB PNG. It measures the page's extent from every layer's box corners
 * and sizes the picture in units of the first layer's sample. It then multiplies each set sample's
 * layer colour into its pixel, deflates the rows and writes the signature and the IHDR, IDAT and
 * IEND chunks through ReplaceFile.
 */
#include "platform/imager/core/png_page.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/imager/core/file_errors.h"
#include "platform/imager/core/new_file.h"
#include "platform/imager/core/packbits.h"

namespace imager {

namespace {

constexpr int64_t kMaxSide = 30000;
constexpr int64_t kMinPixelBudget = int64_t(1) << 20;

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out->insert(out->end(), b, b + 4);
}

void Chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t n) {
  Put32(out, uint32_t(n));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + n);
  // The CRC covers the chunk type and data but not the length word, as PNG requires.
  uLong crc = crc32(0, out->data() + start, uInt(n + 4));
  Put32(out, uint32_t(crc));
}

}  // namespace

bool WritePagePng(const MasterPage& page, const std::string& path, std::string* error) {
  const std::string name = "page " + std::to_string(page.number);
  if (page.layers.empty()) {
    *error = name + " has no layers";
    return false;
  }
  // The grid: the first layer's sample size, over the union of every layer's box.
  const double unit = std::sqrt(std::fabs(page.layers[0].Map().Det()));
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  int64_t samples = 0;
  for (const MasterLayer& l : page.layers) {
    Affine m = l.Map();
    for (int c = 0; c < 4; c++) {
      double x, y;
      // Bit 0 of c picks s0 or s1 and bit 1 picks f0 or f1, so the four values of c give the four
      // corners.
      m.Apply(double(c & 1 ? l.box.s1 : l.box.s0), double(c & 2 ? l.box.f1 : l.box.f0), &x, &y);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    samples += l.box.Lines() * l.box.Pixels();
  }
  // Rounded, so an extent of 99.6 units becomes 100 pixels.
  const double wd = std::round((x1 - x0) / unit), ht = std::round((y1 - y0) / unit);
  // Written as negations so that a NaN result also fails.
  if (!(unit > 0) || !(wd >= 1 && ht >= 1)) {
    *error = name + " is empty, no picture";
    return false;
  }
  // A picture has no more pixels than the page's layers have samples (or than a small
  // picture has), so a few bytes of master never make a huge one.
  if (wd > kMaxSide || ht > kMaxSide || wd * ht > double(std::max(samples, kMinPixelBudget))) {
    char size[64];
    std::snprintf(size, sizeof size, "%.0f x %.0f", wd, ht);
    *error = name + " is too large for a picture (" + size + " pixels for " +
             std::to_string(samples) + " samples)";
    return false;
  }
  const int64_t w = int64_t(wd), h = int64_t(ht);
  // Each row: a filter byte (0) and w RGB pixels.
  const int64_t stride = 1 + 3 * w;
  // Starts all white with 255 in every byte; the filter bytes are then set back to 0.
  std::vector<uint8_t> img(size_t(stride * h), 255);
  for (int64_t r = 0; r < h; r++) img[size_t(r * stride)] = 0;
  std::vector<uint8_t> row;
  for (const MasterLayer& l : page.layers) {
    auto level = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
    const double mul[3] = {level(l.colour.r), level(l.colour.g), level(l.colour.b)};
    const Affine m = l.Map();
    const int64_t rowBytes = PackedRowBytes(l.box.Pixels());
    row.resize(size_t(rowBytes));
    PackedRows rows(l.packed, l.packedBytes);
    for (int64_t s = 0; s < l.box.Lines(); s++) {
      if (!rows.Next(rowBytes, row.data())) {
        *error = name + ": a layer's packed rows are malformed";
        return false;
      }
      for (int64_t k = 0; k < rowBytes; k++) {
        if (row[size_t(k)] == 0) continue;
        for (int64_t f = k * 8; f < std::min(k * 8 + 8, l.box.Pixels()); f++) {
          if (!((row[size_t(k)] >> (7 - (f & 7))) & 1)) continue;
          double x, y;
          // Each sample's centre is mapped, so a pixel takes the samples whose centres fall inside
          // it.
          m.Apply(double(l.box.s0 + s) + 0.5, double(l.box.f0 + f) + 0.5, &x, &y);
          // Picture rows count down from the top edge y1, so a larger y lands higher in the
          // picture.
          int64_t c = int64_t(std::floor((x - x0) / unit)), r = int64_t(std::floor((y1 - y) / unit));
          // Samples that fall outside the grid after rounding are dropped.
          if (c < 0 || c >= w || r < 0 || r >= h) continue;
          uint8_t* px = &img[size_t(r * stride + 1 + 3 * c)];
          // Multiplying keeps overlaps darker: white 255 under a colour of 0.5 gives 128, and a
          // second 0.5 layer gives 64.
          for (int j = 0; j < 3; j++) px[j] = uint8_t(std::lround(px[j] * mul[j]));
        }
      }
    }
  }
  std::vector<uint8_t> packed(compressBound(uLong(img.size())));
  uLongf packedLen = uLongf(packed.size());
  // Compression level 1, the fastest.
  if (compress2(packed.data(), &packedLen, img.data(), uLong(img.size()), 1) != Z_OK) {
    *error = "cannot compress the picture";
    return false;
  }
  // Frees the raw rows before the file's bytes are built.
  img = {};
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(&ihdr, uint32_t(w));
  Put32(&ihdr, uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  Chunk(&out, "IHDR", ihdr.data(), ihdr.size());
  Chunk(&out, "IDAT", packed.data(), packedLen);
  Chunk(&out, "IEND", nullptr, 0);
  if (int code = ReplaceFile(path, out); code != 0) {
    *error = path + ": " + FileFailureOf(code).text;
    return false;
  }
  return true;
}

}  // namespace imager
