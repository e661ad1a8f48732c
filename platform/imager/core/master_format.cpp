/*
 * Writes and reads the master file: a 16-byte header, then for each page a PAGE record holding its
 * number and layer count followed by LAYR records, then an END. record with the page count, with
 * every integer and float bit pattern big-endian. The Append functions build it in that order.
 * MasterReader walks the same bytes one page per Next call, keeping its offset, page count and a
 * sticky failure between calls, and checks each layer's packed rows by decoding them without
 * storing them. ReadMaster loops Next, and LayerBits and MasterLayer::Unpack decode a checked
 * layer's rows.
 */
#include "platform/imager/core/master_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/imager/core/packbits.h"

namespace imager {

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out->insert(out->end(), b, b + 4);
}
void PutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }
void PutReal(std::vector<uint8_t>* out, float v) { Put32(out, std::bit_cast<uint32_t>(v)); }

// A cursor over the file's bytes that never reads past its end.
struct Reader {
  const uint8_t* p;
  size_t n, i = 0;
  // Written as a subtraction so that a large k cannot overflow i + k; this needs i <= n, which
  // holds because every read follows a Has check.
  bool Has(size_t k) const { return n - i >= k; }
  uint32_t U32() {
    // Big-endian, with no bounds check of its own: callers check Has(4) first.
    uint32_t v = uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3];
    i += 4;
    return v;
  }
  float Real() { return std::bit_cast<float>(U32()); }
  bool Tag(const char* t) {
    if (!Has(4) || std::memcmp(p + i, t, 4) != 0) return false;
    i += 4;
    return true;
  }
};

std::string At(const Reader& r, const std::string& what) {
  return what + " at byte " + std::to_string(r.i);
}

}  // namespace

void AppendMasterHeader(std::vector<uint8_t>* out) {
  out->insert(out->end(), kMasterMagic, kMasterMagic + 8);
  Put32(out, kMasterVersion);
  Put32(out, 0);
}

void AppendMasterPage(std::vector<uint8_t>* out, uint32_t number, const LayerView* layers,
                      size_t count) {
  PutTag(out, "PAGE");
  Put32(out, number);
  Put32(out, uint32_t(count));
  for (size_t k = 0; k < count; k++) {
    const LayerView& l = layers[k];
    PutTag(out, "LAYR");
    Put32(out, l.toner);
    PutReal(out, l.colour.r);
    PutReal(out, l.colour.g);
    PutReal(out, l.colour.b);
    for (float v : l.map) PutReal(out, v);
    // Box corners go out as 32-bit words; the reader reads them back as signed 32-bit values.
    Put32(out, uint32_t(l.box.s0));
    Put32(out, uint32_t(l.box.f0));
    Put32(out, uint32_t(l.box.s1));
    Put32(out, uint32_t(l.box.f1));
    Put32(out, uint32_t(l.packedBytes));
    out->insert(out->end(), l.packed, l.packed + l.packedBytes);
  }
}

void AppendMasterEnd(std::vector<uint8_t>* out, uint32_t pages) {
  PutTag(out, "END.");
  Put32(out, pages);
}

bool MasterLayer::Unpack(std::vector<uint8_t>* bits, int64_t* bytesPerLine) const {
  int64_t rowBytes = PackedRowBytes(box.Pixels());
  *bytesPerLine = rowBytes;
  bits->assign(size_t(rowBytes * box.Lines()), 0);
  return UnpackRows(packed, packedBytes, box.Lines(), rowBytes, bits->data(), rowBytes);
}

bool LayerBits(const MasterLayer& l, BitStats* out) {
  const int64_t pixels = l.box.Pixels(), rowBytes = PackedRowBytes(pixels);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  PackedRows rows(l.packed, l.packedBytes);
  BitStats st;
  // Bounds start inverted at (Lines, Pixels, 0, 0) so the first set row's minima and maxima
  // replace them.
  st.bounds = {l.box.Lines(), pixels, 0, 0};
  for (int64_t s = 0; s < l.box.Lines(); s++) {
    if (!rows.Next(rowBytes, row.data())) return false;
    const BitStats r = CountBits(Raster{row.data(), 1, pixels, 1, rowBytes}, {0, 0, 1, pixels});
    if (r.count == 0) continue;
    st.count += r.count;
    st.bounds = {std::min(st.bounds.s0, s), std::min(st.bounds.f0, r.bounds.f0),
                 s + 1, std::max(st.bounds.f1, r.bounds.f1)};
  }
  if (!rows.AtEnd()) return false;
  // With no set sample the inverted starting bounds would remain, so they are replaced by an empty
  // box.
  if (st.count == 0) st.bounds = Box{};
  *out = st;
  return true;
}

bool LooksLikeMaster(const uint8_t* data, size_t n) {
  return n >= 8 && std::memcmp(data, kMasterMagic, 8) == 0;
}

bool MasterReader::Next(MasterPage* page, std::string* error) {
  auto fail = [&](std::string why) {
    failure_ = std::move(why);
    *error = failure_;
    return false;
  };
  // Once the end or a failure has been reached, every later call repeats the same error, which is
  // empty after a clean end record.
  if (done_) return fail(failure_);
  done_ = true;  // until a whole page has been read
  Reader r{data_, n_, at_};
  // at_ is 0 only on the first call, so the header is checked exactly once.
  if (at_ == 0) {
    if (!LooksLikeMaster(data_, n_)) return fail("not a master file (no TAVROOX header)");
    r.i = 8;
    if (!r.Has(8)) return fail("master header cut short");
    if (uint32_t v = r.U32(); v != kMasterVersion)
      return fail("master version " + std::to_string(v) + " is not 1");
    r.U32();
  }
  if (r.Tag("END.")) {
    if (!r.Has(4)) return fail(At(r, "end record cut short"));
    uint32_t pages = r.U32();
    if (pages != pages_)
      return fail("end record counts " + std::to_string(pages) + " pages, the file has " +
                  std::to_string(pages_));
    // Trailing bytes make the file malformed even though every page was whole.
    if (r.i != n_) return fail(At(r, "bytes after the end record"));
    // A clean end: failure_ becomes empty, so later calls also report a clean end.
    return fail("");
  }
  if (!r.Has(4)) return fail("master cut short after page " + std::to_string(pages_) + " (no end record)");
  if (!r.Tag("PAGE")) return fail(At(r, "expected a page record"));
  if (!r.Has(8)) return fail(At(r, "page record cut short"));
  page->number = r.U32();
  page->layers.clear();
  const uint32_t layers = r.U32();
  // Pages must be numbered 1, 2, 3 in order; after two pages the next must be 3.
  if (page->number != pages_ + 1)
    return fail(At(r, "page numbered " + std::to_string(page->number) + " where page " +
                          std::to_string(pages_ + 1) + " belongs"));
  if (layers > kMaxLayers) return fail(At(r, "page with " + std::to_string(layers) + " layers"));
  for (uint32_t k = 0; k < layers; k++) {
    if (!r.Has(4)) return fail(At(r, "layer record cut short"));
    if (!r.Tag("LAYR")) return fail(At(r, "expected a layer record"));
    // Fifteen words follow the tag: toner, three colour components, six map entries, four box
    // corners and the data length.
    if (!r.Has(4 * 15)) return fail(At(r, "layer record cut short"));
    MasterLayer l;
    l.toner = r.U32();
    l.colour = {r.Real(), r.Real(), r.Real()};
    for (float& v : l.map) v = r.Real();
    int32_t b[4];
    for (int32_t& v : b) v = int32_t(r.U32());
    l.box = {b[0], b[1], b[2], b[3]};
    const uint32_t len = r.U32();
    if (l.toner > kTonerHighlight) return fail(At(r, "unknown toner " + std::to_string(l.toner)));
    if (!l.Map().Finite() || !l.Map().Invertible() || !std::isfinite(l.colour.r) ||
        !std::isfinite(l.colour.g) || !std::isfinite(l.colour.b))
      return fail(At(r, "layer map or colour not finite"));
    // Inverted boxes are refused but empty ones pass; each side is held to 2^20, so a box's sample
    // count stays below 2^40.
    if (l.box.s1 < l.box.s0 || l.box.f1 < l.box.f0 || l.box.Lines() > kMaxLayerSide ||
        l.box.Pixels() > kMaxLayerSide)
      return fail(At(r, "layer box out of range"));
    if (!r.Has(len)) return fail(At(r, "layer data cut short"));
    // The box is believed only as far as the packed rows can fill it.
    const int64_t rowBytes = PackedRowBytes(l.box.Pixels());
    // A cheap test before decoding: a 1000 x 2000 box has 250-byte rows, each needing at least two
    // control bytes, so it needs 1000 * 2 * 2 = 4000 bytes.
    if (MinPackedBytes(l.box.Lines(), rowBytes) > int64_t(len))
      return fail(At(r, std::to_string(len) + " bytes of packed rows cannot fill a box of " +
                            std::to_string(l.box.Lines()) + " x " + std::to_string(l.box.Pixels())));
    PackedRows rows(data_ + r.i, len);
    bool whole = true;
    // A null output means each row is only decoded for its length, so nothing is stored however
    // large the box.
    for (int64_t s = 0; s < l.box.Lines() && whole; s++) whole = rows.Next(rowBytes, nullptr);
    if (!whole || !rows.AtEnd()) {
      // Moves the cursor to where decoding stopped, so the message points at the fault.
      r.i += rows.Used();
      return fail(At(r, "layer's packed rows are malformed"));
    }
    l.packed = data_ + r.i;
    l.packedBytes = len;
    r.i += len;
    page->layers.push_back(l);
  }
  // The offset and count advance only after every layer of the page has passed.
  at_ = r.i;
  pages_++;
  done_ = false;
  return true;
}

bool ReadMaster(const uint8_t* data, size_t n, Master* out, std::string* error) {
  out->pages.clear();
  MasterReader reader(data, n);
  MasterPage page;
  std::string why;
  while (reader.Next(&page, &why)) out->pages.push_back(std::move(page));
  // An empty why means a clean end record, so only a real fault is written to error.
  if (!why.empty()) *error = why;
  return why.empty();
}

}  // namespace imager
