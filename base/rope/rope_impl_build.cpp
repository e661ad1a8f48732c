// RopeImpl, constructors: NewText, Substr, Concat, Cat and Replace, and the depth rule every
// new node passes through.
//
// Short results (24 characters or fewer) are always flat, so leaves do not fragment; Concat
// folds small neighbours together and Replace merges repeated edits at one place, so
// appending or editing character by character does not grow a node per step.
#include <algorithm>

#include "base/rope/rope_impl.h"
#include "runtime/unit.h"

namespace tavro::rope {

namespace {

// Sizes wider than an INT would wrap: the bounds fault.
int32_t CheckedSize(int64_t n) {
  if (n > Rope::kMaxInt) KR_RaiseBoundsFault();
  return int32_t(n);
}

// A new node record of type T for a node of the given depth: a depth that cannot be
// stored raises the bounds fault before anything is allocated.
template <typename T>
T* NewNode(int depth) {
  if (depth >= kDepthLimit) KR_RaiseBoundsFault();
  return static_cast<T*>(AllocNode(sizeof(T)));
}

}  // namespace

NodeRec* AllocNode(size_t bytes) {
  return static_cast<NodeRec*>(KR_NewObject(bytes, RF.ropeType));
}

ROPE FinishNode(NodeRec* n, int depth, uint32_t kind, bool rebalance) {
  SetNodeHead(n, uint32_t(depth), kind);
  if (rebalance && depth > kMaxBalancedDepth) return Balance(n, 0, Rope::kMaxInt, kFlatLimit);
  return n;
}

int32_t NormaliseRange(ROPE base, int32_t start, int32_t len) {
  if (start < 0) KR_RaiseBoundsFault();
  int32_t rem = SizeOf(base) - start;
  if (rem < 0) KR_RaiseArithmeticFault();
  return len > rem ? rem : len;
}

TextRope NewFilledText(int32_t size) {
  if (size == 0) return RF.emptyText;
  if (size < 0 || size > Rope::kMaxText) KR_RaiseBoundsFault();
  Word bytes = 4 + ((Word(size) + 3) & ~Word(3));
  auto t = static_cast<TextRec*>(KR_NewUntracedObject(bytes, RF.ropeType));
  std::memset(reinterpret_cast<uint8_t*>(t) + bytes - 4, 0, 4);  // the padding, if any
  t->SetLength(uint32_t(size));
  t->SetMaxLength(uint32_t(size));
  return t;
}

TextRope NewText(int32_t size) {
  if (size == 0) return RF.emptyText;
  if (size < 0 || size > Rope::kMaxText) KR_RaiseBoundsFault();
  auto t = static_cast<TextRec*>(
      SafeStorage::ZoneNew(RF.zone, 4 + ((Word(size) + 3) & ~Word(3)), RF.ropeType));
  t->SetLength(uint32_t(size));
  t->SetMaxLength(uint32_t(size));
  return t;
}

ROPE Substr(ROPE base, int32_t start, int32_t len) {
  int32_t size = SizeOf(base);
  len = NormaliseRange(base, start, len);
  if (len <= 0) return RF.emptyText;
  if (start == 0 && len == size) return base;
  if (len <= kFlatLimit) return FlattenRange(base, start, len);

  // Descend while the range lies inside one part; the node that straddles it (or the
  // flat text or object reached) becomes the source of the new node.
  ROPE node = base;
  int covering = 1;
  while (node->IsNode()) {
    int64_t end = int64_t(start) + len;
    switch (KindOf(node)) {
      case kSubstr: {
        auto n = AsSubstr(node);
        start += n->offset;
        node = n->source;
        break;
      }
      case kConcat: {
        auto n = AsConcat(node);
        if (start >= n->leftSize) {
          start -= n->leftSize;
          node = n->right;
        } else if (end <= n->leftSize) {
          node = n->left;
        } else {
          covering = DepthOf(node);
          goto make;
        }
        break;
      }
      case kReplace: {
        auto n = AsReplace(node);
        if (start < n->start) {
          if (end > n->start) {
            covering = DepthOf(node);
            goto make;
          }
          node = n->source;
        } else if (start < n->newEnd) {
          if (end > n->newEnd) {
            covering = DepthOf(node);
            goto make;
          }
          start -= n->start;
          node = n->insert;
        } else {
          start = n->oldEnd + (start - n->newEnd);
          node = n->source;
        }
        break;
      }
      default:  // an object node
        goto make;
    }
    if (node == nullptr) RaiseMalformed();
    if (start == 0 && len == SizeOf(node)) return node;
  }
make:
  auto n = NewNode<SubstrRec>(covering + 1);
  n->size = len;
  n->source = node;
  n->offset = start;
  return FinishNode(n, covering + 1, kSubstr);
}

ROPE ConcatOf(ROPE base, ROPE rest, bool rebalance) {
  if (rest == nullptr) return base;
  int32_t baseSize = SizeOf(base), restSize = SizeOf(rest);
  if (baseSize == 0) return rest;
  if (restSize == 0) return base;
  int32_t total = CheckedSize(int64_t(baseSize) + restSize);
  if (total <= kFlatLimit) {
    TextRope t = NewFilledText(total);
    MoveChars(t->Chars(), base, 0, baseSize);
    MoveChars(t->Chars() + baseSize, rest, 0, restSize);
    return t;
  }
  // Keep small pieces together so that they become flat texts.
  bool folded = false;
  if (restSize < kFlatLimit && base->IsNode() && KindOf(base) == kConcat) {
    auto b = AsConcat(base);
    if (b->size - b->leftSize < kFoldLimit) {
      rest = ConcatOf(b->right, rest, rebalance);
      baseSize = b->leftSize;
      base = b->left;
      folded = true;
    }
  }
  if (!folded && baseSize < kFlatLimit && rest->IsNode() && KindOf(rest) == kConcat) {
    auto r = AsConcat(rest);
    if (r->leftSize < kFoldLimit) {
      base = ConcatOf(base, r->left, rebalance);
      baseSize += r->leftSize;
      rest = r->right;
    }
  }
  int depth = std::max(DepthOf(base), DepthOf(rest)) + 1;
  auto n = NewNode<ConcatRec>(depth);
  n->size = total;
  n->left = base;
  n->right = rest;
  n->leftSize = baseSize;
  return FinishNode(n, depth, kConcat, rebalance);
}

ROPE Replace(ROPE base, int32_t start, int32_t len, ROPE with) {
  int32_t bs = SizeOf(base), ws = SizeOf(with);
  int32_t rem = NormaliseRange(base, start, Rope::kMaxInt);
  len = len < 0 ? 0 : std::min(len, rem);
  int32_t oldEnd = start + len;
  int32_t newSize = CheckedSize(int64_t(bs) - len + ws);
  int32_t newEnd = start + ws;
  if (newSize == ws) return with;  // the whole base is replaced
  if (len == 0 && ws == 0) return base;
  if (newSize <= kFlatLimit) {
    TextRope t = NewFilledText(newSize);
    MoveChars(t->Chars(), base, 0, start);
    MoveChars(t->Chars() + start, with, 0, ws);
    MoveChars(t->Chars() + newEnd, base, oldEnd, bs - oldEnd);
    return t;
  }
  // Merge with a replacement node at the top when the new edit covers its insert, or
  // continues it directly while the joined insert stays short.
  if (base->IsNode() && KindOf(base) == kReplace) {
    auto b = AsReplace(base);
    if (start <= b->start && oldEnd >= b->newEnd) {
      oldEnd = b->oldEnd + (oldEnd - b->newEnd);
      base = b->source;
    } else if (start == b->newEnd && int64_t(ws) + (b->newEnd - b->start) <= kFlatLimit) {
      with = ConcatOf(b->insert, with);
      start = b->start;
      oldEnd = b->oldEnd + len;
      base = b->source;
    }
  }
  int depth = std::max(DepthOf(base), DepthOf(with)) + 1;
  auto n = NewNode<ReplaceRec>(depth);
  n->size = newSize;
  n->source = base;
  n->insert = with;
  n->start = start;
  n->oldEnd = oldEnd;
  n->newEnd = newEnd;
  return FinishNode(n, depth, kReplace);
}

namespace {

ROPE ConcatProc(ROPE base, ROPE rest) { return ConcatOf(base, rest); }
ROPE Cat(ROPE r1, ROPE r2, ROPE r3, ROPE r4, ROPE r5) {
  ROPE a = ConcatOf(r1, r2);
  ROPE b = ConcatOf(r3, r4);
  ROPE c = ConcatOf(b, r5);
  return ConcatOf(a, c);
}

}  // namespace

void ExportBuild(InterfaceRecord* r) {
  ExportProc<Rope::Cat, Cat>(r);
  ExportProc<Rope::Concat, ConcatProc>(r);
  ExportProc<Rope::Replace, Replace>(r);
  ExportProc<Rope::Substr, Substr>(r);
  ExportProc<Rope::NewText, NewText>(r);
}

}  // namespace tavro::rope
