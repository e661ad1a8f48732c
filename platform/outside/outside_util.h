// Plain helpers the modules of the outside package share: ropes to and from host strings,
// the escapes of quoted literals, and type tests of REFs. Each call that needs a core
// interface takes the calling module's bound record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/interfaces/Rope.h"

namespace outside {

// Appends r's characters (NIL is empty) to out.
void AppendRope(const InterfaceRecord* rope, ROPE r, std::string& out);
inline std::string RopeString(const InterfaceRecord* rope, ROPE r) {
  std::string s;
  AppendRope(rope, r, s);
  return s;
}
// Size of r without a call when r is flat.
int32_t RopeSize(const InterfaceRecord* rope, ROPE r);
// A new rope of the characters; the empty rope for none.
ROPE MakeRope(const InterfaceRecord* rope, std::string_view s);

// Characters gathered into a ROPE a flat text at a time: each full text is joined to the
// ones before it, so a long run is held once and never as one growing copy. Gathering more
// than `limit` characters (at most Rope::kMaxInt, what a ROPE holds) calls tooLong(arg),
// which must not return.
class RopeBuilder {
 public:
  RopeBuilder(const InterfaceRecord* rope, size_t limit, void (*tooLong)(void*), void* arg)
      : rope_(rope), limit_(limit), tooLong_(tooLong), arg_(arg) {}
  void Add(char c) {
    if (piece_.size() == size_t(Rope::kMaxText)) Join();
    piece_ += c;
  }
  void Add(std::string_view s);
  size_t Size() const { return joined_ + piece_.size(); }
  ROPE Take();  // the rope of the characters (the empty rope for none); the builder is emptied

 private:
  void Join();
  const InterfaceRecord* rope_;
  size_t limit_;
  void (*tooLong_)(void*);
  void* arg_;
  std::string piece_;
  ROPE done_ = nullptr;  // on the stack with the builder, where the collector sees it
  size_t joined_ = 0;
};

// Appends s with the escapes of a quoted literal, without the quotes: \" \\ \n \r \t and
// \ddd (octal) for the other control characters and DEL; other bytes stand for themselves.
void AppendEscaped(std::string& out, std::string_view s);

// The type indexes of the core's records that the package tells apart.
struct CoreTypes {
  Word rope = 0, text = 0, atom = 0, cell = 0, assocCell = 0, dottedPair = 0, refInt = 0;
  void Register();  // at install time
  bool IsRope(Word ref) const;  // a ROPE or a TEXT (NIL is not)
  bool IsAtom(Word ref) const { return Is(ref, atom); }
  bool IsList(Word ref) const;  // a list cell of either kind
  static Word TypeOf(Word ref) { return KR_GetReferentType(reinterpret_cast<void*>(ref)); }
  static bool Is(Word ref, Word type) { return ref != 0 && TypeOf(ref) == type; }
};

// Characters of a flat rope (a text) in place.
inline std::string_view FlatChars(ROPE r) {
  auto t = static_cast<const TextRec*>(r);
  return {reinterpret_cast<const char*>(t->Chars()), t->Length()};
}

}  // namespace outside
