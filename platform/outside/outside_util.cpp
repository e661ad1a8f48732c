/*
 * Converts between core ropes and host strings, escapes characters for quoted literals, and tells
 * core records apart by their type index. Flat ropes (texts) are read in place, while node ropes
 * go through the Rope interface record each caller passes in. RopeBuilder gathers characters into
 * a host string of at most kMaxText characters; Join turns that piece into a text and concatenates
 * it onto the rope built so far, and Take joins the last piece and empties the builder. The
 * CoreTypes tests compare against the indexes Register fills in, so Register must run first.
 */
#include "platform/outside/outside_util.h"

#include <algorithm>
#include <cstring>

#include "base/interfaces/Atom.h"
#include "base/interfaces/List.h"
#include "base/interfaces/RefText.h"

namespace outside {

int32_t RopeSize(const InterfaceRecord* rope, ROPE r) {
  if (r == nullptr) return 0;
  // A flat text knows its own length, so no call through the Rope interface is needed.
  if (!r->IsNode()) return static_cast<const TextRec*>(r)->Length();
  return Rope::Size(rope, r);
}

void AppendRope(const InterfaceRecord* rope, ROPE r, std::string& out) {
  if (r == nullptr) return;
  if (!r->IsNode()) {
    out.append(FlatChars(r));
    return;
  }
  // The string is grown by the rope's size first and the characters are moved into the new tail
  // from offset `at`: "ab" plus a 5-character rope becomes 7 long, with positions 2 to 6 filled.
  int32_t n = Rope::Size(rope, r);
  size_t at = out.size();
  out.resize(at + size_t(n));
  Rope::ByteBlock b{out.data(), intptr_t(at), n};
  Rope::UnsafeMoveChars(rope, &b, r, 0);
}

ROPE MakeRope(const InterfaceRecord* rope, std::string_view s) {
  ROPE result = nullptr;
  // A do-while, so an empty view still yields one empty text rather than NIL; longer input is cut
  // into kMaxText pieces that are concatenated in order.
  do {
    size_t n = std::min<size_t>(s.size(), Rope::kMaxText);
    TextRope t = Rope::NewText(rope, int32_t(n));
    if (n != 0) std::memcpy(t->Chars(), s.data(), n);
    result = result == nullptr ? t : Rope::Concat(rope, result, t);
    s.remove_prefix(n);
  } while (!s.empty());
  return result;
}

void RopeBuilder::Add(std::string_view s) {
  while (!s.empty()) {
    // A new text is started only when the piece is full, so every joined text but the last holds
    // exactly kMaxText characters.
    if (piece_.size() == size_t(Rope::kMaxText)) Join();
    size_t k = std::min(s.size(), size_t(Rope::kMaxText) - piece_.size());
    piece_.append(s.data(), k);
    s.remove_prefix(k);
  }
}

void RopeBuilder::Join() {
  // The limit is checked against the whole count, including the piece about to be joined.
  if (Size() > limit_) tooLong_(arg_);
  ROPE t = MakeRope(rope_, piece_);
  done_ = done_ == nullptr ? t : Rope::Concat(rope_, done_, t);
  joined_ += piece_.size();
  piece_.clear();
}

ROPE RopeBuilder::Take() {
  // An empty builder still joins its empty piece, so Take gives the empty rope and never NIL.
  if (done_ == nullptr || !piece_.empty()) Join();
  ROPE r = done_;
  done_ = nullptr;
  joined_ = 0;
  return r;
}

void AppendEscaped(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Three octal digits of 64s, 8s and 1s: byte 27 gives "\033" and DEL (127) gives "\177".
        if (c < 32 || c == 127) {
          out += '\\';
          out += char('0' + (c >> 6));
          out += char('0' + ((c >> 3) & 7));
          out += char('0' + (c & 7));
        } else {
          out += char(c);
        }
    }
  }
}

void CoreTypes::Register() {
  rope = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  text = KR_GetTypeIndexS(RefText::kTextRecType.get());
  atom = KR_GetTypeIndexS(Atom::kAtomRecType.get());
  cell = KR_GetTypeIndexS(List::kCellType.get());
  assocCell = KR_GetTypeIndexS(List::kAssocCellType.get());
  dottedPair = KR_GetTypeIndexS(List::kDottedPairType.get());
  refInt = KR_GetTypeIndexS(List::kIntType.get());
}

bool CoreTypes::IsRope(Word ref) const {
  if (ref == 0) return false;
  Word t = TypeOf(ref);
  return t == rope || t == text;
}

bool CoreTypes::IsList(Word ref) const {
  if (ref == 0) return false;
  Word t = TypeOf(ref);
  return t == cell || t == assocCell;
}

}  // namespace outside
