// BasicsImpl, bit and byte moves: copy, move, fill and compare bit strings given as
// (base address, bit offset, bit count) over the most-significant-bit-first stream.
//
// A base that is not a multiple of 4 is reported to the misalignment hook and then
// treated as the aligned base with a larger bit offset, which names the same stream
// position; the routines below therefore work on stream positions directly. They touch
// only the bytes that hold bits of the operands (never whole neighbouring words), read
// the source before overwriting it, and handle every overlap: a copy whose destination
// starts inside its source is done from the last bit down, so no routine smears the
// source over itself.
#include <algorithm>

#include "runtime/basics/basics_impl.h"
#include "runtime/basics/vector_moves.h"

namespace tavro::bits {
namespace {

inline uint64_t Mask(unsigned n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// n bits (1..57) from stream position b (0..7) of p, right-justified.
inline uint64_t GetBits(const uint8_t* p, unsigned b, unsigned n) {
  unsigned nb = (b + n + 7) >> 3;
  uint64_t v = 0;
  for (unsigned i = 0; i < nb; i++) v = (v << 8) | p[i];
  return (v >> (nb * 8 - b - n)) & Mask(n);
}

// Stores the low n bits (1..57) of v at stream position b (0..7) of p.
inline void PutBits(uint8_t* p, unsigned b, unsigned n, uint64_t v) {
  unsigned nb = (b + n + 7) >> 3;
  unsigned shift = nb * 8 - b - n;
  uint64_t old = 0;
  for (unsigned i = 0; i < nb; i++) old = (old << 8) | p[i];
  uint64_t m = Mask(n) << shift;
  uint64_t nw = (old & ~m) | ((v << shift) & m);
  for (unsigned i = nb; i-- > 0;) {
    p[i] = uint8_t(nw);
    nw >>= 8;
  }
}

// 64 stream bits starting at bit s (0..7) of p; reads p[8] only when s > 0, and then its
// first s bits belong to the 64.
inline uint64_t Load64At(const uint8_t* p, unsigned s) {
  uint64_t v = LoadBE64(p);
  return s == 0 ? v : (v << s) | (p[8] >> (8 - s));
}

// n whole bytes of the stream that starts t = 1..7 bits into src, copied to dst, reading
// src[0 .. n]; blocks in ascending order, or descending for a destination after its source.
void ShiftedBytes(uint8_t* dst, const uint8_t* src, Word n, unsigned t, bool down) {
  vec::WithWidestVector([&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    if (down)
      vec::CombineRun<V, 0, true>(dst, src, n, t);
    else
      vec::CombineRun<V, 0, false>(dst, src, n, t);
  });
}

// Ascending copy; correct unless the destination starts inside the source.
void MoveUp(uint8_t* dst, unsigned db, const uint8_t* src, unsigned sb, Word count) {
  if (db != 0) {
    unsigned n = unsigned(std::min<Word>(8 - db, count));
    PutBits(dst, db, n, GetBits(src, sb, n));
    count -= n;
    if (count == 0) return;
    dst++;
    sb += n;
    src += sb >> 3;
    sb &= 7;
  }
  if (sb == 0) {
    Word bytes = count >> 3;
    std::memmove(dst, src, bytes);
    dst += bytes;
    src += bytes;
    count &= 7;
  } else {
    // Whole destination bytes: the last one's source bits end in src[bytes], which
    // therefore holds string bits.
    Word bytes = count >> 3;
    ShiftedBytes(dst, src, bytes, sb, false);
    dst += bytes;
    src += bytes;
    count &= 7;
  }
  if (count) PutBits(dst, 0, unsigned(count), GetBits(src, sb, unsigned(count)));
}

// Descending copy; correct unless the source starts inside the destination.
void MoveDown(uint8_t* dst, unsigned db, const uint8_t* src, unsigned sb, Word count) {
  Word dpos = db + count, spos = sb + count;  // end positions, exclusive
  auto step = [&](unsigned n) {
    dpos -= n;
    spos -= n;
    PutBits(dst + (dpos >> 3), dpos & 7, n, GetBits(src + (spos >> 3), spos & 7, n));
  };
  if (dpos & 7) {
    unsigned n = unsigned(std::min<Word>(dpos & 7, count));
    step(n);
    count -= n;
  }
  unsigned s = spos & 7;
  if (s == 0) {
    Word bytes = count >> 3;
    dpos -= bytes * 8;
    spos -= bytes * 8;
    std::memmove(dst + (dpos >> 3), src + (spos >> 3), bytes);
    count &= 7;
  } else {
    // Whole destination bytes, from the last one down. The source of each vector block
    // lies below the bytes the blocks above it have written (the destination starts after
    // the source), and each block is read before it is written.
    Word bytes = count >> 3;
    dpos -= bytes * 8;
    spos -= bytes * 8;
    ShiftedBytes(dst + (dpos >> 3), src + (spos >> 3), bytes, s, true);
    count &= 7;
  }
  if (count) step(unsigned(count));
}

}  // namespace

void NoteBases(const void* a, const void* b) {
  if (((W(a) | W(b)) & 3) == 0) return;
  if (const ProcDescriptor* h = MisalignHook()) CallAs<void()>(h);
}

void MoveBitsRaw(uint8_t* dst, Word dstBit, const uint8_t* src, Word srcBit, Word count) {
  if (count == 0) return;
  dst += dstBit >> 3;
  src += srcBit >> 3;
  unsigned db = dstBit & 7, sb = srcBit & 7;
  // Full stream addresses (no truncation): the destination starts inside the source
  // exactly when S < D < S + count.
  unsigned __int128 d = (unsigned __int128)W(dst) * 8 + db;
  unsigned __int128 s = (unsigned __int128)W(src) * 8 + sb;
  if (s < d && d < s + count)
    MoveDown(dst, db, src, sb, count);
  else
    MoveUp(dst, db, src, sb, count);
}

}  // namespace tavro::bits

using namespace tavro;
using namespace tavro::bits;

namespace {

constexpr Word kMax32 = 0xFFFFFFFFu;

// Byte ranges must stay within 32-bit offsets, and count x 8 must fit the bit routines.
void CheckByteRange(Word dstOffset, Word srcOffset, Word count) {
  if (count >= (Word(1) << 24) || dstOffset > kMax32 - count || srcOffset > kMax32 - count)
    KR_RaiseBoundsFault();
}

}  // namespace

extern "C" {

void Basics_CopyBits(void* dst, Word dstBit, const void* src, Word srcBit, Word count) {
  NoteBases(dst, src);
  MoveBitsRaw(static_cast<uint8_t*>(dst), dstBit, static_cast<const uint8_t*>(src), srcBit,
              count);
}

// Meant for a destination above an overlapping source; the shared move picks the safe
// direction for any pair, so the result is the same as Basics_CopyBits.
void Basics_CopyBitsDecreasing(void* dst, Word dstBit, const void* src, Word srcBit,
                               Word count) {
  NoteBases(dst, src);
  MoveBitsRaw(static_cast<uint8_t*>(dst), dstBit, static_cast<const uint8_t*>(src), srcBit,
              count);
}

void Basics_MoveBits(void* dst, Word dstBit, const void* src, Word srcBit, Word count) {
  NoteBases(dst, src);
  MoveBitsRaw(static_cast<uint8_t*>(dst), dstBit, static_cast<const uint8_t*>(src), srcBit,
              count);
}

// Every destination bit takes the pattern bit at its position within its 32-bit word:
// the pattern is aligned to the words of memory, not to the start of the range.
void Basics_FillBits(void* dst, Word dstBit, Word count, Word pattern) {
  NoteBases(dst, dst);
  if (count == 0) return;
  uint32_t pat = uint32_t(pattern);
  uint8_t* p = static_cast<uint8_t*>(dst) + (dstBit >> 3);
  unsigned b = dstBit & 7;
  auto patByte = [pat](const uint8_t* at) { return uint8_t(pat >> (24 - 8 * (W(at) & 3))); };
  if (b != 0) {
    unsigned n = unsigned(std::min<Word>(8 - b, count));
    PutBits(p, b, n, patByte(p) >> (8 - b - n));
    count -= n;
    if (count == 0) return;
    p++;
  }
  for (; count >= 8 && (W(p) & 7) != 0; count -= 8, p++) *p = patByte(p);
  uint64_t pat64 = (uint64_t(pat) << 32) | pat;
  for (; count >= 64; count -= 64, p += 8) StoreBE64(p, pat64);
  for (; count >= 8; count -= 8, p++) *p = patByte(p);
  if (count) PutBits(p, 0, unsigned(count), patByte(p) >> (8 - count));
}

Word Basics_CompareBits(const void* a, Word aBit, const void* b, Word bBit, Word count) {
  NoteBases(a, b);
  auto pa = static_cast<const uint8_t*>(a) + (aBit >> 3);
  auto pb = static_cast<const uint8_t*>(b) + (bBit >> 3);
  unsigned sa = aBit & 7, sb = bBit & 7;
  for (; count >= 64; count -= 64, pa += 8, pb += 8) {
    uint64_t va = Load64At(pa, sa), vb = Load64At(pb, sb);
    if (va != vb) return va < vb ? 0 : 2;
  }
  while (count > 0) {
    unsigned n = unsigned(std::min<Word>(count, 57));
    uint64_t va = GetBits(pa, sa, n), vb = GetBits(pb, sb, n);
    if (va != vb) return va < vb ? 0 : 2;
    count -= n;
    sa += n;
    pa += sa >> 3;
    sa &= 7;
    sb += n;
    pb += sb >> 3;
    sb &= 7;
  }
  return 1;
}

// count is a signed number of bit positions: left for 0..31, right for -31..-1.
Word Basics_BITSHIFT(Word value, Word count) {
  auto c = static_cast<intptr_t>(count);
  uint32_t v = uint32_t(value);
  if (c >= 0 && c <= 31) return uint32_t(v << c);
  if (c < 0 && c >= -31) return v >> -c;
  return 0;
}

void Basics_CopyBytes(void* dst, Word dstOffset, const void* src, Word srcOffset, Word count) {
  CheckByteRange(dstOffset, srcOffset, count);
  Basics_CopyBits(dst, dstOffset * 8, src, srcOffset * 8, count * 8);
}

// A destination that starts inside the source is moved from the last byte down.
void Basics_MoveBytes(void* dst, Word dstOffset, const void* src, Word srcOffset, Word count) {
  CheckByteRange(dstOffset, srcOffset, count);
  Basics_MoveBits(dst, dstOffset * 8, src, srcOffset * 8, count * 8);
}

void Basics_FillBytes(void* dst, Word dstOffset, Word count, Word byte) {
  // offset x 8 and count x 8 must be 32-bit bit positions.
  if (count > (kMax32 >> 3) || dstOffset > (kMax32 >> 3) - count) KR_RaiseBoundsFault();
  Basics_FillBits(dst, dstOffset * 8, count * 8, (byte & 0xFF) * 0x01010101u);
}

Word Basics_ByteBlt(const ByteBlock* to, const ByteBlock* from) {
  auto length = [](const ByteBlock* b) { return std::max(b->stop, b->start) - b->start; };
  Word n = std::min(length(to), length(from));
  Basics_MoveBytes(to->base, to->start, from->base, from->start, n);
  return n;
}

}  // extern "C"
