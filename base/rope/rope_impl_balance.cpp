// RopeImpl, balancing and the structure check.
//
// The balancer rebuilds a rope from the largest subtrees that are already balanced enough
// to keep (a subtree of depth d holds at least minSizeForHeight[d] characters), splitting
// the sequence of parts where the characters are nearest to halved. It builds its trees
// without handing them back to itself, so it always ends. A subtree is kept only if it is
// at most 24 deep, leaving room for the next appends; if the tree built on the kept
// subtrees is still deeper than 30, they were too lopsided to build on, and the rope is
// rebuilt from its leaves, whose count halves at every level (depth log2(leaves) + 2).
#include <algorithm>
#include <array>

#include "base/rope/rope_impl.h"
#include "runtime/unit.h"

namespace tavro::rope {

namespace {

// 0, 1, 25, then each entry the sum of the two before it.
constexpr std::array<int32_t, 32> kMinSizeForHeight = [] {
  std::array<int32_t, 32> t{};
  t[0] = 0;
  t[1] = 1;
  t[2] = kFlatLimit + 1;
  for (size_t d = 3; d < t.size(); d++) {
    int64_t s = int64_t(t[d - 1]) + t[d - 2];
    t[d] = s > Rope::kMaxInt ? Rope::kMaxInt : int32_t(s);
  }
  return t;
}();
static_assert(kMinSizeForHeight[10] == 871);

// The parts of one balancing run: (rope, size) pairs in chunks of 40; the first chunk is
// local, later ones are collected records found through a directory, so a pair is never
// copied and the collector sees every rope.
class Parts {
 public:
  struct Pair {
    ROPE rope;
    int32_t size;
  };
  static constexpr int32_t kChunk = 40;
  struct Chunk {
    Pair pairs[kChunk];
  };

  int32_t Count() const { return count_; }
  const Pair& At(int32_t i) const {
    return i < kChunk ? first_[i] : dir_[i / kChunk - 1]->pairs[i % kChunk];
  }
  void Add(ROPE r) {
    int32_t i = count_;
    if (i >= kChunk && i % kChunk == 0) {
      int32_t k = i / kChunk - 1;  // the directory entry of the new chunk
      if (k == dirCap_) {
        int32_t cap = dirCap_ == 0 ? 8 : 2 * dirCap_;
        auto dir = static_cast<Chunk**>(KR_NewObject(sizeof(Chunk*) * size_t(cap), RF.partsType));
        for (int32_t j = 0; j < dirCap_; j++) dir[j] = dir_[j];
        dir_ = dir;
        dirCap_ = cap;
      }
      dir_[k] = static_cast<Chunk*>(KR_NewObject(sizeof(Chunk), RF.partsType));
    }
    Pair& p = i < kChunk ? first_[i] : dir_[i / kChunk - 1]->pairs[i % kChunk];
    p = Pair{r, SizeOf(r)};
    count_++;
  }

 private:
  Pair first_[kChunk] = {};
  Chunk** dir_ = nullptr;
  int32_t dirCap_ = 0, count_ = 0;
};

constexpr int kKeepDepth = 24;    // the deepest subtree kept: room for growth below 32
constexpr int kAcceptDepth = 30;  // deeper, the kept subtrees were too lopsided

// A whole rope that is shallow and large enough for its depth, and whose kind keeps its
// characters in order without further bookkeeping; and no deeper than `limit`.
bool PartIsBalanced(ROPE base, int32_t start, int32_t end, int limit) {
  if (start != 0 || end != SizeOf(base)) return false;
  int depth = DepthOf(base);
  if (depth >= kMaxBalancedDepth || depth > limit) return false;
  if (SizeOf(base) < kMinSizeForHeight[size_t(depth)]) return false;
  if (base == nullptr || !base->IsNode() || KindOf(base) == kObject) return true;
  if (KindOf(base) != kConcat) return false;
  // A concatenation kept whole is not lopsided at its top: its smaller side holds at least
  // an eighth of its characters. (A rope grown by appends is a chain of such lopsided
  // nodes over what was balanced before; keeping them would keep the chain.)
  auto n = AsConcat(base);
  int64_t smaller = std::min(n->leftSize, n->size - n->leftSize);
  return smaller * 8 >= n->size;
}

[[noreturn]] void RaiseBadPart() { KR_RaiseError(W(&RF.badPart), nullptr); }

// Hands the parts of base[start, end) to `parts` from left to right, each kept subtree
// whole, a piece of a flat text or object as a new flat text or substring node.
void MapParts(ROPE base, int32_t start, int32_t end, int limit, Parts& parts) {
  auto add = [&](ROPE b, int32_t s, int32_t e) {
    if (s < e) parts.Add(Substr(b, s, e - s));
  };
  if (PartIsBalanced(base, start, end, limit)) return add(base, start, end);
  if (start < 0 || end < start || end > SizeOf(base)) RaiseBadPart();
  if (base == nullptr || !base->IsNode()) return add(base, start, end);
  switch (KindOf(base)) {
    case kSubstr: {
      auto n = AsSubstr(base);
      return MapParts(n->source, n->offset + start, n->offset + end, limit, parts);
    }
    case kConcat: {
      auto n = AsConcat(base);
      if (start < n->leftSize) MapParts(n->left, start, std::min(end, n->leftSize), limit, parts);
      if (end > n->leftSize)
        MapParts(n->right, std::max(start - n->leftSize, 0), end - n->leftSize, limit, parts);
      return;
    }
    case kReplace: {
      auto n = AsReplace(base);
      int32_t s = n->start, k = n->newEnd - n->start, t = n->size - n->newEnd;
      if (start < s) MapParts(n->source, start, std::min(end, s), limit, parts);
      if (start < s + k && s < end)
        MapParts(n->insert, std::max(start - s, 0), std::min(end - s, k), limit, parts);
      if (end > s + k)
        MapParts(n->source, n->oldEnd + std::max(start - (s + k), 0),
                 n->oldEnd + std::min(end - (s + k), t), limit, parts);
      return;
    }
    default:
      return add(base, start, end);
  }
}

// Joins parts first .. last-1 (total characters in all) into one tree. By size, the split
// is where the left half comes nearest to half the characters (the last part always goes
// right; a tie keeps the smaller left half); by count, in the middle.
ROPE BalanceRange(const Parts& parts, int32_t first, int32_t last, int32_t total, bool bySize) {
  if (first == last) return nullptr;
  if (last == first + 1) return parts.At(first).rope;
  int64_t sum = parts.At(first).size;
  int32_t i = first + 1;
  if (bySize) {
    for (;;) {
      int64_t e = parts.At(i).size;
      if (i >= last - 1) break;
      int64_t with = 2 * (sum + e) - total, without = 2 * sum - total;
      if (with < 0 || (with < 0 ? -with : with) < (without < 0 ? -without : without)) {
        sum += e;
        i++;
      } else {
        break;
      }
    }
  } else {
    for (; i < first + (last - first) / 2; i++) sum += parts.At(i).size;
  }
  ROPE left = BalanceRange(parts, first, i, int32_t(sum), bySize);
  ROPE right = BalanceRange(parts, i, last, int32_t(total - sum), bySize);
  return ConcatOf(left, right, false);
}

ROPE NewBalance(ROPE rope) {
  int32_t size = SizeOf(rope);
  Parts parts;
  MapParts(rope, 0, size, kKeepDepth, parts);
  ROPE r = BalanceRange(parts, 0, parts.Count(), size, true);
  if (DepthOf(r) <= kAcceptDepth) return r;
  // The subtrees kept are too deep to build on: rebuild from the leaves, halving their
  // count at every level.
  Parts leaves;
  MapParts(rope, 0, size, 1, leaves);
  return BalanceRange(leaves, 0, leaves.Count(), size, false);
}

// ---- the structure check --------------------------------------------------------------------

[[noreturn]] void Broken() { KR_RaiseError(W(&RF.invariantBroken), nullptr); }
void Check(bool ok) {
  if (!ok) Broken();
}

Rope::Structure Verify(ROPE r) {
  if (r == nullptr) return {0, 0, 0};
  Rope::Structure s{};
  if (!r->IsNode()) {
    Check(AsText(r)->MaxLength() >= AsText(r)->Length());
    s = {1, 0, 1};
  } else {
    auto node = AsNode(r);
    switch (KindOf(r)) {
      case kSubstr: {
        auto n = AsSubstr(r);
        Check(n->offset >= 0 && n->size >= 1 &&
              int64_t(SizeOf(n->source)) >= int64_t(n->offset) + n->size);
        Rope::Structure c = Verify(n->source);
        s = {c.leaves, c.nodes + 1, c.maxDepth + 1};
        break;
      }
      case kConcat: {
        auto n = AsConcat(r);
        Rope::Structure a = Verify(n->left), b = Verify(n->right);
        Check(int64_t(n->size) == int64_t(SizeOf(n->left)) + SizeOf(n->right) &&
              n->leftSize == SizeOf(n->left));
        s = {a.leaves + b.leaves, a.nodes + b.nodes + 1, std::max(a.maxDepth, b.maxDepth) + 1};
        break;
      }
      case kReplace: {
        auto n = AsReplace(r);
        Rope::Structure a = Verify(n->source), b = Verify(n->insert);
        Check(n->start <= n->oldEnd && n->start <= n->newEnd &&
              int64_t(n->newEnd) - n->start == SizeOf(n->insert) && n->start >= 0 &&
              n->start <= node->size && n->oldEnd <= SizeOf(n->source) &&
              int64_t(node->size) ==
                  int64_t(SizeOf(n->source)) - (n->oldEnd - n->start) + SizeOf(n->insert));
        s = {a.leaves + b.leaves, a.nodes + b.nodes + 1, std::max(a.maxDepth, b.maxDepth) + 1};
        break;
      }
      default:
        Check(node->size >= 0 && AsObject(r)->fetch != nullptr);
        s = {1, 0, 1};
        break;
    }
  }
  Check(s.maxDepth == DepthOf(r));
  return s;
}

void VerifyStructure(Rope::Structure* out, ROPE rope) { *out = Verify(rope); }

}  // namespace

ROPE Balance(ROPE base, int32_t start, int32_t len, int32_t flat) {
  (void)flat;  // accepted, not used
  return Substr(NewBalance(base), start, len);
}

void ExportBalance(InterfaceRecord* r) {
  ExportProc<Rope::Balance, Balance>(r);
  ExportProc<Rope::VerifyStructure, VerifyStructure>(r);
}

}  // namespace tavro::rope
