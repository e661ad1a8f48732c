// UnsafeTileImpl: filling a rectangle with a tile of any width and height that repeats
// across and down, starts at any phase and may shift sideways on each vertical repeat.
#include <numeric>

#include "rasterop/raster.h"
#include "runtime/unit.h"

namespace tavro::raster {
namespace {

inline uint32_t U(Word w) { return uint32_t(w); }

// The checks every entry makes before anything is written.
inline bool RequestValid(const TileRequest* r) {
  const uint32_t tw = U(r->tileWidth);
  return U(r->phase) < tw && U(r->shiftPerRepeat) < tw && U(r->startLine) < U(r->tileHeight);
}

// n (1..32) tile bits at bit offset off from base, top-aligned, each tile word XORed with
// xm first; reads only the words that hold those bits.
inline uint32_t FetchBits(const uint8_t* base, uint64_t off, uint32_t n, uint32_t xm) {
  const uint8_t* w = base + (off >> 5) * 4;
  const uint32_t b = uint32_t(off & 31);
  uint32_t v = (Ld(w) ^ xm) << b;
  if (b + n > 32) v |= (Ld(w + 4) ^ xm) >> (32 - b);
  return n == 32 ? v : v & ~(0xFFFFFFFFu >> n);
}

inline uint32_t Rotl(uint32_t v, uint32_t n) { return n == 0 ? v : (v << n) | (v >> (32 - n)); }
inline uint32_t Rotr(uint32_t v, uint32_t n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

// Walks the destination and tile lines of a request in order.
struct Walk {
  uint8_t* dst;         // word of the first destination bit
  uint64_t dstOff;      // bit offset of the current destination line from dst
  const uint8_t* tile;  // word of the first tile bit
  uint64_t tileOff;     // bit offset of the current tile line from tile
  uint32_t tileStart;   // bit offset of tile line 0 from tile
  uint32_t line, phase;
  uint32_t tileWidth, tileHeight, shift, dstPitch, tilePitch, xm;

  explicit Walk(const TileRequest* r)
      : dst(reinterpret_cast<uint8_t*>(r->dstWord) + (U(r->dstBit) >> 5) * 4),
        dstOff(U(r->dstBit) & 31),
        tile(reinterpret_cast<const uint8_t*>(r->tileWord) + (U(r->tileBit) >> 5) * 4),
        tileOff(0),
        tileStart(U(r->tileBit) & 31),
        line(U(r->startLine)),
        phase(U(r->phase)),
        tileWidth(U(r->tileWidth)),
        tileHeight(U(r->tileHeight)),
        shift(U(r->shiftPerRepeat)),
        dstPitch(U(r->dstBitsPerLine)),
        tilePitch(U(r->tileBitsPerLine)),
        xm(U(r->xorMask)) {
    tileOff = tileStart + uint64_t(line) * tilePitch;
  }
  void Next() {
    dstOff += dstPitch;
    if (++line == tileHeight) {
      line = 0;
      tileOff = tileStart;
      phase = phase >= shift ? phase - shift : phase + tileWidth - shift;
    } else {
      tileOff += tilePitch;
    }
  }
};

// Raster function code of a tile function: replace, AND, OR, XOR (anything above 3).
constexpr unsigned kRasterOf[4] = {0, 2, 4, 6};
inline unsigned TileFunction(Word f) { return U(f) > 3 ? 3 : U(f); }

// Combines the top c bits of v into the destination at bit offset off (within one word).
template <unsigned F>
inline void CombChunk(uint8_t* base, uint64_t off, uint32_t v, uint32_t c) {
  const uint32_t b = uint32_t(off & 31);
  uint8_t* w = base + (off >> 5) * 4;
  if (c == 32) {
    if constexpr (F == 0)
      St(w, v);
    else
      St(w, Comb<F>(Ld(w), v));
    return;
  }
  const uint32_t m = LeftMask(b) & RightMask((b + c) & 31);
  CombMasked<F>(w, v >> b, m);
}

template <unsigned F>
void Fast1Lines(const TileRequest* r) {
  Walk k(r);
  const uint32_t width = U(r->width), height = U(r->height), tw = k.tileWidth;
  for (uint32_t j = 0; j < height; j++) {
    uint32_t v = FetchBits(k.tile, k.tileOff, tw, k.xm);
    for (uint32_t w = tw; w < 32; w *= 2) v |= v >> w;
    v = Rotl(v, k.phase);  // stream bit t = tile bit (phase + t) mod w
    const uint32_t b = uint32_t(k.dstOff & 31);
    const uint32_t nDst = uint32_t((uint64_t(b) + width + 31) >> 5);
    PatternLine<F>(k.dst + (k.dstOff >> 5) * 4, Rotr(v, b), nDst, LeftMask(b),
                   RightMask(uint32_t((uint64_t(b) + width) & 31)));
    k.Next();
  }
}

template <unsigned F>
void Fast3Lines(const TileRequest* r) {
  Walk k(r);
  const uint32_t width = U(r->width), height = U(r->height), tw = k.tileWidth;
  for (uint32_t j = 0; j < height; j++) {
    uint32_t pos = k.phase;
    uint64_t off = k.dstOff;
    uint32_t left = width;
    while (left > 0) {
      const uint32_t b = uint32_t(off & 31);
      const uint32_t c = left < 32 - b ? left : 32 - b;
      uint32_t acc = 0;
      for (uint32_t got = 0; got < c;) {
        const uint32_t n = c - got < tw - pos ? c - got : tw - pos;
        acc |= FetchBits(k.tile, k.tileOff + pos, n, k.xm) >> got;
        got += n;
        pos += n;
        if (pos == tw) pos = 0;
      }
      CombChunk<F>(k.dst, off, acc, c);
      off += c;
      left -= c;
    }
    k.Next();
  }
}

// ---- the period-buffer path --------------------------------------------------------------
// A destination line is the tile line repeated with period tileWidth bits. The line's
// pattern (tile words XORed with the mask) is laid out once, repeated until it covers one
// period plus a 64-bit window, in a stack buffer of native 64-bit words (MSB first); every
// 64 destination bits are then one unaligned window read from that buffer, and the window
// position steps by 64 mod tileWidth. Used for tiles up to kMaxBufferedWidth bits.
constexpr uint32_t kMaxBufferedWidth = 4096;
constexpr uint32_t kPeriodWords = (2 * (kMaxBufferedWidth + 64)) / 64 + 2;

inline uint64_t Window64(const uint64_t* b, uint32_t p) {
  const uint32_t i = p >> 6, s = p & 63;
  return (b[i] << s) | ((b[i + 1] >> 1) >> (63 - s));  // no branch for s == 0
}
// ORs the top n (1..32) bits of v into the buffer at bit p.
inline void PutBits(uint64_t* b, uint32_t p, uint64_t v, uint32_t n) {
  v &= ~(~0ull >> n);
  const uint32_t i = p >> 6, s = p & 63;
  b[i] |= v >> s;
  if (s + n > 64) b[i + 1] |= v << (64 - s);
}

// Lays out the current tile line and repeats it until one period plus 64 bits is covered.
inline void FillPeriod(uint64_t* b, const Walk& k) {
  const uint32_t tw = k.tileWidth;
  uint32_t covered = tw;
  while (covered < tw + 64) covered *= 2;
  for (uint32_t i = 0, n = covered / 64 + 2; i < n; i++) b[i] = 0;
  for (uint32_t t = 0; t < tw; t += 32) {
    const uint32_t n = tw - t < 32 ? tw - t : 32;
    PutBits(b, t, uint64_t(FetchBits(k.tile, k.tileOff + t, n, k.xm)) << 32, n);
  }
  for (uint32_t len = tw; len < tw + 64; len *= 2)
    for (uint32_t j = 0; j < len; j += 32) {
      const uint32_t n = len - j < 32 ? len - j : 32;
      PutBits(b, len + j, Window64(b, j), n);
    }
}

template <unsigned F>
inline void CombMasked64(uint8_t* p, uint64_t v, uint64_t m) {
  const uint64_t d = Ld64(p);
  St64(p, (d & ~m) | (Comb<F>(d, v) & m));
}

// Destination units (64-bit) repeat every tileWidth / gcd(tileWidth, 64) units; up to
// kMaxCycle of them are computed once per line and then stored round and round.
constexpr uint32_t kMaxCycle = 256;

template <unsigned F>
void BufferedLines(const TileRequest* r) {
  Walk k(r);
  const uint32_t width = U(r->width), height = U(r->height), tw = k.tileWidth;
  const uint32_t step = 64 % tw;
  const uint32_t cycle = tw / std::gcd(tw, 64u);
  uint64_t period[kPeriodWords];
  uint64_t units[kMaxCycle];  // the line's units as values (bit 0 = 2^63)
  uint64_t raw[kMaxCycle];    // the same in memory byte order
  for (uint32_t j = 0; j < height; j++) {
    FillPeriod(period, k);
    const uint32_t b = uint32_t(k.dstOff & 31);
    uint8_t* w = k.dst + (k.dstOff >> 5) * 4;
    const uint64_t end = uint64_t(b) + width;     // end bit, counted from w
    const uint64_t words = (end + 31) >> 5;        // 32-bit words the line touches
    const uint64_t needed = (words + 1) / 2;       // 64-bit units (the last may be half)
    // Tile position of the bit at w's first bit (b bits before the line starts).
    uint32_t pos = uint32_t((uint64_t(k.phase) + tw - b % tw) % tw);
    const uint32_t n = needed < cycle && needed < kMaxCycle ? uint32_t(needed)
                       : cycle < kMaxCycle                  ? cycle
                                                            : kMaxCycle;
    const bool cyclic = n == cycle;  // else the line is computed a stretch at a time
    auto fill = [&] {
      for (uint32_t q = 0; q < n; q++) {
        units[q] = Window64(period, pos);
        raw[q] = __builtin_bswap64(units[q]);
        pos += step;
        if (pos >= tw) pos -= tw;
      }
    };
    fill();
    uint32_t i = 0;  // index of the current unit in units[]
    auto advance = [&] {
      if (++i == n) {
        i = 0;
        if (!cyclic) fill();
      }
    };
    if (words == 1) {  // the whole line lies in one 32-bit word
      uint32_t m = 0xFFFFFFFFu >> b;
      if (end < 32) m &= ~(0xFFFFFFFFu >> end);
      CombMasked<F>(w, uint32_t(units[0] >> 32), m);
      k.Next();
      continue;
    }
    // The first unit holds the line's first bit.
    uint64_t m = ~0ull >> b;
    if (end < 64) m &= ~(~0ull >> end);
    CombMasked64<F>(w, units[0], m);
    advance();
    w += 8;
    // Whole units: those that end at or before the line's end bit. Bitwise combining works
    // the same in either byte order, so they are combined in memory order.
    const uint64_t whole = end >= 128 ? end / 64 - 1 : 0;
    for (uint64_t q = 0; q < whole; q++, w += 8) {
      PutRaw64(w, Comb<F>(Raw64(w), raw[i]));
      advance();
    }
    uint64_t unit = 64 * (whole + 1), left = words - 2 - 2 * whole;
    if (left >= 2) {
      CombMasked64<F>(w, units[i], ~(~0ull >> (end - unit)));
      advance();
      left -= 2;
      w += 8;
      unit += 64;
    }
    if (left == 1) {
      uint32_t m32 = 0xFFFFFFFFu;
      if (end < unit + 32) m32 &= ~(0xFFFFFFFFu >> (end - unit));
      CombMasked<F>(w, uint32_t(units[i] >> 32), m32);
    }
    k.Next();
  }
}

using LinesFn = void (*)(const TileRequest*);
constexpr LinesFn kFast1[4] = {Fast1Lines<0>, Fast1Lines<2>, Fast1Lines<4>, Fast1Lines<6>};
constexpr LinesFn kFast3[4] = {Fast3Lines<0>, Fast3Lines<2>, Fast3Lines<4>, Fast3Lines<6>};
constexpr LinesFn kBuffered[4] = {BufferedLines<0>, BufferedLines<2>, BufferedLines<4>,
                                  BufferedLines<6>};
// Tiles that are not a power of two no wider than a word: the period buffer up to its
// width, else the chunk path.
inline LinesFn GeneralLines(uint32_t tileWidth, unsigned f) {
  return tileWidth <= kMaxBufferedWidth ? kBuffered[f] : kFast3[f];
}

inline bool Empty(const TileRequest* r) { return U(r->width) == 0 || U(r->height) == 0; }

}  // namespace

bool TileFast3(const TileRequest* r) {
  if (!RequestValid(r)) return false;
  if (Empty(r)) return true;
  GeneralLines(U(r->tileWidth), TileFunction(r->function))(r);
  return true;
}

bool TileFast2(const TileRequest* r) {
  if (!RequestValid(r) || U(r->tileWidth) > 32) return false;
  if (Empty(r)) return true;
  kBuffered[TileFunction(r->function)](r);
  return true;
}

bool TileFast1(const TileRequest* r) {
  const uint32_t tw = U(r->tileWidth);
  if (!RequestValid(r) || (tw & (tw - 1)) != 0) return false;
  if (Empty(r)) return true;
  if (tw > 32) {
    // A power of two wider than a word repeats less than once per word: the wide path.
    GeneralLines(tw, TileFunction(r->function))(r);
    return true;
  }
  kFast1[TileFunction(r->function)](r);
  return true;
}

bool TileOp(const TileRequest* r) {
  if (!RequestValid(r)) return false;
  if (Empty(r)) return true;
  const uint32_t tw = U(r->tileWidth);
  const unsigned f = TileFunction(r->function);
  if (tw <= 32 && (tw & (tw - 1)) == 0)
    kFast1[f](r);
  else
    GeneralLines(tw, f)(r);
  return true;
}

bool TileDumbOp(const TileRequest* r) {
  if (!RequestValid(r)) return false;
  if (Empty(r)) return true;
  if (U(r->function) > 3) return false;
  const unsigned f = U(r->function);
  Walk k(r);
  const uint32_t width = U(r->width), height = U(r->height), tw = k.tileWidth;
  for (uint32_t j = 0; j < height; j++) {
    for (uint32_t i = 0; i < width; i++) {
      const uint64_t toff = k.tileOff + (uint64_t(k.phase) + i) % tw;
      const uint8_t* tw8 = k.tile + (toff >> 5) * 4;
      const uint32_t tb = uint32_t(toff & 31);
      const uint32_t s = ((Ld(tw8) ^ k.xm) >> (31 - tb)) & 1;
      const uint64_t doff = k.dstOff + i;
      uint8_t* dw8 = k.dst + (doff >> 5) * 4;
      const uint32_t db = uint32_t(doff & 31);
      const uint32_t word = Ld(dw8);
      const uint32_t d = (word >> (31 - db)) & 1;
      const uint32_t nb = CombDyn(kRasterOf[f], d, s) & 1;
      St(dw8, (word & ~(0x80000000u >> db)) | (nb << (31 - db)));
    }
    k.Next();
  }
  return true;
}

}  // namespace tavro::raster

// ---- the module ------------------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"UnsafeTileImpl"};

struct Frame {
  Word tileArgumentError;  // identity of the module's private ERROR
  InterfaceRecord* unsafeTile;
} F;

// A tile operation whose refused request raises the module's tile argument error.
template <bool (*Tile)(const UnsafeTile::TileRequest*)>
void Checked(const UnsafeTile::TileRequest* r) {
  if (!Tile(r)) KR_RaiseError(tavro::W(&F.tileArgumentError), nullptr);
}
}  // namespace

// The identity of the module's tile argument error (exported nowhere; for tests).
SignalId tavro::raster::TileArgumentErrorId() { return W(&F.tileArgumentError); }

extern "C" Word KR_install_UnsafeTileImpl(Word x) {
  namespace U = UnsafeTile;
  namespace R = tavro::raster;
  using tavro::ExportProc;
  kModule.Declare(&F);
  InterfaceRecord* r = F.unsafeTile = tavro::Export(U::kInterface);
  ExportProc<U::Op, Checked<R::TileOp>>(r);
  ExportProc<U::Fast1, Checked<R::TileFast1>>(r);
  ExportProc<U::Fast2, Checked<R::TileFast2>>(r);
  ExportProc<U::Fast3, Checked<R::TileFast3>>(r);
  ExportProc<U::DumbOp, Checked<R::TileDumbOp>>(r);
  return x;
}

TAVRO_MODULE_RUN(UnsafeTileImpl, F)
