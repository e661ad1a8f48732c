// Helpers that keep module code and call sites readable: calling through procedure
// values and interface records, packed export words, type-string literals, version
// stamps and unit boilerplate. Header-only; every helper compiles to what generated code
// would do by hand.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#include "runtime/kr.h"

namespace tavro {

// ---- words ---------------------------------------------------------------------------

template <typename T>
inline Word W(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<Word>(v);
  else
    return static_cast<Word>(v);
}
template <typename T>
inline T As(Word w) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(w);
  else
    return static_cast<T>(w);
}

// ---- packed export words -------------------------------------------------------------

constexpr Word Packed(Word resultBytes, Word argumentBytes, Word slot, Word parameterCount) {
  return (resultBytes << 24) | (argumentBytes << 16) | (slot << 8) | parameterCount;
}
// A procedure of `args` one-word parameters returning `results` words.
constexpr Word PackedWords(Word slot, Word args, Word results) {
  return Packed(results * kSizeUnit, args * kSizeUnit, slot, args);
}

// ---- calling procedure values --------------------------------------------------------

// Calls the procedure value d with the given argument words; d goes last.
template <typename... A>
inline Word CallDesc(const ProcDescriptor* d, A... args) {
  using Fn = Word (*)(decltype(W(args))..., Word);
  return reinterpret_cast<Fn>(d->code)(W(args)..., W(d));
}

// Slot k of an interface record as a procedure value.
inline const ProcDescriptor* SlotProc(const InterfaceRecord* r, Word k) {
  return reinterpret_cast<const ProcDescriptor*>(r->slots[k]);
}
// Slot k as a variable address.
template <typename T = Word>
inline T* SlotVar(const InterfaceRecord* r, Word k) {
  return reinterpret_cast<T*>(r->slots[k]);
}
// Calls slot k of the record with the argument words.
template <typename... A>
inline Word CallSlot(const InterfaceRecord* r, Word k, A... args) {
  return CallDesc(SlotProc(r, k), args...);
}

// ---- type strings ---------------------------------------------------------------------

// A type string literal with its bytes held in static storage.
template <size_t N>
struct TypeStringLit {
  uint8_t hdr[4];
  uint8_t bytes[N == 0 ? 1 : N];
  constexpr TypeStringLit(const std::array<uint8_t, N>& b) : hdr{}, bytes{} {
    hdr[0] = uint8_t(N >> 8);
    hdr[1] = uint8_t(N);
    hdr[2] = uint8_t(N >> 8);
    hdr[3] = uint8_t(N);
    for (size_t i = 0; i < N; i++) bytes[i] = b[i];
  }
  TypeString get() const { return reinterpret_cast<TypeString>(this); }
};

// A unit's 64-bit version stamp, made from its name so every build agrees.
struct VersionStamp {
  uint32_t hi, lo;
};
constexpr VersionStamp StampOf(const char* name) {
  uint64_t h = 1469598103934665603ull;
  for (const char* p = name; *p; ++p) h = (h ^ uint8_t(*p)) * 1099511628211ull;
  return {uint32_t(h >> 32) & 0x3FFFFFFFu, uint32_t(h) & 0x3FFFFFFFu};
}

// Encodes a number in the 1/2/3/5-byte form of type strings; appends to out at i.
constexpr size_t EncodeNumber(uint8_t* out, size_t i, uint32_t v) {
  if (v < 0x40) {
    out[i++] = uint8_t(v);
  } else if (v < 0x4000) {
    out[i++] = uint8_t(0x40 | (v >> 8));
    out[i++] = uint8_t(v);
  } else if (v < 0x400000) {
    out[i++] = uint8_t(0x80 | (v >> 16));
    out[i++] = uint8_t(v >> 8);
    out[i++] = uint8_t(v);
  } else {
    out[i++] = 0xC0;
    out[i++] = uint8_t(v >> 24);
    out[i++] = uint8_t(v >> 16);
    out[i++] = uint8_t(v >> 8);
    out[i++] = uint8_t(v);
  }
  return i;
}

// The type string "0xAF stamp number": type `number` of the unit with that stamp. With
// `ref` true it is preceded by 0x8E (REF to that type).
struct UnitTypeString {
  uint8_t hdr[4];
  uint8_t bytes[20];
  constexpr UnitTypeString(VersionStamp s, uint32_t number, bool ref = false)
      : hdr{}, bytes{} {
    size_t i = 0;
    if (ref) bytes[i++] = 0x8E;
    bytes[i++] = 0xAF;
    i = EncodeNumber(bytes, i, s.hi);
    i = EncodeNumber(bytes, i, s.lo);
    i = EncodeNumber(bytes, i, number);
    hdr[0] = 0;
    hdr[1] = uint8_t(i);
    hdr[2] = 0;
    hdr[3] = uint8_t(sizeof bytes);
  }
  TypeString get() const { return reinterpret_cast<TypeString>(this); }
};

// Length of a type string or text record.
inline Word TextLength(const void* rec) {
  auto p = static_cast<const uint8_t*>(rec);
  return (Word(p[0]) << 8) | p[1];
}

// ---- exporting a module's procedures ---------------------------------------------------

// The descriptor of a top-level procedure of a module.
template <typename Fn>
inline ProcDescriptor Proc(Fn* f) {
  return ProcDescriptor{reinterpret_cast<Word>(f), 0};
}

}  // namespace tavro
