// LurmBasicsImpl: the block moves and field operations compiled code calls directly
// (the KR_ entry points), also exported as the LurmBasics interface.
//
// Field entry points take signed bit offsets: a negative offset reaches back into the
// words before the base (offset -8 is the last byte of the word before). Field widths
// are 0..32 bits; a wider field is a bounds fault. Counts are signed: zero or less does
// nothing. A count whose size in bytes or bits would not fit 32 bits is a bounds fault,
// raised before anything is written.
#include "runtime/basics/basics_impl.h"
#include "runtime/interfaces/LurmBasics.h"
#include "runtime/unit.h"

using namespace tavro;
using namespace tavro::bits;

namespace {

constexpr Word kMax32 = 0xFFFFFFFFu;

inline intptr_t Signed(Word w) { return static_cast<intptr_t>(w); }

// Moves a negative bit offset into range by stepping the base back whole words.
template <typename P>
inline void Normalize(P*& base, Word& bit) {
  intptr_t off = Signed(bit);
  if (off >= 0) return;
  Word words = (Word(-(off + 1)) >> 5) + 1;
  base = reinterpret_cast<P*>(W(base) - 4 * words);
  bit = Word(off) + 32 * words;
}

inline void CheckFieldWidth(Word bitCount) {
  if (bitCount > 32) KR_RaiseBoundsFault();
}

}  // namespace

extern "C" {

void KR_MoveWords(void* dst, const void* src, Word count) { Basics_MoveWords(dst, src, count); }

void KR_MoveWordsDisjoint(void* dst, const void* src, Word count) {
  if (((W(dst) | W(src)) & 3) == 0) return Basics_CopyWords(dst, src, count);
  if (Signed(count) < 1) return;
  if (count > kMax32 / 4) KR_RaiseBoundsFault();
  KR_MoveBytes(dst, src, count * 4);
}

Word KR_EqualWords(const void* a, const void* b, Word count) {
  if (Signed(count) < 1) return 1;
  if (count > kMax32 / 32) KR_RaiseBoundsFault();
  return Basics_CompareBits(a, 0, b, 0, count * 32) == 1;
}

void KR_MoveBytes(void* dst, const void* src, Word count) {
  Basics_MoveBytes(reinterpret_cast<void*>(W(dst) & ~Word(3)), W(dst) & 3,
                   reinterpret_cast<const void*>(W(src) & ~Word(3)), W(src) & 3, count);
}

void KR_MoveBytesDisjoint(void* dst, const void* src, Word count) {
  Basics_CopyBytes(reinterpret_cast<void*>(W(dst) & ~Word(3)), W(dst) & 3,
                   reinterpret_cast<const void*>(W(src) & ~Word(3)), W(src) & 3, count);
}

Word KR_ExtractField(const void* base, Word bitOffset, Word bitCount) {
  CheckFieldWidth(bitCount);
  Normalize(base, bitOffset);
  alignas(4) uint8_t result[4] = {0, 0, 0, 0};
  Basics_CopyBits(result, 32 - bitCount, base, bitOffset, bitCount);
  return LoadBE32(result);
}

void KR_DepositField(void* base, Word bitOffset, Word bitCount, Word value) {
  CheckFieldWidth(bitCount);
  Normalize(base, bitOffset);
  alignas(4) uint8_t v[4];
  StoreBE32(v, uint32_t(value));
  Basics_CopyBits(base, bitOffset, v, 32 - bitCount, bitCount);
}

void KR_MoveField(void* dst, Word dstBit, const void* src, Word srcBit, Word count) {
  Normalize(dst, dstBit);
  Normalize(src, srcBit);
  Basics_CopyBits(dst, dstBit, src, srcBit, count);
}

Word KR_EqualFields(const void* a, Word aBit, const void* b, Word bBit, Word count) {
  Normalize(a, aBit);
  Normalize(b, bBit);
  return Basics_CompareBits(a, aBit, b, bBit, count) == 1;
}

void KR_FillFields(void* dst, Word dstBit, Word bitCount, Word times, Word value) {
  CheckFieldWidth(bitCount);
  alignas(4) uint8_t v[4];
  StoreBE32(v, uint32_t(value));
  KR_FillLongFields(dst, dstBit, v, 32 - bitCount, bitCount, times);
}

void KR_FillLongFields(void* dst, Word dstBit, const void* src, Word srcBit, Word bitCount,
                       Word times) {
  Normalize(dst, dstBit);
  Normalize(src, srcBit);
  for (intptr_t i = 0; i < Signed(times); i++, dstBit += bitCount)
    Basics_CopyBits(dst, dstBit, src, srcBit, bitCount);
}

void KR_FillWords(void* dst, Word count, Word value) {
  if ((W(dst) & 3) == 0) return Basics_FillWords(dst, count, value);
  alignas(4) uint8_t v[4];
  StoreBE32(v, uint32_t(value));
  auto d = static_cast<uint8_t*>(dst);
  for (intptr_t i = 0; i < Signed(count); i++, d += 4) KR_MoveWords(d, v, 1);
}

void KR_FillLongWords(void* dst, const void* item, Word wordsPerItem, Word times) {
  if (wordsPerItem == 1) return KR_FillWords(dst, times, LoadBE32(item));
  if (Signed(wordsPerItem) < 1) return;
  auto d = static_cast<uint8_t*>(dst);
  for (intptr_t i = 0; i < Signed(times); i++, d += 4 * wordsPerItem)
    KR_MoveWords(d, item, wordsPerItem);
}

}  // extern "C"

namespace {

[[gnu::used]] constexpr Module kModule{"LurmBasicsImpl"};

struct Frame {
  InterfaceRecord* lurmBasics;
} F;

}  // namespace

extern "C" Word KR_install_LurmBasicsImpl(Word x) {
  using namespace LurmBasics;
  kModule.Declare(&F);
  InterfaceRecord* r = F.lurmBasics = Export(kInterface);
  ExportProc<MoveWords, KR_MoveWords>(r);
  ExportProc<MoveWordsDisjoint, KR_MoveWordsDisjoint>(r);
  ExportProc<EqualWords, KR_EqualWords>(r);
  ExportProc<MoveBytes, KR_MoveBytes>(r);
  ExportProc<MoveBytesDisjoint, KR_MoveBytesDisjoint>(r);
  ExportProc<ExtractField, KR_ExtractField>(r);
  ExportProc<DepositField, KR_DepositField>(r);
  ExportProc<MoveField, KR_MoveField>(r);
  ExportProc<EqualFields, KR_EqualFields>(r);
  ExportProc<FillFields, KR_FillFields>(r);
  ExportProc<FillLongFields, KR_FillLongFields>(r);
  ExportProc<FillWords, KR_FillWords>(r);
  ExportProc<FillLongWords, KR_FillLongWords>(r);
  return x;
}

TAVRO_MODULE_RUN(LurmBasicsImpl, F)
