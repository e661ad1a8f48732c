// Helpers of the rope tests: a started core with the records of the rope interfaces,
// ropes made from and read back into std::string, and client procedures that carry a
// C++ callable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/interfaces/ConvertUnsafe.h"
#include "base/interfaces/RefText.h"
#include "base/interfaces/RefTextExtras.h"
#include "base/interfaces/Rope.h"
#include "base/interfaces/RopeHash.h"
#include "runtime/tests/units_test_util.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace ropetest {

struct Records {
  InterfaceRecord* rope;
  InterfaceRecord* refText;
  InterfaceRecord* extras;
  InterfaceRecord* hash;
  InterfaceRecord* convert;
};

// The core, started once per process, and the records a client outside it imports.
inline const Records& R() {
  static Records r = [] {
    KR_install_TavroCore(0);
    Records x;
    x.rope = tavro::Import(Rope::kInterface);
    x.refText = tavro::Import(RefText::kInterface);
    x.extras = tavro::Import(RefTextExtras::kInterface);
    x.hash = tavro::Import(RopeHash::kInterface);
    x.convert = tavro::Import(ConvertUnsafe::kInterface);
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

inline int32_t Size(ROPE r) { return Rope::Size(R().rope, r); }

// A flat text holding s (at most 32767 characters).
inline TextRope Flat(std::string_view s) {
  TextRope t = Rope::NewText(R().rope, int32_t(s.size()));
  if (!s.empty()) std::memcpy(t->Chars(), s.data(), s.size());
  return t;
}

// A rope holding s, built from flat pieces of at most `piece` characters.
inline ROPE Build(std::string_view s, size_t piece = 1000) {
  ROPE r = nullptr;
  for (size_t i = 0; i < s.size(); i += piece)
    r = Rope::Concat(R().rope, r, Flat(s.substr(i, piece)));
  return r;
}

// The characters of a rope, read with UnsafeMoveChars.
inline std::string Str(ROPE r) {
  std::string s(size_t(Size(r)), '\0');
  if (s.empty()) return s;
  Rope::ByteBlock b{s.data(), 0, intptr_t(s.size())};
  EXPECT_EQ(Rope::UnsafeMoveChars(R().rope, &b, r, 0), int32_t(s.size()));
  return s;
}

// A TEXT holding s with the given capacity.
inline TEXT Text(std::string_view s, int32_t capacity = -1) {
  TEXT t = RefText::New(R().refText, capacity < 0 ? int32_t(s.size()) : capacity);
  std::memcpy(t->Chars(), s.data(), s.size());
  t->SetLength(uint32_t(s.size()));
  return t;
}

// A procedure value that runs a C++ callable: the descriptor leads to the callable.
template <typename T>
using WordOf = Word;
template <typename... A>
struct Client {
  ProcDescriptor desc{reinterpret_cast<Word>(&Call), 0};
  std::function<Word(A...)> fn;
  explicit Client(std::function<Word(A...)> f) : fn(std::move(f)) {}
  static Word Call(WordOf<A>... a, Word self) {
    return reinterpret_cast<Client*>(self)->fn(tavro::As<A>(a)...);
  }
  const ProcDescriptor* proc() const { return &desc; }
};

inline SignalId Malformed() { return Rope::Malformed(R().rope); }
inline SignalId InvariantBroken() { return Rope::InvariantBroken(R().rope); }

inline std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// The rope hash of a byte string as the checksum defines it: big-endian 16-bit words, an
// odd last byte as its high half, end-around carry and a left rotation per word.
inline uint32_t ModelHash(const std::string& s, uint32_t seed) {
  if (s.empty()) return seed;
  uint32_t h = seed;
  for (size_t i = 0; i < s.size(); i += 2) {
    uint32_t w = uint32_t(uint8_t(s[i])) << 8 | (i + 1 < s.size() ? uint8_t(s[i + 1]) : 0);
    uint32_t t = h + w;
    t = (t & 0xFFFF) + (t >> 16);
    t <<= 1;
    h = ((t & 0xFFFF) + (t >> 16)) & 0xFFFF;
  }
  return h == 0xFFFF ? 0 : h;
}

}  // namespace ropetest
