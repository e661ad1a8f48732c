// Colour operators, sampled images and halftone screens. Samples are read most
// significant bit first; a colour operator maps a sample through its transfer table (when
// it has one) and then its sample range to an intensity, 0 black and 1 white. Tables and
// screens are copied when their objects are made, so the caller's storage can go at once.
// Image sample (s, f) covers the unit square at user (f, s).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cii/device.h"

namespace ciidevice {
namespace {

// Caps the side of a raster box and of a streamed image in samples; CheckRaster compares box
// differences against it, so a box may span up to this many samples on each axis.
constexpr int kMaxSide = 1 << 15;
// Caps the entries of a transfer table; TableText also checks it, so an out-of-range count is
// never used to read a table for the trace.
constexpr int kMaxTransfer = 1 << 16;
// Caps the bytes StreamImage buffers for one image (64 MiB), after line padding is counted.
constexpr size_t kMaxStreamBytes = size_t(64) << 20;
// The most bytes asked of an image source in one read; the chunk buffer has this size.
constexpr size_t kReadChunk = 4096;
// Caps the threshold cells one screen may hold (its s extent times its f extent).
constexpr long long kMaxScreenCells = 1 << 20;
// Caps the rasters of a separation image and the separations of halftone properties; the trace
// lists them only when the count is within 1 to this.
constexpr int kMaxSeparations = 16;

// Writes sWhite before sBlack, the order the fields are named in.
std::string RangeText(const CII_SampleRange* r) {
  return r == nullptr ? "NIL" : "{" + Num(r->sWhite) + ", " + Num(r->sBlack) + "}";
}

// The checksum reads count floats, so it is only taken for a count that MakeColorOperator could
// accept; otherwise the table is named but not read.
std::string TableText(const float* t, int count) {
  if (t == nullptr) return "NIL";
  if (count <= 0 || count > kMaxTransfer) return "table";
  return "table crc " + Hex32(Crc32(t, sizeof(float) * size_t(count)));
}

// ---------------------------------------------------------------------------------------
// Colour operators
// ---------------------------------------------------------------------------------------

CII_RES MakeColorOperator(Call& c, const CII_SampleRange* range, int count,
                          float* const* tables, int components, CII_ColorOperator* out) {
  // Shared by the gray and RGB makers, which have already cleared out, so a refused or failed call
  // leaves a NIL result.
  if (c.Refused()) return c.Refusal();
  if (range == nullptr || out == nullptr) return c.Fail(CII_RES_nilFault, "NIL range or result");
  // Equal ends would make Level divide by zero, and a non-finite end would make every level
  // meaningless.
  if (!std::isfinite(range->sWhite) || !std::isfinite(range->sBlack) ||
      range->sWhite == range->sBlack)
    return c.Fail(CII_RES_illegalArguments, "sample range empty or not finite");
  // A count of zero means no transfer tables at all: the table pointers are then never read and
  // may be NIL.
  if (count < 0 || count > kMaxTransfer)
    return c.Fail(CII_RES_illegalArguments, "transfer count out of range");
  // Checks every table before anything is made, so a bad third table leaves no object behind.
  for (int i = 0; i < components && count > 0; i++) {
    if (tables[i] == nullptr) return c.Fail(CII_RES_nilFault, "NIL transfer table");
    if (!Finite(tables[i], count)) return c.Fail(CII_RES_illegalArguments, "transfer table not finite");
  }
  ColorOperatorState st;
  st.components = components;
  st.range = *range;
  st.transferCount = count;
  // The tables are copied here, which is what lets the caller free its arrays as soon as the call
  // returns.
  for (int i = 0; i < components && count > 0; i++) st.transfer[i].assign(tables[i], tables[i] + count);
  // Make hands out a new record with the next id and registers it; the finished state is then
  // moved into that object.
  c.D().Make(Kind::ColorOperator, out).colorOperator = std::move(st);
  return c.Return(CII_RES_ok, c.D().IdOf(*out));
}

CII_RES MakeGrayColorOperator(CII_Handle h, CII_SampleRange* range, int count, float* transfer,
                              CII_ColorOperator* out) {
  // Cleared before the Call is built, so even a refused call returns a NIL operator.
  ClearOut(out);
  Call c(h, "MakeGrayColorOperator(" + RangeText(range) + ", " + Num(count) + ", " +
                TableText(transfer, count) + ")");
  // Wrapping the single table in an array lets one maker serve both gray and RGB.
  float* tables[1] = {transfer};
  return MakeColorOperator(c, range, count, tables, 1, out);
}

CII_RES MakeRGBColorOperator(CII_Handle h, CII_SampleRange* range, int count, float* red,
                             float* green, float* blue, CII_ColorOperator* out) {
  ClearOut(out);
  Call c(h, "MakeRGBColorOperator(" + RangeText(range) + ", " + Num(count) + ", " +
                TableText(red, count) + ", " + TableText(green, count) + ", " +
                TableText(blue, count) + ")");
  // Table order fixes the component order: red goes to bits 16 to 23 of a pixel, blue to bits 0 to
  // 7.
  float* tables[3] = {red, green, blue};
  return MakeColorOperator(c, range, count, tables, 3, out);
}

CII_RES DestroyColorOperator(CII_Handle h, CII_ColorOperator co) {
  return DestroyObject(h, "DestroyColorOperator", co, Kind::ColorOperator);
}

// The sample indexes the transfer table, with values past the end taken as the last entry (count
// 4, sample 9 gives entry 3), and the result is placed on the range. For example, with sWhite 255
// and sBlack 0, value 128 gives 128/255, about 0.502, so level 128. With sWhite 0 and sBlack 255,
// value 0 gives 1, so white.
uint8_t Level(const ColorOperatorState& op, int component, uint32_t sample) {
  double v = sample;
  if (op.transferCount > 0)
    v = op.transfer[component][std::min<size_t>(sample, size_t(op.transferCount) - 1)];
  const double i = (v - op.range.sBlack) / (double(op.range.sWhite) - op.range.sBlack);
  // NaN becomes black; other values are clamped to 0..1 before scaling, so samples outside the
  // range saturate instead of wrapping.
  return uint8_t(std::lround(std::isnan(i) ? 0 : std::clamp(i, 0.0, 1.0) * 255));
}

// One pixel of samples (one per component) as 0x00RRGGBB.
uint32_t PixelOf(const ColorOperatorState& op, const uint32_t* samples) {
  // Gray copies its one level into all three channels: level 0x80 times 0x010101 gives 0x808080.
  if (op.components == 1) return uint32_t(Level(op, 0, samples[0])) * 0x010101u;
  return uint32_t(Level(op, 0, samples[0])) << 16 | uint32_t(Level(op, 1, samples[1])) << 8 |
         Level(op, 2, samples[2]);
}

// ---------------------------------------------------------------------------------------
// Rasters
// ---------------------------------------------------------------------------------------

uint32_t ReadBits(const unsigned char* base, uint64_t bit, unsigned n) {
  uint32_t v = 0;
  // Bits are taken most significant first and may cross byte boundaries. From the byte 10110100,
  // three bits starting at bit 2 are 1, 1, 0, which gives 6.
  for (unsigned i = 0; i < n; i++, bit++) v = v << 1 | ((base[bit >> 3] >> (7 - (bit & 7))) & 1u);
  return v;
}

// Callers keep s and f inside the box. With bitIndex 0, 32 bits a line, 4 bits a sample and the
// box starting at 0, sample (2, 3) starts at bit 64 + 12 = 76, which is byte 9, bit 4.
uint32_t Sample(const CII_RasterRep& r, int s, int f) {
  const uint64_t bit = r.bitIndex + uint64_t(s - r.sMinBox) * r.bitsPerLine +
                       uint64_t(f - r.fMinBox) * r.bitsPerSample;
  return ReadBits(reinterpret_cast<const unsigned char*>(r.basePointer), bit, r.bitsPerSample);
}

std::string RasterText(const CII_RasterRep* r) {
  if (r == nullptr) return "NIL";
  return "raster s " + Num(r->sMinBox) + ".." + Num(r->sMaxBox) + " f " + Num(r->fMinBox) +
         ".." + Num(r->fMaxBox) + ", " + Num((long long)r->bitsPerSample) + " bit a sample, " +
         Num((long long)r->bitsPerLine) + " a line, from bit " + Num((long long)r->bitIndex);
}

// Boxes are half-open (callers loop while s < sMaxBox), so an empty box passes here. Differences
// are taken in 64 bits so that extreme bounds cannot overflow. Checks run in order and the first
// failure is the one reported.
CII_RES CheckRaster(Call& c, const CII_RasterRep* r) {
  if (r == nullptr) return c.Fail(CII_RES_nilFault, "NIL raster");
  if (r->basePointer == nullptr) return c.Fail(CII_RES_nilFault, "raster without samples");
  if (r->sMaxBox < r->sMinBox || r->fMaxBox < r->fMinBox)
    return c.Fail(CII_RES_illegalArguments, "raster box turned inside out");
  if (int64_t(r->sMaxBox) - r->sMinBox > kMaxSide || int64_t(r->fMaxBox) - r->fMinBox > kMaxSide)
    return c.Fail(CII_RES_wrongSize, "raster too large");
  if (r->bitsPerSample < 1 || r->bitsPerSample > 16)
    return c.Fail(CII_RES_illegalArguments, "bits per sample out of range");
  // Each line must hold the whole f extent: 10 samples of 4 bits need a bitsPerLine of at least
  // 40.
  if (uint64_t(r->fMaxBox - r->fMinBox) * r->bitsPerSample > r->bitsPerLine)
    return c.Fail(CII_RES_wrongSize, "lines shorter than the raster box");
  return CII_RES_ok;
}

// Copies the operator's state, so drawing works from the copy and the object table is not
// consulted again. When the lookup fails, Find has already written the error, and its nonzero
// result is simply passed back.
CII_RES ColorOperatorOf(Call& c, CII_ColorOperator co, ColorOperatorState* op) {
  CII_RES res = CII_RES_ok;
  Object* o = c.Find(co, Kind::ColorOperator, &res);
  if (o != nullptr) *op = o->colorOperator;
  return res;
}

// Checksums sample values (two bytes each when wider than 8 bits) as they are read.
struct SampleSum {
  uint32_t crc = 0;
  long long count = 0;
  // Samples wider than 8 bits add two bytes, high byte first; others add only their low byte. The
  // running crc is passed into each call, so the sum covers every sample in reading order.
  void Add(uint32_t v, unsigned bits) {
    unsigned char b[2] = {uint8_t(v >> 8), uint8_t(v)};
    crc = bits > 8 ? Crc32(b, 2, crc) : Crc32(b + 1, 1, crc);
    count++;
  }
  std::string Text(int lines) const {
    return Num(lines) + " lines, " + Num(count) + " samples, crc " + Hex32(crc);
  }
};

CII_RES BufferedSeparationImage(CII_Handle h, CII_RasterRep** rasters, int count, int sStart,
                                int sEnd, CII_ColorOperator co, CII_Boolean interpolate) {
  // The list is read for the trace only when the count is in range, so a bad count never makes it
  // index past the array; "?" marks a non-NIL list with such a count.
  std::string list = "NIL";
  if (rasters != nullptr && count >= 1 && count <= kMaxSeparations) {
    list = "[";
    for (int i = 0; i < count; i++) list += (i ? "; " : "") + RasterText(rasters[i]);
    list += "]";
  } else if (rasters != nullptr) {
    list = "?";
  }
  Call c(h, "BufferedSeparationImage(" + list + ", " + Num(count) + ", " + Num(sStart) + ", " +
                Num(sEnd) + ", " + IdIn(h, co) + ", " + Num(interpolate) + ")");
  if (c.Refused()) return c.Refusal();
  ColorOperatorState op;
  // The operator is checked before the rasters, so a call with both wrong reports the operator.
  if (CII_RES r = ColorOperatorOf(c, co, &op)) return r;
  if (rasters == nullptr) return c.Fail(CII_RES_nilFault, "NIL rasters");
  // Operators have one or three components, so this also keeps count within the three-slot pixel
  // array used below.
  if (count != op.components)
    return c.Fail(CII_RES_wrongSize, "one raster is needed for every colour component");
  for (int i = 0; i < count; i++) {
    // Each raster is checked before it is compared with the first; the first was checked on the
    // first pass, so both are valid by then.
    if (CII_RES r = CheckRaster(c, rasters[i])) return r;
    const CII_RasterRep &a = *rasters[0], &b = *rasters[i];
    if (a.sMinBox != b.sMinBox || a.sMaxBox != b.sMaxBox || a.fMinBox != b.fMinBox || a.fMaxBox != b.fMaxBox)
      return c.Fail(CII_RES_wrongShape, "separations of different boxes");
  }
  if (sStart > sEnd) return c.Fail(CII_RES_illegalArguments, "scan lines turned inside out");
  const CII_RasterRep& box = *rasters[0];
  const int s0 = std::max(sStart, box.sMinBox), s1 = std::min(sEnd, box.sMaxBox);
  const int lines = std::max(0, s1 - s0), w = box.fMaxBox - box.fMinBox;
  std::vector<uint32_t> rgb(size_t(lines) * size_t(w));
  SampleSum sum;
  for (int s = s0; s < s1; s++)
    for (int f = box.fMinBox; f < box.fMaxBox; f++) {
      uint32_t px[3] = {0, 0, 0};
      for (int i = 0; i < count; i++) {
        px[i] = Sample(*rasters[i], s, f);
        sum.Add(px[i], rasters[i]->bitsPerSample);
      }
      rgb[size_t(s - s0) * size_t(w) + size_t(f - box.fMinBox)] = PixelOf(op, px);
    }
  Device& d = c.D();
  // Sample (s, f) lands at user (f, s), so the image's origin is the box's first f and the first
  // drawn line.
  d.canvas.Image(rgb, w, lines, box.fMinBox, s0, d.matrix, interpolate != 0);
  return c.Return(CII_RES_ok, sum.Text(lines));
}

CII_RES BufferedInterleavedImage(CII_Handle h, CII_RasterRep* raster, int samplesPerPixel,
                                 int sStart, int sEnd, CII_ColorOperator co,
                                 CII_Boolean interpolate) {
  Call c(h, "BufferedInterleavedImage(" + RasterText(raster) + ", " + Num(samplesPerPixel) +
                ", " + Num(sStart) + ", " + Num(sEnd) + ", " + IdIn(h, co) + ", " +
                Num(interpolate) + ")");
  if (c.Refused()) return c.Refusal();
  ColorOperatorState op;
  if (CII_RES r = ColorOperatorOf(c, co, &op)) return r;
  // Equal to the operator's components, so 1 or 3: it is never zero, which keeps the division
  // below safe, and never more than the pixel array holds.
  if (samplesPerPixel != op.components)
    return c.Fail(CII_RES_wrongSize, "samples per pixel differ from the colour operator's");
  if (CII_RES r = CheckRaster(c, raster)) return r;
  // Samples of a pixel sit side by side along f. An f extent of 12 with 3 samples gives 4 pixels,
  // and pixel 2 reads f 6, 7 and 8.
  if ((raster->fMaxBox - raster->fMinBox) % samplesPerPixel != 0)
    return c.Fail(CII_RES_wrongShape, "lines do not hold whole pixels");
  if (sStart > sEnd) return c.Fail(CII_RES_illegalArguments, "scan lines turned inside out");
  const int s0 = std::max(sStart, raster->sMinBox), s1 = std::min(sEnd, raster->sMaxBox);
  const int lines = std::max(0, s1 - s0);
  const int w = (raster->fMaxBox - raster->fMinBox) / samplesPerPixel;
  std::vector<uint32_t> rgb(size_t(lines) * size_t(w));
  SampleSum sum;
  for (int s = s0; s < s1; s++)
    for (int p = 0; p < w; p++) {
      uint32_t px[3] = {0, 0, 0};
      for (int i = 0; i < samplesPerPixel; i++) {
        px[i] = Sample(*raster, s, raster->fMinBox + p * samplesPerPixel + i);
        sum.Add(px[i], raster->bitsPerSample);
      }
      rgb[size_t(s - s0) * size_t(w) + size_t(p)] = PixelOf(op, px);
    }
  Device& d = c.D();
  d.canvas.Image(rgb, w, lines, raster->fMinBox, s0, d.matrix, interpolate != 0);
  return c.Return(CII_RES_ok, sum.Text(lines));
}

// Pulls exactly the image's bytes from the source, 4096 at a time, then draws it.
CII_RES StreamImage(CII_Handle h, int sSize, int fSize, int bitsPerSample, int samplesPerPixel,
                    int padBits, CII_ColorOperator co, CII_Boolean interpolate,
                    CII_ImageSource source) {
  Call c(h, "StreamImage(" + Num(sSize) + ", " + Num(fSize) + ", " + Num(bitsPerSample) + ", " +
                Num(samplesPerPixel) + ", " + Num(padBits) + ", " + IdIn(h, co) + ", " +
                Num(interpolate) + ", " + (source ? "source" : "NIL") + ")");
  if (c.Refused()) return c.Refusal();
  ColorOperatorState op;
  if (CII_RES r = ColorOperatorOf(c, co, &op)) return r;
  if (sSize < 1 || fSize < 1 || sSize > kMaxSide || fSize > kMaxSide)
    return c.Fail(CII_RES_wrongSize, "image size out of range");
  if (bitsPerSample != 1 && bitsPerSample != 2 && bitsPerSample != 4 && bitsPerSample != 8 &&
      bitsPerSample != 16)
    return c.Fail(CII_RES_illegalArguments, "bits per sample not 1, 2, 4, 8 or 16");
  if (samplesPerPixel != op.components)
    return c.Fail(CII_RES_wrongSize, "samples per pixel differ from the colour operator's");
  // Padding must be 8 to 64 bits in whole bytes, so every line starts on a byte.
  if (padBits < 8 || padBits > 64 || padBits % 8 != 0)
    return c.Fail(CII_RES_illegalArguments, "line padding not a whole number of bytes");
  if (source == nullptr || source->ImageSourceRead == nullptr)
    return c.Fail(CII_RES_nilFault, "NIL image source");
  const uint64_t lineBits = uint64_t(fSize) * unsigned(samplesPerPixel) * unsigned(bitsPerSample);
  // Line bits are rounded up to a multiple of padBits, then turned into bytes. With fSize 10, one
  // 4-bit sample a pixel and padBits 32, the 40 bits become 64, so each line is 8 bytes.
  const uint64_t lineBytes = (lineBits + unsigned(padBits) - 1) / unsigned(padBits) * unsigned(padBits) / 8;
  const uint64_t total = lineBytes * unsigned(sSize);
  // Checked before allocating, so a huge size is refused without building the buffer.
  if (total > kMaxStreamBytes) return c.Fail(CII_RES_wrongSize, "image too large");

  Device& d = c.D();
  std::vector<unsigned char> data(total);
  std::vector<char> chunk(kReadChunk);
  // A source may deliver less than asked; the loop keeps asking until exactly total bytes have
  // arrived and never asks beyond total.
  for (size_t got = 0; got < total;) {
    const size_t ask = std::min<size_t>(kReadChunk, total - got);
    size_t delivered = 0;
    // Each read is a callback, so it gets its own trace line and counts toward the nesting depth
    // if the source calls back into the device.
    Callback cb(d, "ImageSourceRead(" + Num((long long)ask) + ")");
    const CII_RES r = source->ImageSourceRead(source, chunk.data(), ask, &delivered);
    if (r != CII_RES_ok) {
      // The callback's line is closed before the call's own failure is reported.
      cb.Return(r);
      return c.Fail(r, "the image source failed");
    }
    // Zero bytes would loop forever, and more than asked would push got past total; both end the
    // call before any copy is made.
    if (delivered > ask || delivered == 0) {
      cb.Return(r, Num((long long)delivered) + " bytes");
      return c.Fail(delivered ? CII_RES_ioError : CII_RES_eof,
                    delivered ? "the image source delivered more than asked"
                              : "the image source delivered nothing");
    }
    cb.Return(r, Num((long long)delivered) + " bytes, crc " + Hex32(Crc32(chunk.data(), delivered)));
    std::memcpy(data.data() + got, chunk.data(), delivered);
    got += delivered;
  }

  std::vector<uint32_t> rgb(size_t(sSize) * size_t(fSize));
  for (int s = 0; s < sSize; s++)
    for (int f = 0; f < fSize; f++) {
      uint32_t px[3] = {0, 0, 0};
      for (int i = 0; i < samplesPerPixel; i++) {
        // Each line starts at a whole multiple of lineBytes, so the padding bits at a line's end
        // are skipped.
        const uint64_t bit = uint64_t(s) * lineBytes * 8 +
                             (uint64_t(f) * unsigned(samplesPerPixel) + unsigned(i)) * unsigned(bitsPerSample);
        px[i] = ReadBits(data.data(), bit, unsigned(bitsPerSample));
      }
      rgb[size_t(s) * size_t(fSize) + size_t(f)] = PixelOf(op, px);
    }
  // Streamed images start at user (0, 0), one unit a sample.
  d.canvas.Image(rgb, fSize, sSize, 0, 0, d.matrix, interpolate != 0);
  return c.Return(CII_RES_ok, Num((long long)total) + " bytes, crc " + Hex32(Crc32(data.data(), total)));
}

// ---------------------------------------------------------------------------------------
// Halftone properties
// ---------------------------------------------------------------------------------------

std::string TonerName(const CII_Toner& t) {
  // Indexed by the toner's number; the unsigned comparison sends negative numbers to the numbered
  // fallback too.
  static const char* kNames[] = {"black", "cyan",  "magenta", "yellow", "white",
                                 "red",   "green", "blue",    "custom", "highlight"};
  return unsigned(Raw(t)) < 10 ? kNames[Raw(t)] : "toner " + Num(Raw(t));
}

std::string SeparationText(const CII_HalftonePropertiesForSeparation& s) {
  return "{" + TonerName(s.toner) + ", max " + Num((long long)s.maxSample) +
         ", type " + Quoted(s.halftoneType) + ", " + RasterText(&s.thresholds) + ", phase " +
         Num((long long)s.phase) + "}";
}

// Over 64 thresholds only a count and a crc are written. Otherwise hex values are listed, four
// digits when maxSample exceeds 255: thresholds 0, 128 and 255 with maxSample 255 give "[00 80
// ff]".
std::string ThresholdsText(const Screen& s) {
  if (s.thresholds.size() > 64)
    return Num((long long)s.thresholds.size()) + " thresholds, crc " +
           Hex32(Crc32(s.thresholds.data(), s.thresholds.size() * sizeof(uint32_t)));
  std::string t = "[";
  for (size_t i = 0; i < s.thresholds.size(); i++) {
    char buf[16];
    std::snprintf(buf, sizeof buf, s.maxSample > 255 ? "%04x" : "%02x", s.thresholds[i]);
    t += (i ? " " : "") + std::string(buf);
  }
  return t + "]";
}

CII_RES CopyScreen(Call& c, const CII_HalftonePropertiesForSeparation& sep, Screen* out) {
  // The unsigned cast rejects negative toner numbers along with those past CII_TONER_HIGHLIGHT.
  if (unsigned(Raw(sep.toner)) > CII_TONER_HIGHLIGHT) return c.Fail(CII_RES_invalidToner, "unknown toner");
  if (sep.maxSample < 1 || sep.maxSample > 65535)
    return c.Fail(CII_RES_illegalArguments, "maximum sample out of range");
  const CII_RasterRep& r = sep.thresholds;
  if (CII_RES res = CheckRaster(c, &r)) return res;
  const long long cells = (long long)(r.sMaxBox - r.sMinBox) * (r.fMaxBox - r.fMinBox);
  // Unlike CheckRaster, an empty box is refused here: a screen needs at least one cell.
  if (cells < 1 || cells > kMaxScreenCells) return c.Fail(CII_RES_wrongSize, "screen empty or too large");
  out->toner = sep.toner;
  out->maxSample = sep.maxSample;
  out->sSize = r.sMaxBox - r.sMinBox;
  out->fSize = r.fMaxBox - r.fMinBox;
  out->phase = sep.phase;
  out->thresholds.clear();
  // Thresholds are stored line by line, so cell (s, f) sits at index (s - sMinBox) * fSize + (f -
  // fMinBox).
  for (int s = r.sMinBox; s < r.sMaxBox; s++)
    for (int f = r.fMinBox; f < r.fMaxBox; f++) out->thresholds.push_back(Sample(r, s, f));
  out->hasType = sep.halftoneType != nullptr;
  // At most 256 characters are read, so a type string without a terminator is not followed
  // further; hasType keeps NIL apart from an empty string.
  out->type = out->hasType ? std::string(sep.halftoneType, strnlen(sep.halftoneType, 256)) : "";
  return CII_RES_ok;
}

CII_RES MakeHalftoneProperties(CII_Handle h, int count,
                               CII_HalftonePropertiesForSeparation* seps,
                               CII_HalftoneProperties* out) {
  ClearOut(out);
  // Separations are read for the trace only when the count is in range; "?" marks a list given
  // with a bad count.
  std::string list = seps == nullptr ? "NIL" : "?";
  if (seps != nullptr && count >= 1 && count <= kMaxSeparations) {
    list = "[";
    for (int i = 0; i < count; i++) list += (i ? "; " : "") + SeparationText(seps[i]);
    list += "]";
  }
  Call c(h, "MakeHalftoneProperties(" + Num(count) + ", " + list + ")");
  if (c.Refused()) return c.Refusal();
  if (seps == nullptr || out == nullptr) return c.Fail(CII_RES_nilFault, "NIL separations or result");
  if (count < 1 || count > kMaxSeparations) return c.Fail(CII_RES_illegalArguments, "separation count out of range");
  // Screens are built in a local vector and the object is made only after all of them copy, so a
  // failing separation leaves no object.
  std::vector<Screen> screens(static_cast<size_t>(count));
  std::string values;
  for (int i = 0; i < count; i++) {
    if (CII_RES r = CopyScreen(c, seps[i], &screens[size_t(i)])) return r;
    values += (i ? " " : "") + ThresholdsText(screens[size_t(i)]);
  }
  c.D().Make(Kind::Halftone, out).screens = std::move(screens);
  return c.Return(CII_RES_ok, c.D().IdOf(*out) + " thresholds " + values);
}

CII_RES SetHalftoneProperties(CII_Handle h, CII_HalftoneProperties hp) {
  Call c(h, "SetHalftoneProperties(" + IdIn(h, hp) + ")");
  if (c.Refused()) return c.Refusal();
  CII_RES res = CII_RES_ok;
  Object* o = c.Find(hp, Kind::Halftone, &res);
  if (o == nullptr) return res;
  // The device takes its own copy of the screens, so destroying hp later leaves the current
  // properties as they are.
  c.D().screens = o->screens;
  // The version bump makes GetHalftoneProperties stop handing out the object it gave last.
  c.D().screenVersion++;
  return c.Return(CII_RES_ok);
}

// Gives the current properties as an object; asked again with nothing changed in between,
// it gives the same object while that lives.
CII_RES GetHalftoneProperties(CII_Handle h, CII_HalftoneProperties* out) {
  ClearOut(out);
  Call c(h, "GetHalftoneProperties");
  if (c.Refused()) return c.Refusal();
  if (out == nullptr) return c.Fail(CII_RES_nilFault, "NIL result");
  Device& d = c.D();
  // The last object is given again only if it is still in the table, still alive and made at the
  // current version. For example, Get gives halftone#5 and Get again gives #5 again; after a Set,
  // the next Get makes a new object, #6. lastGot starts NIL, which is never a record, so the first
  // Get always makes one.
  if (auto it = d.objects.find(d.lastGot);
      it != d.objects.end() && it->second.alive && it->second.screenVersion == d.screenVersion) {
    *out = d.lastGot;
  } else {
    Object& o = d.Make(Kind::Halftone, out);
    // The new object stores the version it copied, which is what the reuse test compares.
    o.screens = d.screens;
    o.screenVersion = d.screenVersion;
    d.lastGot = *out;
  }
  return c.Return(CII_RES_ok, d.IdOf(*out));
}

CII_RES DestroyHalftoneProperties(CII_Handle h, CII_HalftoneProperties hp) {
  return DestroyObject(h, "DestroyHalftoneProperties", hp, Kind::Halftone);
}

}  // namespace

// These are the only way to reach the procedures in the unnamed namespace above; ten entries of
// rep are set here.
void InstallImageProcedures(CII_ObjectRep& rep) {
  rep.MakeGrayColorOperator = MakeGrayColorOperator;
  rep.MakeRGBColorOperator = MakeRGBColorOperator;
  rep.DestroyColorOperator = DestroyColorOperator;
  rep.BufferedSeparationImage = BufferedSeparationImage;
  rep.BufferedInterleavedImage = BufferedInterleavedImage;
  rep.StreamImage = StreamImage;
  rep.MakeHalftoneProperties = MakeHalftoneProperties;
  rep.SetHalftoneProperties = SetHalftoneProperties;
  rep.GetHalftoneProperties = GetHalftoneProperties;
  rep.DestroyHalftoneProperties = DestroyHalftoneProperties;
}

}  // namespace ciidevice
