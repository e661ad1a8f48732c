// Vector loops over the most-significant-bit-first byte stream, shared by the bit moves
// and the raster transfers.
//
// A run of whole destination bytes taken from a source that starts t bits into a byte is,
// byte by byte, (s[j] << t | s[j+1] >> (8 - t)) & 0xFF: the same on every host and in
// every width. The loops below do it a block at a time with plain operations on 16-bit
// vector lanes (x86 has no byte shifts) or on scalar words, each byte masked to its own
// bits, so any lane size gives the same bytes. They are written once for any block type
// and compiled for the x86-64 baseline (SSE2, 16-byte blocks), for AVX2 (32) and for
// AVX-512 (64), the path chosen at run time from what the host has (WithWidestVector);
// the build has no -march flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Vectors pass between always-inline helpers only, so the compilers' note that wide
// vectors change the calling convention outside AVX code says nothing here. g++ reports it
// at the end of the including file, so it stays off for the rest of that file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tavro::vec {

// The code the loops run: the baseline, AVX2 or AVX-512 (F and BW), the widest the host
// has unless a test chose another.
enum class Path { kBaseline, kAvx2, kAvx512 };
bool HostHas(Path path);
Path ActivePath();
// Runs `path` from now on, or the widest path below it that the host has; gives the
// previous path. For tests, which check every path against their models.
Path UsePath(Path path);

typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint16_t U16x32 __attribute__((vector_size(64)));

template <typename V>
struct Width {
  using type = V;
};

// Calls fn(Width<V>{}) with V the widest block type of the active path, once; fn is meant
// to be an always-inline lambda, so everything it inlines is compiled for that path.
// Callers choose once per operation (a whole rectangle, a whole bit string), not per line.
template <typename Fn>
__attribute__((target("avx2"))) inline void WithAvx2(Fn&& fn) {
  fn(Width<U16x16>{});
}
template <typename Fn>
__attribute__((target("avx512f,avx512bw"))) inline void WithAvx512(Fn&& fn) {
  fn(Width<U16x32>{});
}
template <typename Fn>
inline void WithWidestVector(Fn&& fn) {
  switch (ActivePath()) {
    case Path::kAvx512: WithAvx512(fn); break;
    case Path::kAvx2: WithAvx2(fn); break;
    default: fn(Width<U16x8>{});
  }
}

// ---- blocks --------------------------------------------------------------------------------
// A block is a vector of 16-bit lanes or a scalar word of 1 to 8 bytes, loaded and stored
// at any address. Vectors go by reference: a 64-byte vector passed by value draws the
// compilers' calling-convention note even where the call is always inlined.

template <typename T>
[[gnu::always_inline]] inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
[[gnu::always_inline]] inline void Store(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}
// Every byte of the block x. (A vector from one lane shuffled to all: g++ builds a vector
// wider than the file's own target from a scalar lane by lane, or through memory.)
template <typename T, size_t... I>
[[gnu::always_inline]] inline T EveryLane(uint16_t x, std::index_sequence<I...>) {
  T v{};
  v[0] = x;
  return __builtin_shufflevector(v, v, (I * 0)...);
}
template <typename T>
[[gnu::always_inline]] inline T EveryByte(uint8_t x) {
  if constexpr (std::is_integral_v<T>)
    return T(T(~T(0)) / 0xFF * x);
  else
    return EveryLane<T>(uint16_t(0x0101u * x), std::make_index_sequence<sizeof(T) / 2>());
}

// The next narrower block type: 64, 32, 16 bytes of vector, then 8, 4, 2 and 1 byte words.
template <typename T> struct NarrowerOf;
template <> struct NarrowerOf<U16x32> { using type = U16x16; };
template <> struct NarrowerOf<U16x16> { using type = U16x8; };
template <> struct NarrowerOf<U16x8> { using type = uint64_t; };
template <> struct NarrowerOf<uint64_t> { using type = uint32_t; };
template <> struct NarrowerOf<uint32_t> { using type = uint16_t; };
template <> struct NarrowerOf<uint16_t> { using type = uint8_t; };

// The stream bytes j .. j+sizeof(T)-1 that start t bits into s + j, t = 0..7: with t > 0
// from s[j .. j+sizeof(T)] (each lane shifted, each byte masked to its own bits), with
// t = 0 from s[j .. j+sizeof(T)-1] only.
template <typename T, bool Shifted>
struct Stream {
  const uint8_t* s;
  unsigned t;
  T keepHigh, keepLow;
  [[gnu::always_inline]] Stream(const uint8_t* src, unsigned bits)
      : s(src),
        t(bits),
        keepHigh(EveryByte<T>(uint8_t(0xFF << bits))),
        keepLow(EveryByte<T>(uint8_t(0xFF >> (8 - bits)))) {}
  [[gnu::always_inline]] T At(size_t j) const {
    if constexpr (!Shifted)
      return Load<T>(s + j);
    else
      return T(((Load<T>(s + j) << t) & keepHigh) | ((Load<T>(s + j + 1) >> (8 - t)) & keepLow));
  }
};

// Combines source s into destination d with function F = 2 x combine + complement
// (combine 0 replace, 1 AND, 2 OR, 3 XOR; complement first when set), as the raster
// functions do; F = 0 is a plain copy. Bit-wise, so it is the same on vectors and bytes.
template <unsigned F, typename T>
[[gnu::always_inline]] inline T Combine(const T& d, const T& src) {
  T s = src;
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

// ---- runs of whole bytes -------------------------------------------------------------------

// d[j] := Combine<F>(d[j], stream byte j), j = 0 .. n-1, n >= sizeof(T): a block at each
// end and, with Middle, aligned blocks between them. The two end blocks may overlap the
// others, so they are computed first and stored last: every byte takes the value combined
// from what it and its source held before the call. The blocks between go in ascending
// order, or descending with Down; each is read before it is written.
template <typename T, unsigned F, bool Shifted, bool Down, bool Middle>
[[gnu::always_inline]] inline void EndsAndMiddle(uint8_t* d, const Stream<T, Shifted>& src,
                                                 size_t n) {
  constexpr size_t W = sizeof(T);
  const T head = Combine<F>(Load<T>(d), src.At(0));
  const T tail = Combine<F>(Load<T>(d + n - W), src.At(n - W));
  if constexpr (Middle) {
    // Blocks at a, a + W, ... up to the last byte, a the offset of the first W-aligned
    // address after d: together with the end blocks they cover the run. Each block is
    // loaded and combined a step before it is stored, so that its loads do not wait behind
    // the store of the block before it, whose addresses may share their low 12 bits with
    // them (the source and destination at nearly the same place in their pages).
    const size_t a = W - (reinterpret_cast<uintptr_t>(d) & (W - 1));
    const size_t k = n > 2 * W ? (n - a - 1) / W : 0;
    if (k > 0) {
      size_t j = Down ? a + (k - 1) * W : a;
      T block = Combine<F>(Load<T>(d + j), src.At(j));
      for (size_t i = 1; i < k; i++) {
        const size_t next = Down ? j - W : j + W;
        const T nextBlock = Combine<F>(Load<T>(d + next), src.At(next));
        Store<T>(d + j, block);
        block = nextBlock;
        j = next;
      }
      Store<T>(d + j, block);
    }
  }
  Store<T>(d, head);
  Store<T>(d + n - W, tail);
}

// A run shorter than two blocks of T: its two end blocks, or a narrower type's.
template <typename T, unsigned F, bool Shifted>
[[gnu::always_inline]] inline void ShortRun(uint8_t* d, const uint8_t* s, size_t n, unsigned t) {
  if (n >= sizeof(T)) {
    EndsAndMiddle<T, F, Shifted, false, false>(d, Stream<T, Shifted>(s, t), n);
  } else if constexpr (sizeof(T) > 1) {
    ShortRun<typename NarrowerOf<T>::type, F, Shifted>(d, s, n, t);
  }
}

// d[j] := Combine<F>(d[j], the stream byte j from t = 0..7 bits into s), j = 0 .. n-1,
// reading s[0 .. n] when t > 0 and s[0 .. n-1] when t = 0, and no other byte; a few
// blocks of V and narrower types, never a byte loop. Every byte's result is combined from
// what it and its source held before the call, provided the source bytes of each block
// are not overwritten before it is read: in ascending order (Down false) that holds when
// s >= d, descending when s < d.
template <typename V, unsigned F, bool Down>
[[gnu::always_inline]] inline void CombineRun(uint8_t* d, const uint8_t* s, size_t n,
                                              unsigned t) {
  auto run = [&]<bool Shifted>() __attribute__((always_inline)) {
    if (n >= sizeof(V))
      EndsAndMiddle<V, F, Shifted, Down, true>(d, Stream<V, Shifted>(s, t), n);
    else
      ShortRun<typename NarrowerOf<V>::type, F, Shifted>(d, s, n, t);
  };
  if (t == 0)
    run.template operator()<false>();
  else
    run.template operator()<true>();
}

}  // namespace tavro::vec
