// BasicsImpl: word moves and fills, and the module itself (its bit and byte moves are in
// basics_impl_bits.cpp).
//
// A word here is the 32-bit unit of the moved memory (4 bytes). Counts are signed: zero
// or less moves nothing. A fill stores the low 32 bits of its value as a big-endian word,
// the same layout the bit routines read, so Basics_FillWords (p, n, 0x12345678) makes
// the bytes 12 34 56 78 repeat and bit 0 of each word is the value's top bit.
//
// Basics_MoveWords and Basics_FillWords are the hot paths: one 4-byte store brings the
// destination to an 8-byte boundary, then sixteen words go per step with 8-byte stores,
// then 8, 4, 2 and 1. The _Soft twins are the plain portable forms, four words a step.
#include "runtime/basics/basics_impl.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::bits;

namespace {

inline intptr_t Signed(Word count) { return static_cast<intptr_t>(count); }

inline uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline void Copy4(uint8_t* d, const uint8_t* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  std::memcpy(d, &v, 4);
}

// Ascending move of n 32-bit words; correct unless dst starts inside the source.
void MoveWordsUp(uint8_t* d, const uint8_t* s, Word n) {
  if ((W(d) & 7) != 0 && n > 0) {
    Copy4(d, s);
    d += 4, s += 4, n--;
  }
  for (; n >= 16; n -= 16, d += 64, s += 64) {
    uint64_t a0 = Load8(s), a1 = Load8(s + 8), a2 = Load8(s + 16), a3 = Load8(s + 24);
    uint64_t a4 = Load8(s + 32), a5 = Load8(s + 40), a6 = Load8(s + 48), a7 = Load8(s + 56);
    Store8(d, a0), Store8(d + 8, a1), Store8(d + 16, a2), Store8(d + 24, a3);
    Store8(d + 32, a4), Store8(d + 40, a5), Store8(d + 48, a6), Store8(d + 56, a7);
  }
  if (n >= 8) {
    uint64_t a0 = Load8(s), a1 = Load8(s + 8), a2 = Load8(s + 16), a3 = Load8(s + 24);
    Store8(d, a0), Store8(d + 8, a1), Store8(d + 16, a2), Store8(d + 24, a3);
    d += 32, s += 32, n -= 8;
  }
  if (n >= 4) {
    uint64_t a0 = Load8(s), a1 = Load8(s + 8);
    Store8(d, a0), Store8(d + 8, a1);
    d += 16, s += 16, n -= 4;
  }
  if (n >= 2) {
    Store8(d, Load8(s));
    d += 8, s += 8, n -= 2;
  }
  if (n >= 1) Copy4(d, s);
}

// Descending move of n 32-bit words (d and s point at the start); correct unless the
// source starts inside the destination.
void MoveWordsDown(uint8_t* d, const uint8_t* s, Word n) {
  d += 4 * n, s += 4 * n;  // ends
  if ((W(d) & 7) != 0 && n > 0) {
    d -= 4, s -= 4, n--;
    Copy4(d, s);
  }
  for (; n >= 16; n -= 16) {
    d -= 64, s -= 64;
    uint64_t a0 = Load8(s), a1 = Load8(s + 8), a2 = Load8(s + 16), a3 = Load8(s + 24);
    uint64_t a4 = Load8(s + 32), a5 = Load8(s + 40), a6 = Load8(s + 48), a7 = Load8(s + 56);
    Store8(d + 56, a7), Store8(d + 48, a6), Store8(d + 40, a5), Store8(d + 32, a4);
    Store8(d + 24, a3), Store8(d + 16, a2), Store8(d + 8, a1), Store8(d, a0);
  }
  if (n >= 8) {
    d -= 32, s -= 32, n -= 8;
    uint64_t a0 = Load8(s), a1 = Load8(s + 8), a2 = Load8(s + 16), a3 = Load8(s + 24);
    Store8(d + 24, a3), Store8(d + 16, a2), Store8(d + 8, a1), Store8(d, a0);
  }
  if (n >= 4) {
    d -= 16, s -= 16, n -= 4;
    uint64_t a0 = Load8(s), a1 = Load8(s + 8);
    Store8(d + 8, a1), Store8(d, a0);
  }
  if (n >= 2) {
    d -= 8, s -= 8, n -= 2;
    Store8(d, Load8(s));
  }
  if (n >= 1) Copy4(d - 4, s - 4);
}

// True when dst starts strictly inside the n-word source (full 64-bit addresses).
inline bool StartsInside(const void* dst, const void* src, Word n) {
  return W(src) < W(dst) && W(dst) - W(src) < 4 * n;
}

struct Frame {
  const ProcDescriptor* misalignHook;  // NIL, or called with no arguments
} F;

[[gnu::used]] constexpr Module kModule{"BasicsImpl"};

}  // namespace

const ProcDescriptor* tavro::bits::MisalignHook() { return F.misalignHook; }

extern "C" {

// A forward copy of count words. It goes through the overlap-safe move so a caller whose
// destination starts inside its source still gets the source's old contents.
void Basics_CopyWords(void* dst, const void* src, Word count) {
  Basics_MoveWords(dst, src, count);
}

void Basics_MoveWords(void* dst, const void* src, Word count) {
  if (Signed(count) < 1 || dst == src) return;
  auto d = static_cast<uint8_t*>(dst);
  auto s = static_cast<const uint8_t*>(src);
  if (StartsInside(dst, src, count))
    MoveWordsDown(d, s, count);
  else
    MoveWordsUp(d, s, count);
}

void Basics_MoveWords_Soft(void* dst, const void* src, Word count) {
  if (Signed(count) < 1) return;
  auto d = static_cast<uint8_t*>(dst);
  auto s = static_cast<const uint8_t*>(src);
  Word n = count;
  if (W(dst) < W(src)) {
    for (; n >= 4; n -= 4, d += 16, s += 16) {
      uint32_t a[4];
      std::memcpy(a, s, 16);
      std::memcpy(d, a, 16);
    }
    for (; n > 0; n--, d += 4, s += 4) Copy4(d, s);
  } else {
    d += 4 * n, s += 4 * n;
    for (; n >= 4; n -= 4) {
      d -= 16, s -= 16;
      uint32_t a[4];
      std::memcpy(a, s, 16);
      std::memcpy(d, a, 16);
    }
    for (; n > 0; n--) {
      d -= 4, s -= 4;
      Copy4(d, s);
    }
  }
}

void Basics_FillWords(void* dst, Word count, Word value) {
  if (Signed(count) < 1) return;
  auto d = static_cast<uint8_t*>(dst);
  Word n = count;
  uint32_t be = __builtin_bswap32(uint32_t(value));
  if ((W(d) & 7) != 0) {
    std::memcpy(d, &be, 4);
    d += 4, n--;
  }
  uint64_t v = (uint64_t(be) << 32) | be;
  for (; n >= 16; n -= 16, d += 64) {
    Store8(d, v), Store8(d + 8, v), Store8(d + 16, v), Store8(d + 24, v);
    Store8(d + 32, v), Store8(d + 40, v), Store8(d + 48, v), Store8(d + 56, v);
  }
  if (n >= 8) {
    Store8(d, v), Store8(d + 8, v), Store8(d + 16, v), Store8(d + 24, v);
    d += 32, n -= 8;
  }
  if (n >= 4) {
    Store8(d, v), Store8(d + 8, v);
    d += 16, n -= 4;
  }
  if (n >= 2) {
    Store8(d, v);
    d += 8, n -= 2;
  }
  if (n >= 1) std::memcpy(d, &be, 4);
}

void Basics_FillWords_Soft(void* dst, Word count, Word value) {
  if (Signed(count) < 1) return;
  auto d = static_cast<uint8_t*>(dst);
  Word n = count;
  for (; n >= 4; n -= 4, d += 16) {
    StoreBE32(d, uint32_t(value)), StoreBE32(d + 4, uint32_t(value));
    StoreBE32(d + 8, uint32_t(value)), StoreBE32(d + 12, uint32_t(value));
  }
  for (; n > 0; n--, d += 4) StoreBE32(d, uint32_t(value));
}

// Installs the checked descriptor as the misalignment hook and returns it.
const ProcDescriptor* Basics_RegisterLogMisalign(const ProcDescriptor* hook) {
  const ProcDescriptor* checked = KR_CheckProc(hook);
  F.misalignHook = checked;
  return checked;
}

}  // extern "C"

// The routines have no interface of their own: compiled code calls the entry points, and a
// procedure value of one is ProcOf<&Basics_...>.
extern "C" Word KR_install_BasicsImpl(Word x) {
  kModule.Declare(&F);
  return x;
}

TAVRO_MODULE_RUN(BasicsImpl, F)
