// RopeOtherImpl: TEXT buffers (RefText), the pools behind the scratch texts
// (RefTextExtras) and the rope hash (RopeHash).
//
// A pool is a monitor holding texts of one capacity; the free texts are entries[0..top]. A
// text released to a pool has length 0, so an obtain that finds a non-zero length knows the
// text was written after its release. Every pool operation goes through the RefTextExtras
// interface.
#include <algorithm>

#include "base/interfaces/RefTextExtras.h"
#include "base/interfaces/RopeHash.h"
#include "runtime/interfaces/Checksum.h"
#include "runtime/interfaces/SafeStorage.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

struct RefTextExtras::PoolRec {
  MonitorLock lock;
  int32_t charsPerText;
  int32_t top;    // the topmost free entry; -1 when the pool is empty
  int32_t count;  // entries
  TEXT entries[1];  // really `count`
};

namespace {

using namespace tavro;
using RefTextExtras::PoolObj;
using RefTextExtras::PoolRec;

[[gnu::used]] constexpr Module kModule{"RopeOtherImpl"};
constexpr UnitTypeString kPoolRecType = kModule.Type(1);
constexpr OpaqueTypeString kPoolObjType("PoolObj", StampOf("RefTextExtras"));

constexpr int32_t kMaxText = Rope::kMaxText;

struct Frame {
  SafeStorage::Zone* zone;
  KR_TypeIndex textType, poolType;
  PoolObj pools[4];   // texts of 16, 100, 512 and 8192 characters
  Word scratchMisuse;  // ERROR RefText.ScratchMisuse {code}
  InterfaceRecord* checksum;
  InterfaceRecord* extras;  // RefTextExtras as imported: the pool operations
  InterfaceRecord* rope;
  InterfaceRecord* safeStorage;
  InterfaceRecord* refTextOut;
  InterfaceRecord* extrasOut;
  InterfaceRecord* ropeHashOut;
} F;

constexpr int32_t kPoolSizes[4] = {16, 100, 512, 8192};
constexpr int32_t kPoolCounts[4] = {10, 4, 4, 4};

// ---- RefText ------------------------------------------------------------------------------

TEXT NewOfCapacity(int32_t capacity) {
  auto t = static_cast<TEXT>(
      SafeStorage::ZoneNew(F.zone, 4 + ((Word(capacity) + 3) & ~Word(3)), F.textType));
  t->SetLength(0);
  t->SetMaxLength(uint32_t(capacity));
  return t;
}

TEXT New(int32_t nChars) {
  // Rounded up to whole words of four characters, nChars taken unsigned.
  uint64_t capacity = ((uint64_t(uint32_t(nChars)) * 8 + 31) / 32) * 4;
  return NewOfCapacity(capacity > uint64_t(kMaxText) ? kMaxText : int32_t(capacity));
}

// A NIL text counts as an empty text of capacity 0.
int32_t LengthOf(TEXT t) { return t == nullptr ? 0 : t->Length(); }
int32_t CapacityOf(TEXT t) { return t == nullptr ? 0 : t->MaxLength(); }

TEXT ReserveChars(TEXT to, int32_t n) {
  int32_t length = LengthOf(to), capacity = CapacityOf(to);
  if (int64_t(capacity) >= int64_t(length) + n) return to;
  if (int64_t(length) + n > kMaxText) KR_RaiseBoundsFault();
  int32_t grown = capacity + std::max({n, capacity, int32_t(16)});
  TEXT t = NewOfCapacity(std::min(grown, kMaxText));
  if (length > 0) std::memcpy(t->Chars(), to->Chars(), size_t(length));
  t->SetLength(uint32_t(length));
  return t;
}

TEXT AppendChar(TEXT to, CHAR c) {
  if (LengthOf(to) >= CapacityOf(to)) to = ReserveChars(to, 1);
  to->Chars()[to->Length()] = c;
  to->SetLength(to->Length() + 1u);
  return to;
}

TEXT AppendRope(TEXT to, ROPE from, int32_t start, int32_t len) {
  int32_t size = Rope::Size(F.rope, from);
  if (start < 0 || start > size) KR_RaiseBoundsFault();
  int32_t n = std::min(len, size - start);
  if (n < 1) return to;
  if (n > kMaxText) KR_RaiseBoundsFault();
  to = ReserveChars(to, n);
  Rope::AppendChars(F.rope, to, from, start, n);
  return to;
}

PoolObj StandardPool(int32_t capacity) {
  for (int i = 0; i < 4; i++)
    if (kPoolSizes[i] == capacity) return F.pools[i];
  return nullptr;
}

TEXT ObtainScratch(int32_t nChars) {
  uint32_t n = uint32_t(nChars);
  if (n <= 100) return RefTextExtras::ObtainInternal(F.extras, F.pools[1]);
  if (n <= 512) return RefTextExtras::ObtainInternal(F.extras, F.pools[2]);
  if (n <= 8192) return RefTextExtras::ObtainInternal(F.extras, F.pools[3]);
  return New(nChars);  // not pooled
}

void ReleaseScratch(TEXT t) {
  if (t == nullptr) return;
  if (PoolObj pool = StandardPool(t->MaxLength()))
    RefTextExtras::ReleaseInternal(F.extras, pool, t);
  // any other capacity is simply dropped
}

// ---- RefTextExtras ----------------------------------------------------------------------

PoolObj CreatePool(int32_t charsPerText, int32_t count) {
  if (charsPerText < 0 || charsPerText > kMaxText || count < 0 || count >= (1 << 26))
    KR_RaiseBoundsFault();
  auto pool = static_cast<PoolObj>(KR_NewObject(
      offsetof(PoolRec, entries) + sizeof(TEXT) * size_t(std::max(count, 1)), F.poolType));
  pool->charsPerText = charsPerText;
  pool->count = count;
  for (int32_t i = 0; i < count; i++) pool->entries[i] = New(charsPerText);
  pool->top = count - 1;  // every pool starts full
  return pool;
}

TEXT ObtainInternal(PoolObj pool) {
  bool misused = false;
  TEXT t = WithMonitor(&pool->lock, [&]() -> TEXT {
    if (pool->top == -1) return New(pool->charsPerText);
    TEXT e = pool->entries[pool->top];
    pool->entries[pool->top--] = nullptr;
    misused = e->Length() != 0;
    return e;
  });
  if (misused) {
    Word code = 0;
    KR_RaiseError(W(&F.scratchMisuse), &code);
  }
  return t;
}

void ReleaseInternal(PoolObj pool, TEXT t) {
  if (t == nullptr) return;
  WithMonitor(&pool->lock, [&] {
    t->SetLength(0);
    // A text already in the pool is not put there twice: two holders would share it.
    for (int32_t i = 0; i <= pool->top; i++)
      if (pool->entries[i] == t) return;
    if (pool->top + 1 < pool->count) pool->entries[++pool->top] = t;
  });
}

// ---- RopeHash -----------------------------------------------------------------------------

uint32_t FromRefText(TEXT t, uint32_t seed) {
  int32_t n = LengthOf(t);
  if (n == 0) return seed;
  if (n > t->MaxLength()) KR_RaiseBoundsFault();
  int32_t even = n & ~1;
  uint32_t h = seed;
  if (even >= 2) {
    if (h > 0xFFFF) KR_RaiseBoundsFault();
    h = Checksum::ComputeChecksum(F.checksum, uint16_t(h), Word(even / 2), t->Chars(), 0);
  }
  if (n & 1) {
    uint8_t word[2] = {Rope::Fetch(F.rope, t, n - 1), 0};
    if (h > 0xFFFF) KR_RaiseBoundsFault();
    h = Checksum::ComputeChecksum(F.checksum, uint16_t(h), 1, word, 0);
  }
  return h;
}

uint32_t FromRope(ROPE rope, bool caseMatters, int32_t start, int32_t len, uint32_t seed) {
  if (start < 0) KR_RaiseBoundsFault();
  int32_t rem = Rope::Size(F.rope, rope) - start;
  if (rem < 0) KR_RaiseArithmeticFault();
  len = std::min(len, rem);
  if (caseMatters && start == 0 && len == rem && rope != nullptr && !rope->IsNode())
    return FromRefText(const_cast<TEXT>(static_cast<const TextRec*>(rope)), seed);
  // Chunks of the scratch text's capacity (512, even), so only the last character of the
  // range can form an odd word, as in one pass over the same characters.
  TEXT scratch = ObtainScratch(256);
  while (len > 0) {
    scratch->SetLength(0);
    int32_t k = Rope::AppendChars(F.rope, scratch, rope, start, len);
    if (k <= 0) KR_RaiseUnnamedError();  // a scratch text without room
    if (!caseMatters)
      for (int32_t i = 0; i < k; i++)
        if (uint8_t(scratch->Chars()[i] - 'A') < 26) scratch->Chars()[i] += 32;
    seed = FromRefText(scratch, seed);
    start += k;
    len -= k;
  }
  ReleaseScratch(scratch);
  return seed;
}

void Init() {
  F.zone = SafeStorage::GetUntracedZone(F.safeStorage);
  for (int i = 0; i < 4; i++) F.pools[i] = CreatePool(kPoolSizes[i], kPoolCounts[i]);
}

}  // namespace

extern "C" Word KR_install_RopeOtherImpl(Word x) {
  F.poolType = KR_GetTypeIndexS(kPoolRecType.get());
  F.textType = KR_GetTypeIndexS(RefText::kTextRecType.get());
  kModule.Declare<Init>(&F);
  F.checksum = Import(Checksum::kInterface);
  ImportProcs<Checksum::ComputeChecksum>(F.checksum);
  F.extras = Import(RefTextExtras::kInterface);
  ImportProcs<RefTextExtras::ObtainInternal, RefTextExtras::ReleaseInternal>(F.extras);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Fetch, Rope::Size, Rope::AppendChars>(F.rope);
  F.safeStorage = Import(SafeStorage::kInterface);
  ImportProcs<SafeStorage::GetUntracedZone>(F.safeStorage);

  F.refTextOut = Export(RefText::kInterface);
  ExportProc<RefText::New, New>(F.refTextOut);
  ExportVar(F.refTextOut, RefText::ScratchMisuse, &F.scratchMisuse);
  ExportProc<RefText::ObtainScratch, ObtainScratch>(F.refTextOut);
  ExportProc<RefText::ReleaseScratch, ReleaseScratch>(F.refTextOut);
  ExportProc<RefText::Append, AppendRope>(F.refTextOut);
  ExportProc<RefText::AppendRope, AppendRope>(F.refTextOut);
  ExportProc<RefText::AppendChar, AppendChar>(F.refTextOut);
  ExportProc<RefText::ReserveChars, ReserveChars>(F.refTextOut);

  F.extrasOut = Export(RefTextExtras::kInterface);
  KR_ExportType("PoolObj", KR_GetTypeIndexS(kPoolObjType.get()), F.poolType);
  ExportProc<RefTextExtras::CreatePool, CreatePool>(F.extrasOut);
  ExportVar(F.extrasOut, RefTextExtras::Pool16, &F.pools[0]);
  ExportVar(F.extrasOut, RefTextExtras::Pool100, &F.pools[1]);
  ExportVar(F.extrasOut, RefTextExtras::Pool512, &F.pools[2]);
  ExportVar(F.extrasOut, RefTextExtras::Pool8192, &F.pools[3]);
  ExportProc<RefTextExtras::ObtainInternal, ObtainInternal>(F.extrasOut);
  ExportProc<RefTextExtras::ReleaseInternal, ReleaseInternal>(F.extrasOut);

  F.ropeHashOut = Export(RopeHash::kInterface);
  ExportProc<RopeHash::FromRefText, FromRefText>(F.ropeHashOut);
  ExportProc<RopeHash::FromRope, FromRope>(F.ropeHashOut);
  return x;
}

TAVRO_MODULE_RUN(RopeOtherImpl, F)
