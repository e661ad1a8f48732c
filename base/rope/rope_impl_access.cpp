// RopeImpl, reading and conversion: Fetch, Map, Translate, Flatten, the character moves,
// ContainingPiece, and the constructors from characters, client generators, texts and
// client objects.
//
// Single-path descents are loops; walks over a range go piece by piece through a Cursor.
// Every read of a flat text is checked against its capacity, so a malformed tree raises
// Rope.Malformed instead of reading outside a text.
#include <algorithm>

#include "base/rope/rope_impl.h"
#include "runtime/unit.h"

namespace tavro::rope {

// ---- the cursor -------------------------------------------------------------------------

Cursor::Cursor(ROPE rope, int32_t start, int32_t end, bool objectsRaw)
    : pos_(start), objectsRaw_(objectsRaw) {
  // At most two pending parts per level (a replacement node's insert and tail), and one
  // object remainder.
  int need = 2 * DepthOf(rope) + 4;
  // The stack needs two entries per level plus four, so the inline array of 96 entries covers a
  // root of depth up to 46 (2*46+4 = 96); deeper roots get a heap array.
  if (need <= kSmall) {
    stack_ = small_;
    cap_ = kSmall;
  } else {
    // This array is freed by the destructor. Copying is deleted so that no second cursor frees the
    // same array.
    stack_ = new Pending[need];
    cap_ = need;
  }
  // An empty or inverted range pushes nothing, so the first Next returns false.
  if (start < end) Push(rope, start, end);
}

Cursor::~Cursor() {
  if (stack_ != small_) delete[] stack_;
}

void Cursor::Push(ROPE r, int32_t start, int32_t end) {
  // The stack was sized from the root's recorded depth, so running out of room means some subtree
  // is deeper than its root claims.
  if (top_ == cap_) RaiseMalformed();  // deeper than the root says
  stack_[top_++] = Pending{r, start, end};
}

// Pops one pending part and walks down a single path, moving [s, e) into each child's coordinates
// until it reaches a flat text or an object. A run from buf_ stays valid only until the next call,
// because the next object read overwrites it.
bool Cursor::Next(Chunk* c) {
  if (top_ == 0) return false;
  Pending pd = stack_[--top_];
  ROPE r = pd.r;
  int32_t s = pd.start, e = pd.end;
  for (;;) {
    if (r == nullptr) RaiseMalformed();
    if (!r->IsNode()) {
      auto t = AsText(r);
      // The check is against the text's capacity, not its length, so that reading can never go
      // outside the text's storage.
      if (s < 0 || e > t->MaxLength()) RaiseMalformed();
      *c = Chunk{t->Chars() + s, e - s, nullptr, 0};
      pos_ += e - s;
      return true;
    }
    switch (KindOf(r)) {
      case kSubstr: {
        auto n = AsSubstr(r);
        s += n->offset;
        e += n->offset;
        r = n->source;
        break;
      }
      case kConcat: {
        auto n = AsConcat(r);
        int32_t split = n->leftSize;
        if (e <= split) {
          r = n->left;
        } else if (s >= split) {
          s -= split;
          e -= split;
          r = n->right;
        } else {
          // The range straddles the split, so the right-hand share is deferred and the walk
          // continues left. Example: with leftSize 10 and range [7, 15), this pushes right [0, 5)
          // and continues with left [7, 10).
          Push(n->right, 0, e - split);
          e = split;
          r = n->left;
        }
        break;
      }
      case kReplace: {
        // [0, start) of source, then insert, then source from oldEnd on.
        auto n = AsReplace(r);
        // Example: source "abcdefgh", start 2, oldEnd 5, insert "XY", newEnd 4. Then shift is 1
        // and the node reads "abXYfgh", so node index 4 maps to source index 5 ('f').
        int32_t a = n->start, b = n->newEnd, shift = n->oldEnd - n->newEnd;
        if (s >= b) {
          s += shift;
          e += shift;
          r = n->source;
          break;
        }
        // The tail is pushed before the insert. The stack pops last-in first, so the parts come
        // out as source head, insert, tail. In the example, [1, 6) pushes source [5, 7), then
        // insert [0, 2), and walks source [1, 2).
        if (e > b) {
          Push(n->source, b + shift, e + shift);
          e = b;
        }
        if (s >= a) {
          s -= a;
          e -= a;
          r = n->insert;
          break;
        }
        if (e > a) {
          Push(n->insert, 0, e - a);
          e = a;
        }
        r = n->source;
        break;
      }
      default: {
        auto o = AsObject(r);
        // In raw mode the node and its index are handed out unread, so the caller can move the
        // characters straight to their destination.
        if (objectsRaw_) {
          *c = Chunk{nullptr, e - s, o, s};
          pos_ += e - s;
          return true;
        }
        // At most 512 characters are read per call. Any remainder of the object's range is pushed
        // back and comes out in the next run.
        int32_t k = std::min<int32_t>(e - s, int32_t(sizeof buf_));
        ReadObject(o, s, k, buf_);
        if (k < e - s) Push(r, s + k, e);
        *c = Chunk{buf_, k, nullptr, 0};
        pos_ += k;
        return true;
      }
    }
  }
}

// ---- reading object nodes -----------------------------------------------------------------

namespace {

// The action an object's map procedure stores characters with.
struct StoreAction {
  // desc is the first member, so the descriptor's address is also the action's address. Call
  // receives that address as self.
  ProcDescriptor desc;
  uint8_t* dst;
  int32_t want, count;
  static Word Call(Word c, Word self) {
    auto a = As<StoreAction*>(self);
    // Characters beyond `want` are counted but not stored. A map that delivers too many or too few
    // then leaves count unequal to n, which ReadObject reports as Malformed.
    if (a->count < a->want) a->dst[a->count] = uint8_t(c);
    a->count++;
    return 0;
  }
};

}  // namespace

void ReadObject(const ObjectRec* o, int32_t index, int32_t n, uint8_t* dst) {
  if (n <= 0) return;
  if (o->move != nullptr) {
    // The block's base is word-aligned; the offset says where the characters go.
    Word at = W(dst);
    // Example: with dst at an address ending in 0x13, the block base ends in 0x10 and the start
    // index is 3.
    Rope::ByteBlock block{As<void*>(at & ~Word(7)), intptr_t(at & 7), n};
    // The move procedure must report exactly n characters moved; any other count is treated as a
    // malformed object.
    if (CallAs<Rope::MoveProc>(o->move, &block, o->data, index) != n) RaiseMalformed();
  } else if (o->map != nullptr) {
    StoreAction a{{W(&StoreAction::Call), 1}, dst, n, 0};
    CallAs<Rope::MapProc>(o->map, o->data, index, n, &a.desc);
    if (a.count != n) RaiseMalformed();
  } else {
    if (o->fetch == nullptr) RaiseMalformed();
    // With neither move nor map, the object is read one character per fetch call.
    for (int32_t j = 0; j < n; j++) dst[j] = CallAs<Rope::FetchProc>(o->fetch, o->data, index + j);
  }
}

void MoveChars(uint8_t* dst, ROPE rope, int32_t start, int32_t n) {
  if (n <= 0) return;
  // A flat text whose capacity covers the range is copied in one memcpy, without building a
  // cursor.
  if (IsFlat(rope) && start >= 0 && start + n <= AsText(rope)->MaxLength()) {
    std::memcpy(dst, AsText(rope)->Chars() + start, size_t(n));
    return;
  }
  // The cursor runs in raw mode, so object characters go straight into dst instead of passing
  // through the cursor's buffer.
  Cursor cur(rope, start, start + n, true);
  Cursor::Chunk c;
  while (cur.Next(&c)) {
    if (c.p != nullptr)
      std::memcpy(dst, c.p, size_t(c.n));
    else
      ReadObject(c.obj, c.objIndex, c.n, dst);
    dst += c.n;
  }
}

// ---- single-path descents ---------------------------------------------------------------

CHAR Fetch(ROPE base, int32_t index) {
  if (base == nullptr) KR_RaiseBoundsFault();
  if (!base->IsNode()) {
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects both
    // ends.
    if (uint32_t(index) >= AsText(base)->MaxLength()) KR_RaiseBoundsFault();
    return AsText(base)->Chars()[index];
  }
  // Only this root check raises the bounds fault. A failure further down means the tree disagrees
  // with its own sizes, which is reported as Malformed.
  if (uint32_t(index) >= uint32_t(AsNode(base)->size)) KR_RaiseBoundsFault();
  ROPE r = base;
  for (;;) {
    if (r == nullptr) RaiseMalformed();
    if (!r->IsNode()) {
      if (uint32_t(index) >= AsText(r)->MaxLength()) RaiseMalformed();
      return AsText(r)->Chars()[index];
    }
    switch (KindOf(r)) {
      case kSubstr:
        index += AsSubstr(r)->offset;
        r = AsSubstr(r)->source;
        break;
      case kConcat: {
        auto n = AsConcat(r);
        if (index < n->leftSize) {
          r = n->left;
        } else {
          index -= n->leftSize;
          r = n->right;
        }
        break;
      }
      case kReplace: {
        auto n = AsReplace(r);
        if (index < n->start) {
          r = n->source;
        } else if (index < n->newEnd) {
          index -= n->start;
          r = n->insert;
        } else {
          // Past the insert, the index is shifted back into the source; in the example above,
          // index 5 becomes 6.
          index = index - n->newEnd + n->oldEnd;
          r = n->source;
        }
        break;
      }
      default: {
        auto o = AsObject(r);
        // Single-character reads of an object need its fetch procedure; move and map are not used
        // here.
        if (o->fetch == nullptr) RaiseMalformed();
        return CallAs<Rope::FetchProc>(o->fetch, o->data, index);
      }
    }
  }
}

// Finds the leaf (a flat text or an object) that holds index, with the index in that leaf's
// coordinates. chars is the number of consecutive characters from there that lie in every part
// entered; *before is the number of characters before it, likewise. An index out of range gives an
// empty piece and 0.
Rope::Piece Locate(ROPE rope, int32_t index, int32_t* before) {
  int32_t size = SizeOf(rope);
  if (index < 0 || index >= size) {
    if (before != nullptr) *before = 0;
    return Rope::Piece{nullptr, 0, 0};
  }
  // chars: consecutive characters from index on; back: characters before it, both cut to
  // the part entered at every step.
  int32_t chars = size - index, back = index;
  ROPE r = rope;
  auto cut = [&](int32_t after, int32_t ahead) {
    chars = std::min(chars, after);
    back = std::min(back, ahead);
  };
  for (;;) {
    if (r == nullptr) RaiseMalformed();
    if (!r->IsNode()) {
      auto t = AsText(r);
      if (index < 0 || index >= t->MaxLength()) RaiseMalformed();
      cut(t->MaxLength() - index, index);
      break;
    }
    auto node = AsNode(r);
    switch (KindOf(r)) {
      case kSubstr:
        cut(node->size - index, index);
        index += AsSubstr(r)->offset;
        r = AsSubstr(r)->source;
        continue;
      case kConcat: {
        auto n = AsConcat(r);
        if (index < n->leftSize) {
          cut(n->leftSize - index, index);
          r = n->left;
        } else {
          // Example: for a concatenation of size 30 with leftSize 10 and index 12, this cuts chars
          // to 18 and back to 2, then continues in the right part at index 2.
          cut(n->size - index, index - n->leftSize);
          index -= n->leftSize;
          r = n->right;
        }
        continue;
      }
      case kReplace: {
        auto n = AsReplace(r);
        if (index < n->start) {
          cut(n->start - index, index);
          r = n->source;
        } else if (index < n->newEnd) {
          cut(n->newEnd - index, index - n->start);
          index -= n->start;
          r = n->insert;
        } else {
          cut(n->size - index, index - n->newEnd);
          index = n->oldEnd + (index - n->newEnd);
          r = n->source;
        }
        continue;
      }
      default:
        // An object bounds only the characters before the index; chars keeps what the enclosing
        // parts allowed.
        cut(chars, index);
        break;
    }
    break;
  }
  if (before != nullptr) *before = back;
  return Rope::Piece{r, index, chars};
}

// ---- walks and copies -----------------------------------------------------------------------

TextRope FlattenRange(ROPE base, int32_t start, int32_t len) {
  // The new text is not cleared, so MoveChars must fill all len characters; the range must lie
  // inside base.
  TextRope t = NewFilledText(len);
  MoveChars(t->Chars(), base, start, len);
  return t;
}

namespace {

// Declared ahead because CharPut's Flush uses it.
TextRope FromRefText(TEXT s, int32_t start, int32_t len);

// Returns true as soon as the action returns true, and false after every character has been handed
// out. An object's run goes to its map procedure whole, or else through fetch one character at a
// time.
bool Map(ROPE base, int32_t start, int32_t len, Rope::Proc action) {
  len = NormaliseRange(base, start, len);
  if (len <= 0) return false;
  Cursor cur(base, start, start + len, true);
  Cursor::Chunk c;
  while (cur.Next(&c)) {
    if (c.p != nullptr) {
      for (int32_t i = 0; i < c.n; i++)
        if (CallAs<Rope::ActionProc>(action, c.p[i])) return true;
    } else if (c.obj->map != nullptr) {
      if (CallAs<Rope::MapProc>(c.obj->map, c.obj->data, c.objIndex, c.n, action)) return true;
    } else {
      if (c.obj->fetch == nullptr) RaiseMalformed();
      for (int32_t i = 0; i < c.n; i++)
        if (CallAs<Rope::ActionProc>(
                action, CallAs<Rope::FetchProc>(c.obj->fetch, c.obj->data, c.objIndex + i)))
          return true;
    }
  }
  return false;
}

TextRope Flatten(ROPE base, int32_t start, int32_t len) {
  len = NormaliseRange(base, start, len);
  // A whole flat text is returned itself, with no copy.
  if (start == 0 && len >= SizeOf(base) && (base == nullptr || !base->IsNode()))
    return const_cast<TextRope>(AsText(base));
  // Every empty result shares the frame's empty text.
  if (len <= 0) return RF.emptyText;
  return FlattenRange(base, start, len);
}

int32_t AppendChars(TEXT buffer, ROPE rope, int32_t start, int32_t len) {
  len = NormaliseRange(rope, start, len);
  if (len <= 0 || buffer == nullptr) return 0;
  // Only the free capacity is filled. Example: with MaxLength 10, Length 7 and len 5, three
  // characters are appended and 3 is returned.
  int32_t room = int32_t(buffer->MaxLength()) - int32_t(buffer->Length());
  int32_t n = std::min(len, room);
  if (n <= 0) return 0;
  MoveChars(buffer->Chars() + buffer->Length(), rope, start, n);
  buffer->SetLength(uint32_t(buffer->Length() + n));
  return n;
}

int32_t UnsafeMoveChars(const Rope::ByteBlock* block, ROPE rope, int32_t start) {
  // kMaxInt as the length makes the count everything from start to the end of the rope.
  int32_t rem = NormaliseRange(rope, start, Rope::kMaxInt);
  int32_t n = int32_t(std::min<intptr_t>(block->count, rem));
  if (n <= 0) return 0;
  MoveChars(static_cast<uint8_t*>(block->base) + block->startIndex, rope, start, n);
  return n;
}

void ContainingPiece(Rope::Piece* out, ROPE rope, int32_t index) {
  *out = Locate(rope, index, nullptr);
}

// The subtraction wraps in eight bits, so only 'A'..'Z' fall below 26; any other character comes
// back unchanged.
CHAR Lower(CHAR c) { return uint8_t(c - 'A') < 26 ? CHAR(c + 32) : c; }
CHAR Upper(CHAR c) { return uint8_t(c - 'a') < 26 ? CHAR(c - 32) : c; }

// ---- builders -----------------------------------------------------------------------------

// len characters, each from one call of gen(), in pieces of at most maxPiece characters
// joined into a balanced tree; gen is called strictly in order.
template <typename Gen>
ROPE FromGenerator(int32_t len, Gen& gen, int32_t maxPiece) {
  if (len <= 0) return RF.emptyText;
  if (len > maxPiece) {
    // C++ leaves the order of argument evaluation unspecified, so the left half is built in its
    // own statement to keep gen's calls in order.
    ROPE left = FromGenerator(len / 2, gen, maxPiece);  // the left half first
    // The 64-bit sum keeps len = kMaxInt from overflowing. The two halves always add up to len;
    // for example, 5 splits into 2 and 3.
    return ConcatOf(left, FromGenerator(int32_t((int64_t(len) + 1) / 2), gen, maxPiece));
  }
  TextRope t = NewFilledText(len);
  uint8_t* p = t->Chars();
  for (int32_t i = 0; i < len; i++) p[i] = gen();
  return t;
}

ROPE FromProc(int32_t len, Rope::Proc p, int32_t maxPiece) {
  // A maxPiece below 24 becomes 24, and one above the text limit becomes kMaxText.
  maxPiece = std::clamp(maxPiece, kFlatLimit, Rope::kMaxText);
  auto gen = [p] { return CallAs<Rope::CharGeneratorProc>(p); };
  return FromGenerator(len, gen, maxPiece);
}

ROPE Translate(ROPE base, int32_t start, int32_t len, Rope::Proc translator) {
  len = NormaliseRange(base, start, len);
  if (len <= 0) return RF.emptyText;
  auto tr = [translator](uint8_t c) {
    // A NIL translator copies the characters unchanged.
    return translator == nullptr ? c : CallAs<Rope::TranslatorProc>(translator, c);
  };
  if (!base->IsNode()) {
    if (start > Rope::kMaxText || len > Rope::kMaxText) KR_RaiseBoundsFault();
    if (start + len > AsText(base)->MaxLength()) RaiseMalformed();
    TextRope t = NewFilledText(len);
    const uint8_t* from = AsText(base)->Chars() + start;
    for (int32_t i = 0; i < len; i++) t->Chars()[i] = tr(from[i]);
    return t;
  }
  // The cursor is not raw, so object characters arrive through its buffer as ordinary runs.
  Cursor cur(base, start, start + len);
  Cursor::Chunk c{nullptr, 0, nullptr, 0};
  int32_t i = 0;
  auto gen = [&] {
    // Chunk c starts with n = 0, so the first call already pulls a run. FromGenerator calls gen
    // exactly len times, which is exactly what the cursor holds.
    if (i == c.n) {
      cur.Next(&c);
      i = 0;
    }
    return tr(c.p[i++]);
  };
  return FromGenerator(len, gen, Rope::kMaxText);
}

// Joins pieces as a binary counter: slot i holds the concatenation of 2^(9-i) pieces, slot 0
// everything beyond 1023 pieces, so the tree stays balanced.
struct Accumulator {
  ROPE slot[10] = {};
  void Put(ROPE r) {
    // Works like carrying in binary addition. Example: piece 1 goes to slot 9; piece 2 joins it
    // and moves to slot 8; piece 3 takes slot 9; piece 4 carries through, leaving four pieces in
    // slot 7.
    for (int i = 9; i >= 0; i--) {
      if (slot[i] == nullptr) {
        slot[i] = r;
        return;
      }
      r = ConcatOf(slot[i], r);
      slot[i] = nullptr;
    }
    // Reached only when all ten slots were full; the carried rope, now holding slot 0's old
    // contents, takes slot 0.
    slot[0] = r;
  }
  ROPE Result() const {
    ROPE result = nullptr;
    // Slots are joined from 9 (the newest) to 0 (the oldest), each older slot going on the left,
    // so the order is kept. No pieces at all gives NIL.
    for (int i = 9; i >= 0; i--)
      if (slot[i] != nullptr) result = ConcatOf(slot[i], result);
    return result;
  }
};

// The put procedures handed to FromRopes' and FromChars' generators: nested procedures
// whose descriptor leads to the builder's state.
struct RopePut {
  ProcDescriptor desc{W(&Call), 1};
  Accumulator acc;
  static Word Call(Word r, Word self) {
    // Each rope the generator puts is appended after the ones before it.
    As<RopePut*>(self)->acc.Put(As<ROPE>(r));
    return 0;
  }
};

struct CharPut {
  ProcDescriptor desc{W(&Call), 1};
  Accumulator* acc;
  TEXT scratch;
  void Flush() {
    // kMaxText as the length takes every character in the scratch text.
    acc->Put(FromRefText(scratch, 0, Rope::kMaxText));
    scratch->SetLength(0);
  }
  static Word Call(Word c, Word self) {
    auto put = As<CharPut*>(self);
    TEXT t = put->scratch;
    // A full scratch text becomes a flat piece before the next character is stored.
    if (t->Length() >= t->MaxLength()) put->Flush();
    t->Chars()[t->Length()] = uint8_t(c);
    t->SetLength(t->Length() + 1u);
    return 0;
  }
};

ROPE FromRopes(Rope::Proc p) {
  RopePut put;
  CallAs<Rope::GeneratorProc>(p, &put.desc);
  return put.acc.Result();
}

ROPE FromChars(Rope::Proc p) {
  Accumulator acc;
  // Characters collect in a 512-byte scratch text, so each flushed piece holds up to 512
  // characters.
  CharPut put{{W(&CharPut::Call), 1}, &acc, RefText::ObtainScratch(RF.refText, 512)};
  CallAs<Rope::GeneratorProc>(p, &put.desc);
  // The last, partly filled batch is flushed before the scratch text is released.
  if (put.scratch->Length() > 0) put.Flush();
  RefText::ReleaseScratch(RF.refText, put.scratch);
  return acc.Result();
}

TextRope FromChar(CHAR c) {
  // Filled without a lock: a race only makes an equal text twice.
  TextRope t = RF.charCache[c];
  if (t == nullptr) {
    t = NewFilledText(1);
    t->Chars()[0] = c;
    RF.charCache[c] = t;
  }
  return t;
}

TextRope FromRefText(TEXT s, int32_t start, int32_t len) {
  if (s == nullptr) return nullptr;
  if (start < 0) KR_RaiseBoundsFault();
  int32_t rem = int32_t(s->Length()) - start;
  // A start beyond the text's length, or a remainder longer than a flat text may hold, raises the
  // bounds fault.
  if (rem < 0 || rem > Rope::kMaxText) KR_RaiseBoundsFault();
  // Example: with Length 10, start 3 and len -1, the unsigned compare sees a huge length and cuts
  // it to 7.
  if (uint32_t(len) > uint32_t(rem)) len = rem;  // a negative length takes the rest
  if (len == 0) return RF.emptyText;
  TextRope t = NewFilledText(len);
  std::memcpy(t->Chars(), s->Chars() + start, size_t(len));
  return t;
}

TEXT ToRefText(ROPE base) {
  int32_t n = SizeOf(base);
  if (n < 0 || n > Rope::kMaxText) KR_RaiseBoundsFault();
  auto t = static_cast<TEXT>(
      SafeStorage::ZoneNew(RF.zone, 4 + ((Word(n) + 3) & ~Word(3)), RF.textType));
  t->SetMaxLength(uint32_t(n));
  t->SetLength(0);
  MoveChars(t->Chars(), base, 0, n);
  // The length is set to n only after MoveChars has filled the characters.
  t->SetLength(uint32_t(n));
  return t;
}

ROPE MakeRope(void* data, int32_t size, Rope::Proc fetch, Rope::Proc map, Rope::Proc move) {
  // A zero size gives the shared empty text, and the data and procedures are not kept.
  if (size == 0) return RF.emptyText;
  auto n = static_cast<ObjectRec*>(AllocNode(sizeof(ObjectRec)));
  n->size = size;
  n->data = data;
  n->fetch = fetch;
  n->map = map;
  n->move = move;
  // An object node is a leaf of depth 1, the same depth as a flat text.
  return FinishNode(n, 1, kObject);
}

// ---- constant ropes -------------------------------------------------------------------------

struct ConstData {
  Word c;
  int32_t size;
};

CHAR ConstFetch(ConstData* d, int32_t index) {
  (void)index;
  // Every index holds the same character, so the index is ignored.
  return CHAR(d->c);
}
bool ConstMap(ConstData* d, int32_t start, int32_t len, Rope::Proc action) {
  // At most the characters left after start are delivered, and the walk stops early once the
  // action returns true.
  int32_t n = std::min(d->size - start, len);
  for (int32_t i = 0; i < n; i++)
    if (CallAs<Rope::ActionProc>(action, CHAR(d->c))) return true;
  return false;
}
int32_t ConstMove(const Rope::ByteBlock* block, ConstData* d, int32_t start) {
  int32_t n = int32_t(std::min<intptr_t>(block->count, d->size - start));
  if (n <= 0) return 0;
  // Basics_FillBytes takes at most 65535 bytes a call.
  for (int32_t done = 0; done < n;) {
    // Example: 100000 bytes are filled as 65535 and then 34465.
    int32_t k = std::min(n - done, 65535);
    Basics_FillBytes(block->base, Word(block->startIndex + done), Word(k), d->c);
    done += k;
  }
  return n;
}

ROPE MakeConstantRope(CHAR c, int32_t size) {
  auto d = static_cast<ConstData*>(KR_NewObject(sizeof(ConstData), RF.constType));
  d->c = c;
  d->size = size;
  // All three procedures are supplied, so reads of this rope go through move first, as ReadObject
  // prefers.
  return MakeRope(d, size, &ProcOf<ConstFetch>, &ProcOf<ConstMap>, &ProcOf<ConstMove>);
}

CHAR FetchProc(ROPE base, int32_t index) { return Fetch(base, index); }

}  // namespace

void ExportAccess(InterfaceRecord* r) {
  // Each entry binds one Rope interface procedure to this file's implementation in the record r.
  ExportProc<Rope::Fetch, FetchProc>(r);
  ExportProc<Rope::Map, Map>(r);
  ExportProc<Rope::Translate, Translate>(r);
  ExportProc<Rope::Lower, Lower>(r);
  ExportProc<Rope::Upper, Upper>(r);
  ExportProc<Rope::Flatten, Flatten>(r);
  ExportProc<Rope::FromProc, FromProc>(r);
  ExportProc<Rope::FromChars, FromChars>(r);
  ExportProc<Rope::FromRopes, FromRopes>(r);
  ExportProc<Rope::FromRefText, FromRefText>(r);
  ExportProc<Rope::ToRefText, ToRefText>(r);
  ExportProc<Rope::FromChar, FromChar>(r);
  ExportProc<Rope::MakeRope, MakeRope>(r);
  ExportProc<Rope::MakeConstantRope, MakeConstantRope>(r);
  ExportProc<Rope::AppendChars, AppendChars>(r);
  ExportProc<Rope::UnsafeMoveChars, UnsafeMoveChars>(r);
  ExportProc<Rope::ContainingPiece, ContainingPiece>(r);
}

}  // namespace tavro::rope
