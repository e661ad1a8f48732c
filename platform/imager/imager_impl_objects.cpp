// ImagerImpl: errors, colours, sample maps, pixel maps, pixel arrays and their packing.
#include <cmath>
#include <cstring>

#include "base/interfaces/Atom.h"
#include "platform/imager/core/cxx_failure.h"
#include "platform/imager/core/file_errors.h"
#include "platform/imager/core/packbits.h"
#include "platform/imager/imager_impl.h"
#include "platform/imager/interfaces/ImagerColor.h"
#include "platform/imager/interfaces/ImagerError.h"
#include "platform/imager/interfaces/ImagerPixel.h"
#include "platform/imager/interfaces/ImagerPixelArray.h"
#include "platform/imager/interfaces/ImagerSample.h"
#include "platform/imager/interfaces/ImagerSys.h"
#include "platform/imager/interfaces/QuarnCompress.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace imagerimpl {

using imager::Box;
using imager::Raster;

// A request of zero bytes still allocates one byte. The storage is untraced because packed rows
// hold no references.
uint8_t* NewBytes(size_t n) {
  return static_cast<uint8_t*>(KR_NewUntracedObject(n == 0 ? 1 : n, 0));
}

ROPE MakeRope(const std::string& s) {
  // The length is passed as int32_t.
  return UXStrings::ToRope(F.uxStrings, s.c_str(), int32_t(s.size()));
}

ATOM AtomOf(const char* name) {
  ROPE r = MakeRope(name);
  // The atom covers the whole rope, from 0 to the name's length.
  return Atom::MakeAtom(F.atom, r, 0, int32_t(std::strlen(name)));
}

void RaiseError(Imager::ErrorCode code, const std::string& why) {
  Imager::ErrorArgs args{code, MakeRope(why)};
  // The raise goes through the address of F.errorId, the variable exported as Imager.Error.
  KR_RaiseError(tavro::W(&F.errorId), &args);
}

void RaiseFileErrorText(ATOM code, ROPE explanation) {
  ImagerSys::FileErrorArgs args{code, explanation};
  KR_RaiseError(ImagerSys::FileError(F.imagerSys), &args);
}

FileErrorText FileErrorOf(int error, ROPE name) {
  imager::FileFailure f = imager::FileFailureOf(error);
  // The explanation reads as the file name, then ": ", then FileFailureOf's text for the errno.
  return {AtomOf(f.code), Rope::Concat(F.rope, name, MakeRope(std::string(": ") + f.text))};
}

namespace {

// This is indexed by Imager error code, and entry 0 has no name.
const char* const kCodeNames[] = {nullptr,        "bounds",     "unimplemented",
                                  "wrongType",    "noSampleMap", "invalidTransformation",
                                  "badTable",     "malformedData"};

// Codes 1 to 7 yield their names; 0 and any code past the table yield "unknown".
ATOM AtomFromErrorCode(Word code) {
  return AtomOf(code >= 1 && code < std::size(kCodeNames) ? kCodeNames[code] : "unknown");
}

// NaN becomes 0, and any other value is clamped to [0,1].
float Unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

Word ColorFromRGB(float r, float g, float b) {
  return tavro::W(NewColor(kOpaque, Unit(r), Unit(g), Unit(b)));
}

// Sample maps -----------------------------------------------------------------------------

int64_t Int(Word w) { return int64_t(int32_t(uint32_t(w))); }

// The descriptor's box is checked against its storage. For example, 10 lines of 100 2-bit samples
// need at least 200 bits per line, a multiple of 8, so 25 bytes each and 250 bytes in all. That
// takes a count of at least 63 in words, because 62 gives only 248 bytes.
ImagerSampleMap ObtainUnsafeDescriptor(const ImagerBox* box, Word bitsPerSample,
                                       Word bitsPerLine, const ImagerBitAddress* base, Word ref,
                                       Word words, bool immutable) {
  if (box == nullptr || base == nullptr) RaiseError(Imager::kBounds, "NIL box or base");
  const int64_t s0 = Int(box->sMin), f0 = Int(box->fMin), s1 = Int(box->sMax),
                f1 = Int(box->fMax);
  const int64_t bps = Int(bitsPerSample), bpl = Int(bitsPerLine), storage = Int(words);
  if (bps != 1 && bps != 2) RaiseError(Imager::kUnimplemented, "samples of 1 or 2 bits only");
  if (s1 < s0 || f1 < f0) RaiseError(Imager::kBounds, "box with negative size");
  if (bpl < 0 || bpl % 8 != 0 || bpl < (f1 - f0) * bps)
    RaiseError(Imager::kBounds, "bits per line do not hold a line of the box");
  if (base->bit != 0) RaiseError(Imager::kUnimplemented, "storage must start on a byte");
  // Every line must lie within the storage; all in 64 bits, none of the values above 2^31.
  if (storage < 0 || (s1 - s0) * (bpl / 8) > storage * 4)
    RaiseError(Imager::kBounds, "the box's lines do not fit in the storage");
  // NIL storage is allowed only for a box with no lines.
  if (base->word == 0 && s1 > s0) RaiseError(Imager::kBounds, "NIL storage");
  auto m = New<ImagerSampleMapRep>(F.sampleMapType);
  m->box = *box;
  m->bitsPerSample = Word(bps);
  m->ref = ref;
  m->words = Word(storage);
  m->bitsPerLine = Word(bpl);
  m->base = base->word;
  m->bitOffset = 0;
  m->immutable = immutable;
  return m;
}

// Each line is zeroed only over the bytes holding its samples, and the padding up to bitsPerLine
// is left as it was. For example, 100 2-bit samples clear 25 bytes.
void Clear(ImagerSampleMap m) {
  m = Narrow<ImagerSampleMapRep>(tavro::W(m), F.sampleMapType, "sample map");
  Raster r = RasterOf(m);
  const size_t bytes = size_t((r.pixels * r.bits + 7) / 8);
  for (int64_t s = 0; s < r.lines; s++) std::memset(r.Line(s), 0, bytes);
}

// Pixel maps and arrays -----------------------------------------------------------------

Word MakePixelMap(ImagerSampleMap m0, ImagerSampleMap m1, ImagerSampleMap m2,
                  ImagerSampleMap m3, ImagerSampleMap m4) {
  // NIL maps are skipped. The others must all share the first map's box exactly, and they are
  // stored in order without gaps.
  ImagerSampleMap given[5] = {m0, m1, m2, m3, m4};
  auto pm = New<PixelMapRep>(F.pixelMapType);
  for (ImagerSampleMap m : given) {
    if (m == nullptr) continue;
    Narrow<ImagerSampleMapRep>(tavro::W(m), F.sampleMapType, "sample map");
    if (pm->count > 0 && std::memcmp(&m->box, &pm->box, sizeof(ImagerBox)) != 0)
      RaiseError(Imager::kBounds, "sample maps of a pixel map differ in their boxes");
    pm->box = m->box;
    pm->maps[pm->count++] = m;
  }
  // A pixel map with all five maps NIL is refused.
  if (pm->count == 0) RaiseError(Imager::kWrongType, "a pixel map needs a sample map");
  return tavro::W(pm);
}

// Only scan mode 6 is accepted. The box must have no negative size and must lie within the pixel
// map's box, and the array shares the pixel map's storage.
Word FromPixelMap(Word pixelMap, const ImagerBox* box, Word scanMode, bool immutable) {
  auto pm = Narrow<PixelMapRep>(pixelMap, F.pixelMapType, "pixel map");
  if (box == nullptr) RaiseError(Imager::kBounds, "NIL box");
  if (scanMode != Imager::kScanSlowRightFastUp)
    RaiseError(Imager::kUnimplemented, "pixel arrays in scan mode 6 only");
  if (Int(box->sMin) < Int(pm->box.sMin) || Int(box->fMin) < Int(pm->box.fMin) ||
      Int(box->sMax) > Int(pm->box.sMax) || Int(box->fMax) > Int(pm->box.fMax) ||
      Int(box->sMax) < Int(box->sMin) || Int(box->fMax) < Int(box->fMin))
    RaiseError(Imager::kBounds, "the box is not within the pixel map");
  auto pa = New<PixelArrayRep>(F.pixelArrayType);
  pa->kind = kPlain;
  pa->box = *box;
  pa->scanMode = scanMode;
  pa->immutable = immutable;
  pa->pixelMap = pm;
  return tavro::W(pa);
}

// An array that is already packed is returned unchanged. Otherwise MaskOf demands a single 1-bit
// map, and a new packed record is made, so the plain original stays valid.
Word CompressPixelArray(Word pixelArray) {
  auto pa = Narrow<PixelArrayRep>(pixelArray, F.pixelArrayType, "pixel array");
  if (pa->kind == kPacked) return pixelArray;
  std::vector<uint8_t> unused;
  MaskView v = MaskOf(pa, &unused);
  std::vector<uint8_t> rows;
  // A C++ failure inside PackBox comes back as a message and is raised as Imager.Error with code
  // bounds.
  if (std::string failed = imager::CatchCxx([&] { imager::PackBox(v.raster, v.box, &rows); });
      !failed.empty())
    RaiseError(Imager::kBounds, failed);
  auto out = New<PixelArrayRep>(F.pixelArrayType);
  *out = *pa;
  out->kind = kPacked;
  // The packed copy keeps its box and scan mode from the original, but no longer refers to the
  // pixel map.
  out->pixelMap = nullptr;
  uint8_t* data = NewBytes(rows.size());
  std::memcpy(data, rows.data(), rows.size());
  out->packed = data;
  out->packedBytes = rows.size();
  return tavro::W(out);
}

}  // namespace

ColorRep* NewColor(Word toner, float r, float g, float b) {
  auto c = New<ColorRep>(F.colorType);
  *c = {toner, tavro::W(r), tavro::W(g), tavro::W(b)};
  return c;
}

Raster RasterOf(ImagerSampleMap m) {
  Raster r;
  r.base = reinterpret_cast<uint8_t*>(m->base);
  r.lines = Int(m->box.sMax) - Int(m->box.sMin);
  r.pixels = Int(m->box.fMax) - Int(m->box.fMin);
  r.bits = int(m->bitsPerSample);
  r.bytesPerLine = int64_t(m->bitsPerLine / 8);
  return r;
}

MaskView MaskOf(PixelArrayRep* pa, std::vector<uint8_t>* bits) {
  MaskView v;
  const int64_t s0 = Int(pa->box.sMin), f0 = Int(pa->box.fMin);
  const int64_t lines = Int(pa->box.sMax) - s0, pixels = Int(pa->box.fMax) - f0;
  // A packed array is unpacked into bits at PackedRowBytes per line. Its raster box starts at 0,
  // and toArray adds back the array box's origin.
  if (pa->kind == kPacked) {
    const int64_t rowBytes = imager::PackedRowBytes(pixels);
    if (std::string failed = imager::CatchCxx([&] { bits->assign(size_t(rowBytes * lines), 0); });
        !failed.empty())
      RaiseError(Imager::kBounds, failed);
    // If the packed bytes do not fill every line of the box, the unpack fails and malformedData is
    // raised.
    if (!imager::UnpackRows(pa->packed, pa->packedBytes, lines, rowBytes, bits->data(), rowBytes))
      RaiseError(Imager::kMalformedData, "packed samples do not fill their box");
    v.raster = Raster{bits->data(), lines, pixels, 1, rowBytes};
    v.box = {0, 0, lines, pixels};
    v.toArray = Affine::Translate(double(s0), double(f0));
    return v;
  }
  PixelMapRep* pm = pa->pixelMap;
  if (pm->count != 1 || pm->maps[0]->bitsPerSample != 1)
    RaiseError(Imager::kUnimplemented, "masks of one 1-bit sample map only");
  ImagerSampleMap m = pm->maps[0];
  v.raster = RasterOf(m);
  const int64_t ms = Int(m->box.sMin), mf = Int(m->box.fMin);
  v.box = {s0 - ms, f0 - mf, s0 - ms + lines, f0 - mf + pixels};
  v.toArray = Affine::Translate(double(ms), double(mf));
  return v;
}

// These bind this file's procedures into their exported interface records.
void ExportObjects() {
  tavro::ExportProc<ImagerColor::ColorFromRGB, ColorFromRGB>(F.color);
  tavro::ExportProc<ImagerError::AtomFromErrorCode, AtomFromErrorCode>(F.error);
  tavro::ExportProc<ImagerSample::ObtainUnsafeDescriptor, ObtainUnsafeDescriptor>(F.sample);
  tavro::ExportProc<ImagerSample::Clear, Clear>(F.sample);
  tavro::ExportProc<ImagerPixel::MakePixelMap, MakePixelMap>(F.pixel);
  tavro::ExportProc<ImagerPixelArray::FromPixelMap, FromPixelMap>(F.pixelArray);
  tavro::ExportProc<QuarnCompress::CompressPixelArray, CompressPixelArray>(F.quarn);
}

}  // namespace imagerimpl
