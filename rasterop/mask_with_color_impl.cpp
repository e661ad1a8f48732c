// MaskWithColorImpl: painting one colour into a pixel map through a one-bit mask or along
// run encodings, and encoding masks as short or long runs.
#include "rasterop/raster.h"
#include "runtime/unit.h"

namespace tavro::raster {
namespace {

// n (1..32) bits at bit offset off from base, top-aligned; reads only their words.
inline uint32_t Bits(const uint8_t* base, uint64_t off, uint32_t n) {
  // Loads the word holding bit off and shifts it so that bit is at the top. The next word is read
  // only when the n bits run past this one, which also means b > 0, so the shift by 32 - b stays
  // below 32. Example: off = 30, n = 4 takes bits 30 and 31 of the first word and bits 0 and 1 of
  // the next. The final mask clears everything below the top n bits.
  const uint8_t* w = base + (off >> 5) * 4;
  const uint32_t b = uint32_t(off & 31);
  uint32_t v = Ld(w) << b;
  if (b + n > 32) v |= Ld(w + 4) >> (32 - b);
  return n == 32 ? v : v & ~(0xFFFFFFFFu >> n);
}

// Read-modify-write of one big-endian word: bits set in m take the colour, and the rest keep their
// value.
inline void StoreMasked(uint8_t* w, uint32_t color, uint32_t m) {
  St(w, (Ld(w) & ~m) | (color & m));
}

// Paints pixels p .. p + n - 1 of the line at `line` (n >= 1).
inline void PaintSpan(uint8_t* line, uint64_t p, uint64_t n, uint32_t lg, uint32_t color) {
  // Byte pixels are written as single bytes until the cursor is word-aligned relative to the line
  // start, then as whole words through St, then as single bytes for the tail. The word stores
  // write all four bytes of color. They match the byte stores only when the colour word repeats
  // its low byte, as MakeColorWord's result does for 8-bit pixels.
  if (lg == 3) {
    uint8_t* b = line + p;
    uint8_t* e = b + n;
    const uint8_t c = uint8_t(color);
    if (n >= 4) {
      while ((reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(line)) & 3) *b++ = c;
      for (; e - b >= 4; b += 4) St(b, color);
    }
    while (b < e) *b++ = c;
    return;
  }
  // 32-bit pixels take one word each, with no masking.
  if (lg == 5) {
    for (uint8_t* w = line + 4 * p; n > 0; n--, w += 4) St(w, color);
    return;
  }
  // Other depths work on bit positions: the span covers count bits from bit first. Example: lg =
  // 1, p = 5, n = 3 gives first = 10 and count = 6, so b = 10, endBit = 16, and one masked store
  // covers bits 10..15.
  const uint64_t first = p << lg, count = n << lg;
  uint8_t* w = line + (first >> 5) * 4;
  const uint32_t b = uint32_t(first & 31);
  const uint64_t endBit = b + count;
  // A span that ends within the first word, including one that ends exactly at bit 32, where
  // RightMask(0) keeps all bits.
  if (endBit <= 32) {
    StoreMasked(w, color, LeftMask(b) & RightMask(uint32_t(endBit & 31)));
    return;
  }
  // Otherwise the span is a partial first word, whole middle words, and a partial last word only
  // when bits remain past the last whole word.
  StoreMasked(w, color, LeftMask(b));
  w += 4;
  uint64_t left = endBit - 32;
  for (; left >= 32; left -= 32, w += 4) St(w, color);
  if (left) StoreMasked(w, color, RightMask(uint32_t(left)));
}

inline uint32_t Clz(uint32_t x) { return uint32_t(__builtin_clz(x)); }

}  // namespace

// Clamps lg to 5 and keeps only the low pixel-width bits of value. It then doubles the pattern
// until it fills 32 bits; the halves never overlap, so += acts as OR. Example: value 5 with lg 2
// gives 0x5, 0x55, 0x5555, then 0x55555555. With lg 5 the value comes back whole.
uint32_t MakeColorWord(uint32_t value, uint32_t lg) {
  if (lg > 5) lg = 5;
  uint32_t b = 1u << lg;
  if (b < 32) value &= (1u << b) - 1;
  for (; b < 32; b *= 2) value += value << b;
  return value;
}

void StoreWithColorMask(const void* mask, uint32_t maskBit, int32_t maskWordsPerLine,
                        void* dst, uint32_t dstPixel, int32_t dstWordsPerLine, uint32_t height,
                        uint32_t width, uint32_t lg, uint32_t colorWord) {
  // Empty rectangles paint nothing, and depths above 5 are treated as 32-bit pixels. Pitches are
  // signed word counts, so a negative pitch walks lines toward lower addresses.
  if (height == 0 || width == 0) return;
  if (lg > 5) lg = 5;
  const uint8_t* mline = static_cast<const uint8_t*>(mask);
  uint8_t* dline = static_cast<uint8_t*>(dst);
  const ptrdiff_t mstep = ptrdiff_t(maskWordsPerLine) * 4, dstep = ptrdiff_t(dstWordsPerLine) * 4;
  for (uint32_t y = 0; y < height; y++, mline += mstep, dline += dstep) {
    if (lg == 0) {
      // One bit per pixel: the mask bits are the destination bits.
      for (uint32_t k = 0; k < width;) {
        const uint64_t P = uint64_t(dstPixel) + k;
        const uint32_t b = uint32_t(P & 31);
        // Each step takes at most the pixels left in the current destination word, so the mask
        // bits, shifted down by b, line up with that word. Example: dstPixel = 30, width = 5 takes
        // 2 pixels into one word, then 3 from bit 0 of the next.
        const uint32_t c = width - k < 32 - b ? width - k : 32 - b;
        const uint32_t m = Bits(mline, uint64_t(maskBit) + k, c) >> b;
        // Words with no selected pixel are not touched.
        if (m) StoreMasked(dline + (P >> 5) * 4, colorWord, m);
        k += c;
      }
    } else if (lg == 3 || lg == 5) {
      // Byte and word pixels: painted singly, all-zero stretches of the mask skipped.
      for (uint32_t k = 0; k < width;) {
        // Takes 32 mask bits at a time. Clz finds the highest remaining set bit, which is the
        // pixel offset i inside the chunk, and that bit is then cleared, so only selected pixels
        // are written. Byte pixels take the low byte of colorWord.
        const uint32_t c = width - k < 32 ? width - k : 32;
        uint32_t m = Bits(mline, uint64_t(maskBit) + k, c);
        while (m) {
          const uint32_t i = Clz(m);
          m &= ~(0x80000000u >> i);
          const uint64_t P = uint64_t(dstPixel) + k + i;
          if (lg == 3)
            dline[P] = uint8_t(colorWord);
          else
            St(dline + 4 * P, colorWord);
        }
        k += c;
      }
    } else {
      // 2, 4 and 16-bit pixels: each destination word rewritten once with the pixels
      // its part of the mask selects.
      const uint32_t shift = 5 - lg;  // pixels per word = 1 << shift
      // pixelOnes is one pixel's worth of ones (3, 15 or 0xFFFF). first is the pixel's slot in its
      // word and room is the number of slots left, so each chunk stays inside one destination
      // word.
      const uint32_t pixelOnes = (1u << (1u << lg)) - 1;
      for (uint32_t k = 0; k < width;) {
        const uint64_t P = uint64_t(dstPixel) + k;
        const uint32_t first = uint32_t(P & ((1u << shift) - 1));
        const uint32_t room = (1u << shift) - first;
        const uint32_t c = width - k < room ? width - k : room;
        uint32_t m = Bits(mline, uint64_t(maskBit) + k, c);
        uint32_t collected = 0;
        while (m) {
          const uint32_t i = Clz(m);
          m &= ~(0x80000000u >> i);
          // Pixel first + i occupies the field that ends at bit ((first + i + 1) << lg) from the
          // top. Example: with 4-bit pixels (lg 2), first = 3 and i = 0 shift pixelOnes by 16,
          // giving 0x000F0000, which is bits 12..15.
          collected |= pixelOnes << (32 - ((first + i + 1) << lg));
        }
        if (collected) StoreMasked(dline + (P >> shift) * 4, colorWord, collected);
        k += c;
      }
    }
  }
}

void StoreWithColorRuns(const RunSequence* runs, void* dst, uint32_t startPixel,
                        int32_t dstWordsPerLine, uint32_t lg, uint32_t colorWord) {
  // A null or empty sequence paints nothing.
  if (runs == nullptr || runs->count == 0) return;
  if (lg > 5) lg = 5;
  // Run bytes start right after the 4-byte count. pos is the pixel where the next run starts,
  // counted cumulatively along the line.
  const uint8_t* r = reinterpret_cast<const uint8_t*>(runs) + 4;
  const uint32_t n = runs->count;
  uint8_t* line = static_cast<uint8_t*>(dst);
  const ptrdiff_t step = ptrdiff_t(dstWordsPerLine) * 4;
  uint64_t pos = startPixel;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t v = r[i];
    // Example: byte 14 gives length 3 + 1 = 4, with the paint bit set and no end of line.
    // Unpainted runs only move pos.
    const uint32_t len = (v >> 2) + 1;
    if (v & 2) PaintSpan(line, pos, len, lg, colorWord);
    pos += len;
    // At the end of a line, the next run starts at startPixel on the following line.
    if (v & 1) {
      line += step;
      pos = startPixel;
    }
  }
}

void StoreWithLongColorRuns(const LongRunSequence* runs, void* dst, uint32_t startPixel,
                            int32_t dstWordsPerLine, uint32_t lg, uint32_t colorWord) {
  if (runs == nullptr || runs->count == 0) return;
  if (lg > 5) lg = 5;
  const uint32_t n = runs->count;
  uint8_t* line = static_cast<uint8_t*>(dst);
  const ptrdiff_t step = ptrdiff_t(dstWordsPerLine) * 4;
  for (uint32_t i = 0; i < n; i++) {
    // Unlike short runs, each word carries its own start, relative to startPixel, so gaps need no
    // runs. Example: 0x00028003 paints pixels startPixel + 2 to startPixel + 4, then moves to the
    // next line. A zero length paints nothing but can still end a line.
    const uint32_t v = runs->runs[i];
    const uint32_t len = v & 0x7FFF;
    if (len) PaintSpan(line, uint64_t(startPixel) + (v >> 16), len, lg, colorWord);
    if (v & 0x8000) line += step;
  }
}

namespace {

// One mask line: bit k at offset maskBit + k from base.
struct MaskLine {
  const uint8_t* base;
  uint64_t off;
  uint32_t width;
  uint32_t Bit(uint32_t k) const { return Bits(base, off + k, 1) >> 31; }
  // End of the line's extent: one past its last 1-bit, or 1 when it has none.
  uint32_t ExtentEnd() const {
    uint32_t end = 1;
    for (uint32_t k = 0; k < width;) {
      const uint32_t c = width - k < 32 ? width - k : 32;
      const uint32_t m = Bits(base, off + k, c);
      // Bits reads zeros past the c valid bits, so the lowest set bit of m is the chunk's last
      // 1-bit, at chunk index 31 - ctz(m), and later chunks overwrite end. An empty line yields 1,
      // so every line gets at least one run.
      if (m) end = k + 32 - uint32_t(__builtin_ctz(m));
      k += c;
    }
    return end;
  }
  // Number of bits from k on (at most `limit`) that equal v.
  uint32_t Same(uint32_t k, uint32_t v, uint32_t limit) const {
    uint32_t n = 0;
    while (n < limit) {
      const uint32_t c = limit - n < 32 ? limit - n : 32;
      uint32_t m = Bits(base, off + k + n, c);
      // Inverting for v = 1 makes both cases a count of leading zeros. The padding is skipped for
      // c = 32, where the shift would be out of range. Example: v = 0, limit 5 and bits 00010 give
      // Clz 3, and the loop stops.
      if (v) m = ~m;
      if (c < 32) m |= 0xFFFFFFFFu >> c;  // bits past the chunk end the count
      const uint32_t same = m ? Clz(m) : 32;
      n += same;
      if (same < c) break;
    }
    return n < limit ? n : limit;
  }
};

}  // namespace

uint32_t MaskToRun(RunSequence* runs, const void* mask, uint32_t maskBit,
                   int32_t maskWordsPerLine, uint32_t height, uint32_t width,
                   RunStatus* status) {
  *status = RunStatus::kOk;
  uint32_t i = 0;
  // With a null sequence nothing is stored, and the result is only the number of runs needed, so a
  // caller can size the sequence first.
  const uint32_t cap = runs ? runs->count : 0;
  uint8_t* out = runs ? reinterpret_cast<uint8_t*>(runs) + 4 : nullptr;
  if (height != 0 && width != 0) {
    const uint8_t* base = static_cast<const uint8_t*>(mask);
    const ptrdiff_t step = ptrdiff_t(maskWordsPerLine) * 4;
    for (uint32_t y = 0; y < height; y++, base += step) {
      const MaskLine L{base, maskBit, width};
      const uint32_t end = L.ExtentEnd();
      for (uint32_t k = 0; k < end;) {
        const uint32_t v = L.Bit(k);
        const uint32_t lim = end - k < 64 ? end - k : 64;
        const uint32_t len = L.Same(k, v, lim);
        k += len;
        if (runs) {
          // A full sequence stops the encoding, keeping the runs stored so far.
          if (i >= cap) {
            *status = RunStatus::kCountMismatch;
            return i;
          }
          out[i] = uint8_t((len - 1) * 4 + v * 2 + (k == end ? 1 : 0));
        }
        i++;
      }
    }
  }
  // Fewer runs than the given count is also a mismatch, as is any nonzero count for an empty
  // rectangle.
  if (runs && i != cap) *status = RunStatus::kCountMismatch;
  return i;
}

uint32_t MaskToLongRun(LongRunSequence* runs, const void* mask, uint32_t maskBit,
                       int32_t maskWordsPerLine, uint32_t height, uint32_t width,
                       RunStatus* status) {
  *status = RunStatus::kOk;
  uint32_t i = 0;
  const uint32_t cap = runs ? runs->count : 0;
  if (height != 0 && width != 0) {
    if (width > 65535) {
      // Run starts have 16 bits: such a line cannot be encoded.
      *status = RunStatus::kLineTooLong;
      return 0;
    }
    const uint8_t* base = static_cast<const uint8_t*>(mask);
    const ptrdiff_t step = ptrdiff_t(maskWordsPerLine) * 4;
    // emit stores one word when a sequence was given and refuses once count words are used;
    // without a sequence it only counts.
    auto emit = [&](uint32_t start, uint32_t eol, uint32_t len) {
      if (runs) {
        if (i >= cap) {
          *status = RunStatus::kCountMismatch;
          return false;
        }
        runs->runs[i] = (start << 16) | (eol << 15) | len;
      }
      i++;
      return true;
    };
    for (uint32_t y = 0; y < height; y++, base += step) {
      const MaskLine L{base, maskBit, width};
      const uint32_t end = L.ExtentEnd();
      for (uint32_t k = 0;;) {
        k += L.Same(k, 0, end - k);
        uint32_t len = k < end ? L.Same(k, 1, end - k) : 0;
        const uint32_t eol = k + len == end ? 1 : 0;
        // A run longer than the 15-bit length field goes out in several words.
        while (len > 0x7FFF) {
          // Split pieces never carry the end-of-line bit; only the final emit can.
          if (!emit(k, 0, 0x7FFF)) return i;
          k += 0x7FFF;
          len -= 0x7FFF;
        }
        if (!emit(k, eol, len)) return i;
        k += len;
        if (eol) break;
      }
    }
  }
  if (runs && i != cap) *status = RunStatus::kCountMismatch;
  return i;
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"MaskWithColorImpl"};

// Module state: the identity exported through the RunCountMismatch slot, and the exported
// interface record.
struct Frame {
  Word runCountMismatch;  // identity of the RunCountMismatch ERROR
  InterfaceRecord* maskWithColor;
} F;

// An encoder whose refusals are raised: the wrong count of a given sequence as
// RunCountMismatch, a line too long for long runs as a bounds fault.
template <typename Runs, uint32_t (*Encode)(Runs*, const void*, uint32_t, int32_t, uint32_t,
                                            uint32_t, tavro::raster::RunStatus*)>
uint32_t Encoded(Runs* runs, const void* mask, uint32_t maskBit, int32_t maskWordsPerLine,
                 uint32_t height, uint32_t width) {
  tavro::raster::RunStatus s;
  const uint32_t n = Encode(runs, mask, maskBit, maskWordsPerLine, height, width, &s);
  if (s == tavro::raster::RunStatus::kCountMismatch)
    KR_RaiseError(tavro::W(&F.runCountMismatch), nullptr);
  if (s == tavro::raster::RunStatus::kLineTooLong) KR_RaiseBoundsFault();
  return n;
}
}  // namespace

extern "C" Word KR_install_MaskWithColorImpl(Word x) {
  namespace M = MaskWithColor;
  namespace R = tavro::raster;
  using tavro::ExportProc;
  // The frame is declared before anything is exported. The error slot is bound to the address of
  // F.runCountMismatch. The two encoders are exported wrapped in Encoded, so callers see raised
  // errors instead of a status argument.
  kModule.Declare(&F);
  InterfaceRecord* r = F.maskWithColor = tavro::Export(M::kInterface);
  ExportProc<M::MakeColorWord, R::MakeColorWord>(r);
  ExportProc<M::StoreWithColorMask, R::StoreWithColorMask>(r);
  ExportProc<M::StoreWithColorRuns, R::StoreWithColorRuns>(r);
  ExportProc<M::StoreWithLongColorRuns, R::StoreWithLongColorRuns>(r);
  tavro::ExportVar(r, M::RunCountMismatch, &F.runCountMismatch);
  ExportProc<M::MaskToRun, Encoded<M::RunSequence, R::MaskToRun>>(r);
  ExportProc<M::MaskToLongRun, Encoded<M::LongRunSequence, R::MaskToLongRun>>(r);
  return x;
}

TAVRO_MODULE_RUN(MaskWithColorImpl, F)
