// Shared helpers of the raster tests: a bit-level view of memory, random arenas and
// buffers that end at an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "tests/test_seed.h"
#include <vector>

#include "rasterop/raster.h"

namespace rtest {

using tavro::raster::BitLocation;

// Bit n of memory: bit 7 - n mod 8 of byte n div 8 (MSB-first stream).
inline uint32_t GetBit(const uint8_t* base, uint64_t n) { return (base[n >> 3] >> (7 - (n & 7))) & 1; }
inline void SetBit(uint8_t* base, uint64_t n, uint32_t v) {
  const uint8_t m = uint8_t(0x80 >> (n & 7));
  base[n >> 3] = uint8_t(v ? (base[n >> 3] | m) : (base[n >> 3] & ~m));
}
// Bit i (0 = MSB) of a word value.
inline uint32_t WordBit(uint32_t w, uint32_t i) { return (w >> (31 - i)) & 1; }
// Function f applied to single bits.
inline uint32_t CombBit(unsigned f, uint32_t d, uint32_t s) {
  if (f & 1) s ^= 1;
  switch (f >> 1) {
    case 0: return s;
    case 1: return d & s;
    case 2: return d | s;
    default: return d ^ s;
  }
}

inline uint64_t NewSeed() { return unittest::TestSeed(); }

// Random bytes with no zero byte, so a stray write of zeros shows.
inline void FillRandom(std::mt19937_64& g, uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint8_t b;
    do b = uint8_t(g()); while (b == 0);
    p[i] = b;
  }
}
inline std::vector<uint8_t> RandomArena(std::mt19937_64& g, size_t n) {
  std::vector<uint8_t> a(n + 8);  // spare bytes keep word reads of the last word inside
  FillRandom(g, a.data(), n + 8);
  return a;
}
inline uint32_t Rand(std::mt19937_64& g, uint32_t lo, uint32_t hi) {  // inclusive
  return lo + uint32_t(g() % (uint64_t(hi) - lo + 1));
}
// Widths around word boundaries plus a few random ones.
inline uint32_t RandWidth(std::mt19937_64& g, uint32_t maxw = 200) {
  static const uint32_t kEdges[] = {1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 160};
  if (g() % 2) return kEdges[g() % (sizeof kEdges / sizeof kEdges[0])];
  return Rand(g, 1, maxw);
}

// A buffer whose last byte is followed by an inaccessible page: reading or writing one
// byte past End() faults.
class Guarded {
 public:
  explicit Guarded(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    pages_ = (bytes + page - 1) / page + 1;
    len_ = (pages_ + 1) * page;
    mem_ = static_cast<uint8_t*>(mmap(nullptr, len_, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    end_ = mem_ + pages_ * page;
    mprotect(end_, page, PROT_NONE);
  }
  ~Guarded() { munmap(mem_, len_); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  uint8_t* End() const { return end_; }  // first inaccessible byte
  uint8_t* Begin() const { return mem_; }

 private:
  uint8_t* mem_;
  uint8_t* end_;
  size_t pages_, len_;
};

// A buffer with an inaccessible page right before Begin() and right after End(): an
// area placed at either edge faults on any access outside it.
class Fenced {
 public:
  explicit Fenced(size_t bytes) {
    page_ = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = (bytes + page_ - 1) / page_;
    len_ = (pages + 2) * page_;
    mem_ = static_cast<uint8_t*>(mmap(nullptr, len_, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(mem_, page_, PROT_NONE);
    mprotect(mem_ + (pages + 1) * page_, page_, PROT_NONE);
    begin_ = mem_ + page_;
    end_ = mem_ + (pages + 1) * page_;
  }
  ~Fenced() { munmap(mem_, len_); }
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;
  uint8_t* Begin() const { return begin_; }  // first accessible byte
  uint8_t* End() const { return end_; }      // first inaccessible byte after the area

 private:
  uint8_t* mem_;
  uint8_t* begin_;
  uint8_t* end_;
  size_t page_, len_;
};

inline BitLocation Loc(const void* word, uint32_t bit) {
  return BitLocation{reinterpret_cast<Word>(word), bit};
}
inline void PutWord(void* p, uint32_t v) { tavro::raster::St(p, v); }
inline uint32_t GetWord(const void* p) { return tavro::raster::Ld(p); }

}  // namespace rtest
