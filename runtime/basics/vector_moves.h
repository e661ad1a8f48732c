// Vector loops over the most-significant-bit-first byte stream, shared by the bit moves
// and the raster transfers.
//
// A run of whole destination bytes taken from a source that starts t bits into a byte is,
// byte by byte, (s[j] << t | s[j+1] >> (8 - t)) & 0xFF: the same on every host and in
// every width. The loops below do it sizeof(V) bytes at a time with plain vector
// operations (16-bit lanes shifted and masked, since x86 has no byte shifts), and the
// rest byte by byte. They are written once for any vector type and compiled twice: for
// the x86-64 baseline (SSE2, 16 bytes) and for AVX2 (32 bytes), chosen when the host has
// it (WithWidestVector). Every loop reads source bytes that hold bits of the run only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Vectors pass between always-inline helpers only, so the compilers' note that 32-byte
// vectors change the calling convention outside AVX code says nothing here. g++ reports it
// at the end of the including file, so it stays off for the rest of that file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tavro::vec {

// The code the loops run: the baseline, or AVX2 when the host has it.
enum class Path { kBaseline, kAvx2 };
bool HostHasAvx2();
Path ActivePath();
// Runs `path` from now on (AVX2 only where the host has it); gives the previous path.
// For tests, which check both paths against their models.
Path UsePath(Path path);

typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));

template <typename V>
struct Width {
  using type = V;
};

// Calls fn(Width<V>{}) with V the vector type of the active path; fn is meant to be an
// always-inline lambda, so its loops are compiled for that path.
template <typename Fn>
__attribute__((target("avx2"))) inline void WithAvx2(Fn&& fn) {
  fn(Width<U16x16>{});
}
template <typename Fn>
inline void WithWidestVector(Fn&& fn) {
  if (ActivePath() == Path::kAvx2)
    WithAvx2(fn);
  else
    fn(Width<U16x8>{});
}

template <typename V>
[[gnu::always_inline]] inline V Load(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
[[gnu::always_inline]] inline void Store(uint8_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}
template <typename V>
[[gnu::always_inline]] inline V Splat(uint16_t x) {
  V v;
  for (size_t i = 0; i < sizeof v / 2; i++) v[i] = x;
  return v;
}

// Destination blocks are stored whole at vector-aligned addresses (a few bytes go one by
// one before them), so no store straddles two cache lines.
template <typename V>
[[gnu::always_inline]] inline bool Aligned(const uint8_t* p) {
  return (reinterpret_cast<uintptr_t>(p) & (sizeof(V) - 1)) == 0;
}

// The source bytes of one vector block, t = 1..7 bits into s: the 16-bit lanes shifted,
// each byte masked to its own bits.
template <typename V>
[[gnu::always_inline]] inline V ShiftedBlock(const uint8_t* s, unsigned t, V keepHigh, V keepLow) {
  return ((Load<V>(s) << t) & keepHigh) | ((Load<V>(s + 1) >> (8 - t)) & keepLow);
}
inline uint8_t ShiftedByte(const uint8_t* s, unsigned t) {
  return uint8_t((s[0] << t) | (s[1] >> (8 - t)));
}

// Combines source s into destination d with function F = 2 x combine + complement
// (combine 0 replace, 1 AND, 2 OR, 3 XOR; complement first when set), as the raster
// functions do; F = 0 is a plain copy. Bit-wise, so it is the same on vectors and bytes.
template <unsigned F, typename T>
[[gnu::always_inline]] inline T Combine(T d, T s) {
  if constexpr ((F & 1) != 0) s = T(~s);
  if constexpr ((F >> 1) == 0) {
    (void)d;
    return s;
  } else if constexpr ((F >> 1) == 1) {
    return T(d & s);
  } else if constexpr ((F >> 1) == 2) {
    return T(d | s);
  } else {
    return T(d ^ s);
  }
}

// d[j] := Combine<F>(d[j], the stream byte j from t = 1..7 bits into s), j = 0 .. n-1,
// reading s[0 .. n]. Bytes and blocks go in ascending order, each read before it is
// written, so the destination may start at or before the source.
template <typename V, unsigned F>
[[gnu::always_inline]] inline void ShiftedUp(uint8_t* d, const uint8_t* s, size_t n, unsigned t) {
  const V keepHigh = Splat<V>(uint16_t(0x0101 * ((0xFF << t) & 0xFF)));
  const V keepLow = Splat<V>(uint16_t(0x0101 * (0xFF >> (8 - t))));
  size_t j = 0;
  for (; j < n && !Aligned<V>(d + j); j++) d[j] = uint8_t(Combine<F>(d[j], ShiftedByte(s + j, t)));
  for (; j + sizeof(V) <= n; j += sizeof(V))
    Store<V>(d + j, Combine<F>(Load<V>(d + j), ShiftedBlock<V>(s + j, t, keepHigh, keepLow)));
  for (; j < n; j++) d[j] = uint8_t(Combine<F>(d[j], ShiftedByte(s + j, t)));
}

// The same from the last block down, for a destination that starts after s: each block's
// source then lies below the blocks written before it.
template <typename V, unsigned F>
[[gnu::always_inline]] inline void ShiftedDown(uint8_t* d, const uint8_t* s, size_t n,
                                               unsigned t) {
  const V keepHigh = Splat<V>(uint16_t(0x0101 * ((0xFF << t) & 0xFF)));
  const V keepLow = Splat<V>(uint16_t(0x0101 * (0xFF >> (8 - t))));
  size_t j = n;
  for (; j > 0 && !Aligned<V>(d + j); j--)
    d[j - 1] = uint8_t(Combine<F>(d[j - 1], ShiftedByte(s + j - 1, t)));
  for (; j >= sizeof(V); j -= sizeof(V))
    Store<V>(d + j - sizeof(V), Combine<F>(Load<V>(d + j - sizeof(V)),
                                     ShiftedBlock<V>(s + j - sizeof(V), t, keepHigh, keepLow)));
  for (; j > 0; j--) d[j - 1] = uint8_t(Combine<F>(d[j - 1], ShiftedByte(s + j - 1, t)));
}

// d[j] := Combine<F>(d[j], s[j]), j = 0 .. n-1, ascending.
template <typename V, unsigned F>
[[gnu::always_inline]] inline void CombineUp(uint8_t* d, const uint8_t* s, size_t n) {
  size_t j = 0;
  for (; j < n && !Aligned<V>(d + j); j++) d[j] = uint8_t(Combine<F>(d[j], s[j]));
  for (; j + sizeof(V) <= n; j += sizeof(V))
    Store<V>(d + j, Combine<F>(Load<V>(d + j), Load<V>(s + j)));
  for (; j < n; j++) d[j] = uint8_t(Combine<F>(d[j], s[j]));
}

}  // namespace tavro::vec
