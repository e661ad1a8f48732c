// RopeImpl's view of the representation: the node records, their head words, the module's
// global frame and the procedures its files share. Only RopeImpl includes this header;
// every other module reaches ropes through the Rope interface.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/SafeStorage.h"

namespace tavro::rope {

// Node kinds, in the lowest two bits of the head word's second half.
enum Kind : uint32_t { kSubstr = 0, kConcat = 1, kReplace = 2, kObject = 3 };

constexpr int32_t kFlatLimit = 24;   // results of at most this many characters are flat
constexpr int32_t kFoldLimit = 12;   // Concat folds a neighbouring part shorter than this
constexpr int kMaxBalancedDepth = 32;  // a deeper node is rebalanced
constexpr int kDepthLimit = 8192;      // a depth this large cannot be stored

struct NodeRec : RopeRec {
  int32_t size;
};
struct SubstrRec : NodeRec {
  ROPE source;
  int32_t offset;
};
struct ConcatRec : NodeRec {
  ROPE left;
  ROPE right;
  int32_t leftSize;
};
struct ReplaceRec : NodeRec {
  ROPE source;
  ROPE insert;
  int32_t start, oldEnd, newEnd;
};
struct ObjectRec : NodeRec {
  void* data;
  const ProcDescriptor* fetch;
  const ProcDescriptor* map;
  const ProcDescriptor* move;
};

inline const NodeRec* AsNode(ROPE r) { return static_cast<const NodeRec*>(r); }
inline const TextRec* AsText(ROPE r) { return static_cast<const TextRec*>(r); }
inline uint32_t KindOf(ROPE r) { return r->head[3] & 3u; }
inline const SubstrRec* AsSubstr(ROPE r) { return static_cast<const SubstrRec*>(r); }
inline const ConcatRec* AsConcat(ROPE r) { return static_cast<const ConcatRec*>(r); }
inline const ReplaceRec* AsReplace(ROPE r) { return static_cast<const ReplaceRec*>(r); }
inline const ObjectRec* AsObject(ROPE r) { return static_cast<const ObjectRec*>(r); }

inline bool IsFlat(ROPE r) { return r != nullptr && !r->IsNode(); }
// NIL 0, a flat text its length, a node its size.
inline int32_t SizeOf(ROPE r) {
  if (r == nullptr) return 0;
  return r->IsNode() ? AsNode(r)->size : int32_t(r->FirstHalf());
}
// NIL 0, a flat text 1, a node its depth.
inline int DepthOf(ROPE r) {
  if (r == nullptr) return 0;
  return r->IsNode() ? int((r->SecondHalf() & 0x7FFF) >> 2) : 1;
}
inline void SetNodeHead(NodeRec* n, uint32_t depth, uint32_t kind) {
  uint32_t second = 0x8000u | depth << 2 | kind;
  n->head[0] = 0;
  n->head[1] = 0;
  n->head[2] = uint8_t(second >> 8);
  n->head[3] = uint8_t(second);
}

inline uint8_t Fold(uint8_t c) { return uint8_t(c - 'A') < 26 ? uint8_t(c + 32) : c; }

// ---- the module's global frame -----------------------------------------------------------

struct Frame {
  TextRope emptyText;
  SafeStorage::Zone* zone;           // the untraced zone
  TextRope charCache[256];           // Rope.FromChar's texts, filled on first use
  KR_TypeIndex ropeType, textType, constType, partsType;
  InterfaceRecord* rope;
  InterfaceRecord* refText;
  InterfaceRecord* safeStorage;
  Word malformed;        // ERROR Rope.Malformed
  Word invariantBroken;  // ERROR Rope.InvariantBroken
  Word badPart;          // ERROR BadPart, private
};
extern Frame RF;

[[noreturn]] inline void RaiseMalformed() { KR_RaiseError(W(&RF.malformed), nullptr); }

// ---- shared procedures -----------------------------------------------------------------

// Constructors (rope_impl_build.cpp).
TextRope NewText(int32_t size);
// A flat text of `size` characters that the caller fills at once: untraced storage like
// the untraced zone's, without clearing the characters first.
TextRope NewFilledText(int32_t size);
ROPE Substr(ROPE base, int32_t start, int32_t len);
// Concat with `rebalance` false never hands a deep node to the balancer: the balancer
// builds its trees with it.
ROPE ConcatOf(ROPE base, ROPE rest, bool rebalance = true);
ROPE Replace(ROPE base, int32_t start, int32_t len, ROPE with);
// A new node of the given depth: raises the bounds fault at the depth limit; a node
// deeper than 32 comes back rebalanced.
ROPE FinishNode(NodeRec* n, int depth, uint32_t kind, bool rebalance = true);
NodeRec* AllocNode(size_t bytes);

// Range arguments: a negative start raises the bounds fault, a start beyond the end the
// arithmetic fault; the length is cut to what remains.
int32_t NormaliseRange(ROPE base, int32_t start, int32_t len);

// Access (rope_impl_access.cpp).
CHAR Fetch(ROPE base, int32_t index);
Rope::Piece Locate(ROPE rope, int32_t index, int32_t* before);
// Copies rope[start, start+n) to dst; the range must lie inside the rope.
void MoveChars(uint8_t* dst, ROPE rope, int32_t start, int32_t n);
TextRope FlattenRange(ROPE base, int32_t start, int32_t len);
// Reads n characters of an object node from index into dst (its move, map or fetch).
void ReadObject(const ObjectRec* o, int32_t index, int32_t n, uint8_t* dst);

// Balancing (rope_impl_balance.cpp).
ROPE Balance(ROPE base, int32_t start, int32_t len, int32_t flat);

// ---- walking the characters of a range, piece by piece -------------------------------------

// Hands out the characters of rope[start, end) in order as runs of consecutive bytes. A
// flat piece is handed out in place; an object node's characters are read into the
// cursor's buffer (or, with objectsRaw, handed out as the node itself for the caller to
// read). Single paths are followed without recursion; the pending right-hand parts sit on
// a small stack.
class Cursor {
 public:
  struct Chunk {
    const uint8_t* p;       // the characters, or NIL for a raw object piece
    int32_t n;              // how many
    const ObjectRec* obj;   // the object node of a raw object piece
    int32_t objIndex;       // its first index there
  };

  Cursor(ROPE rope, int32_t start, int32_t end, bool objectsRaw = false);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The next run; false when the range is used up.
  bool Next(Chunk* c);
  // The position in the rope of the next character to be handed out.
  int32_t Position() const { return pos_; }

 private:
  struct Pending {
    ROPE r;
    int32_t start, end;
  };
  static constexpr int kSmall = 96;
  void Push(ROPE r, int32_t start, int32_t end);

  Pending small_[kSmall];
  Pending* stack_;
  int top_ = 0, cap_;
  int32_t pos_;
  bool objectsRaw_;
  uint8_t buf_[512];
};

}  // namespace tavro::rope
