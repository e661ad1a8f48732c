// Helpers that keep module code and call sites readable: calling through procedure
// values and interface records, packed export words, type-string literals, version
// stamps and unit boilerplate. Header-only; every helper compiles to what generated code
// would do by hand.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/kr.h"

namespace tavro {

// ---- words ---------------------------------------------------------------------------

// A typed value as the argument or result word it travels in. Signed integers are
// sign-extended (a callee reading an INT takes the low 32 bits either way); a REAL travels
// as its 32-bit pattern; BOOL as 0 or 1.
template <typename T>
inline Word W(T v) {
  if constexpr (std::is_null_pointer_v<T>)
    return 0;
  else if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<Word>(v);
  else if constexpr (std::is_same_v<T, float>)
    return std::bit_cast<uint32_t>(v);
  else
    return static_cast<Word>(v);
}
// The typed value an argument or result word stands for.
template <typename T>
inline T As(Word w) {
  if constexpr (std::is_void_v<T>)
    return;
  else if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(w);
  else if constexpr (std::is_same_v<T, float>)
    return std::bit_cast<float>(uint32_t(w));
  else
    return static_cast<T>(w);
}

// ---- packed export words -------------------------------------------------------------

constexpr Word Packed(Word resultBytes, Word argumentBytes, Word slot, Word parameterCount) {
  return (resultBytes << 24) | (argumentBytes << 16) | (slot << 8) | parameterCount;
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

namespace detail {
template <typename Sig>
struct TypedCall;
template <typename R, typename... A>
struct TypedCall<R(A...)> {
  static R Call(const ProcDescriptor* d, A... a) {
    if constexpr (std::is_void_v<R>)
      CallDesc(d, a...);
    else
      return As<R>(CallDesc(d, a...));
  }
};
}  // namespace detail

// Calls the procedure value d as a procedure of type Sig: the arguments convert to Sig's
// parameter types and the result word to Sig's result type.
template <typename Sig, typename... A>
inline auto CallAs(const ProcDescriptor* d, A&&... a) {
  return detail::TypedCall<Sig>::Call(d, std::forward<A>(a)...);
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

// The text record {length, maxLength, characters} of a string literal, the form in which
// generated code keeps its literal texts: TextLit("VORN").
template <size_t N>
constexpr TypeStringLit<N - 1> TextLit(const char (&s)[N]) {
  std::array<uint8_t, N - 1> b{};
  for (size_t i = 0; i + 1 < N; i++) b[i] = uint8_t(s[i]);
  return TypeStringLit<N - 1>(b);
}

// The type string "0x89 name stamp": the opaque type `name` declared by the unit (an
// interface) with that stamp, OpaqueTypeString("ConfigRep", StampOf("LurmLoadState")). A
// module implementing the type pairs it with its concrete type through KR_ExportType.
struct OpaqueTypeString {
  uint8_t hdr[4];
  uint8_t bytes[48];
  constexpr OpaqueTypeString(const char* name, VersionStamp s) : hdr{}, bytes{} {
    size_t n = 0;
    while (name[n]) n++;
    if (n > 30) throw "an opaque type name longer than 30 characters";
    size_t i = 0;
    bytes[i++] = 0x89;
    i = EncodeNumber(bytes, i, uint32_t(n + 1));
    bytes[i++] = uint8_t(n);
    for (size_t k = 0; k < n; k++) bytes[i++] = uint8_t(name[k]);
    i = EncodeNumber(bytes, i, s.hi);
    i = EncodeNumber(bytes, i, s.lo);
    hdr[1] = uint8_t(i);
    hdr[3] = uint8_t(sizeof bytes);
  }
  TypeString get() const { return reinterpret_cast<TypeString>(this); }
};

// Length of a type string or text record.
inline Word TextLength(const void* rec) {
  auto p = static_cast<const uint8_t*>(rec);
  return (Word(p[0]) << 8) | p[1];
}

// ---- interfaces and their slots ---------------------------------------------------------
//
// An interface's typed header states each slot once, with its number and, where they
// differ from one word per parameter and one result word, its packed sizes:
//
//   inline constexpr tavro::Interface kInterface{"Rope", 43};
//   inline constexpr tavro::ProcSlot<ROPE(ROPE base, ROPE rest)> Concat{2};
//   inline constexpr tavro::ProcSlot<void(ProcessId* out)> GetCurrent{
//       .index = 8, .resultBytes = 8, .argumentBytes = 0, .parameterCount = 0};
//   inline constexpr tavro::ErrorSlot Malformed{0};
//
// A caller writes Rope::Concat(F.rope, a, b); an exporter names the same constant
// (tavro::ExportProc<Rope::Concat, ConcatImpl>(F.rope), unit.h), and so does an importer.

// The identity of an interface: its name, its slot count and its type string (type 0 of
// the unit stamp made from the name).
struct Interface {
  const char* name;
  Word slots;
  UnitTypeString type;
  constexpr Interface(const char* n, Word slotCount)
      : name(n), slots(slotCount), type(StampOf(n), 0) {}
  KR_TypeIndex TypeIndex() const { return KR_GetTypeIndexS(type.get()); }
  // The type string of the interface's type `number` (a REF to it with `ref`), for types
  // such as ROPE that other units name; keep it in static storage.
  constexpr UnitTypeString Type(uint32_t number, bool ref = false) const {
    return UnitTypeString(StampOf(name), number, ref);
  }
};

// A procedure slot. The defaults are one argument word per parameter and one result word
// unless the result is void; a value of more than one word is passed by address, and a
// result of more than one word comes back through an address passed first, which the
// C++ signature shows and the sizes do not count.
template <typename Sig>
struct ProcSlot;
template <typename R, typename... A>
struct ProcSlot<R(A...)> {
  using Signature = R(A...);
  Word index;
  Word resultBytes = std::is_void_v<R> ? Word(0) : Word(kSizeUnit);
  Word argumentBytes = kSizeUnit * sizeof...(A);
  Word parameterCount = sizeof...(A);

  // The packed export word; each field is 8 bits wide.
  constexpr Word packed() const {
    if (index > 255 || resultBytes > 255 || argumentBytes > 255 || parameterCount > 255)
      throw "a packed slot field does not fit in 8 bits";
    return Packed(resultBytes, argumentBytes, index, parameterCount);
  }
  // Calls the procedure in this slot of a bound record.
  R operator()(const InterfaceRecord* r, A... a) const {
    return detail::TypedCall<Signature>::Call(SlotProc(r, index), a...);
  }
  // The procedure value in this slot.
  const ProcDescriptor* value(const InterfaceRecord* r) const { return SlotProc(r, index); }
};

// Whether r is bound and each of the procedure slots holds a bound procedure (not NIL and
// not an unbound trap): a module that may start before an interface's exporter asks this
// before calling.
template <auto... Slots>
inline bool Bound(const InterfaceRecord* r) {
  return r != nullptr && ((KR_IsBound(Slots.value(r)) != 0) && ...);
}

// A variable slot: the slot holds the address of the exporter's variable of type T.
template <typename T>
struct VarSlot {
  Word index;
  T* operator()(const InterfaceRecord* r) const { return SlotVar<T>(r, index); }
};

// An ERROR or SIGNAL slot: the slot's content is itself the identity.
struct ErrorSlot {
  Word index;
  SignalId operator()(const InterfaceRecord* r) const { return r->slots[index]; }
};

// ---- typed procedures as procedure values ---------------------------------------------

// Adapts a function written with its own types to the calling convention of procedure
// values: every argument and the result travel as words, the descriptor comes last.
namespace detail {
// The plain function type of a function pointer, noexcept or not.
template <typename P>
struct PlainSignature;
template <typename R, typename... A>
struct PlainSignature<R (*)(A...)> {
  using type = R(A...);
};
template <typename R, typename... A>
struct PlainSignature<R (*)(A...) noexcept> {
  using type = R(A...);
};
template <typename Sig, auto Fn>
struct AdapterOf;
template <typename R, typename... A, auto Fn>
struct AdapterOf<R(A...), Fn> {
  template <typename T>
  using WordOf = Word;
  static Word Call(WordOf<A>... a, Word self) {
    (void)self;
    if constexpr (std::is_void_v<R>) {
      Fn(As<A>(a)...);
      return 0;
    } else {
      return W(Fn(As<A>(a)...));
    }
  }
};
}  // namespace detail

template <auto Fn>
using Adapter = detail::AdapterOf<typename detail::PlainSignature<decltype(+Fn)>::type, +Fn>;

// The descriptor of a module's top-level procedure Fn: one static record per procedure,
// which the installation machinery may wrap as a start trap when it is exported.
template <auto Fn>
inline ProcDescriptor ProcOf{reinterpret_cast<Word>(&Adapter<Fn>::Call), 0};

// The descriptor of a procedure already written in the word-and-self shape.
template <typename Fn>
inline ProcDescriptor Proc(Fn* f) {
  return ProcDescriptor{reinterpret_cast<Word>(f), 0};
}

}  // namespace tavro
