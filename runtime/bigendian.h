// Memory that the bit routines and raster operations work on is a most-significant-bit-
// first stream, so a 32- or 64-bit word in it is big-endian. These load and store such
// words on this (little-endian) host, at any alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavro {

inline uint32_t LoadBE32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline void StoreBE32(void* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline uint64_t LoadBE64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline void StoreBE64(void* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

}  // namespace tavro
