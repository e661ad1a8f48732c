// Word moves and fills, and the KR_ block-move and field entry points, against simple
// models (memmove, big-endian stores, bit-by-bit field access).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/tests/units_test_util.h"

using unittest::BoundsFault;
using unittest::Catching;
using unittest::Rng;

namespace {

uint32_t BE(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

int GetBit(const uint8_t* base, intptr_t n) { return (base[n >> 3] >> (7 - (n & 7))) & 1; }
void SetBit(uint8_t* base, intptr_t n, int v) {
  uint8_t m = uint8_t(0x80 >> (n & 7));
  base[n >> 3] = v ? uint8_t(base[n >> 3] | m) : uint8_t(base[n >> 3] & ~m);
}

using MoveFn = void (*)(void*, const void*, Word);

void CheckWordMove(MoveFn fn, bool alignedOnly) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  alignas(16) uint8_t buf[1024], other[1024], expect[1024];
  for (int iter = 0; iter < 5000; iter++) {
    for (auto& c : buf) c = r.Byte();
    for (auto& c : other) c = r.Byte();
    bool same = r.Below(2) == 0;
    Word unit = alignedOnly ? 4 : 1;
    uint8_t* dst = buf + unit * r.Below(uint32_t(200 / unit));
    const uint8_t* src = (same ? buf : other) + unit * r.Below(uint32_t(200 / unit));
    Word count = r.Below(150);
    std::memcpy(expect, buf, sizeof buf);
    std::memmove(expect + (dst - buf), src, 4 * count);
    fn(dst, src, count);
    ASSERT_EQ(0, std::memcmp(buf, expect, sizeof buf))
        << "iter " << iter << " dst " << (dst - buf) << " count " << count;
  }
}

}  // namespace

TEST(BasicsWords, MovesMatchMemmove) {
  CheckWordMove(&Basics_MoveWords, false);
  CheckWordMove(&Basics_MoveWords_Soft, false);
  CheckWordMove(&Basics_CopyWords, false);
  CheckWordMove(&KR_MoveWords, false);
  CheckWordMove(&KR_MoveWordsDisjoint, false);  // misaligned operands go by bytes
}

TEST(BasicsWords, FillsStoreBigEndianWords) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  using FillFn = void (*)(void*, Word, Word);
  for (FillFn fn : {&Basics_FillWords, &Basics_FillWords_Soft, &KR_FillWords}) {
    for (int iter = 0; iter < 3000; iter++) {
      alignas(16) uint8_t buf[512], expect[512];
      for (auto& c : buf) c = r.Byte();
      std::memcpy(expect, buf, sizeof buf);
      Word off = fn == &KR_FillWords ? r.Below(40) : 4 * r.Below(10);
      Word count = r.Below(100);
      Word value = (Word(r.gen()) << 32) | r.gen();  // only the low 32 bits are stored
      for (Word i = 0; i < count; i++)
        for (int k = 0; k < 4; k++) expect[off + 4 * i + k] = uint8_t(value >> (24 - 8 * k));
      fn(buf + off, count, value);
      ASSERT_EQ(0, std::memcmp(buf, expect, sizeof buf)) << "off " << off << " count " << count;
    }
  }
}

TEST(BasicsWords, CountsOfZeroOrLessDoNothing) {
  alignas(8) uint8_t buf[16], src[16];
  std::memset(buf, 0xAA, 16);
  std::memset(src, 0x55, 16);
  for (Word count : {Word(0), Word(-1), Word(-100)}) {
    Basics_MoveWords(buf, src, count);
    Basics_MoveWords_Soft(buf, src, count);
    Basics_CopyWords(buf, src, count);
    Basics_FillWords(buf, count, 0);
    Basics_FillWords_Soft(buf, count, 0);
    KR_FillWords(buf + 1, count, 0);
    KR_FillLongWords(buf, src, 2, count);
    KR_MoveWordsDisjoint(buf + 1, src, count);
  }
  for (uint8_t c : buf) EXPECT_EQ(c, 0xAA);
}

TEST(LurmBasics, FieldsMatchModel) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  for (int iter = 0; iter < 20000; iter++) {
    alignas(16) uint8_t buf[64], expect[64];
    for (auto& c : buf) c = r.Byte();
    uint8_t* base = buf + 16 + r.Below(8);
    intptr_t off = intptr_t(r.Below(200)) - 100;  // negative offsets reach back
    Word count = r.Below(33);
    Word value = r.gen();
    uint32_t want = 0;
    for (Word i = 0; i < count; i++) want = (want << 1) | GetBit(base, off + intptr_t(i));
    ASSERT_EQ(KR_ExtractField(base, Word(off), count), want) << off << " " << count;
    std::memcpy(expect, buf, 64);
    for (Word i = 0; i < count; i++)
      SetBit(expect + (base - buf), off + intptr_t(i), (value >> (count - 1 - i)) & 1);
    KR_DepositField(base, Word(off), count, value);
    ASSERT_EQ(0, std::memcmp(buf, expect, 64)) << off << " " << count;
  }
}

TEST(LurmBasics, FillFieldsAndLongFieldsMatchModel) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  for (int iter = 0; iter < 5000; iter++) {
    alignas(16) uint8_t buf[128], expect[128];
    for (auto& c : buf) c = r.Byte();
    std::memcpy(expect, buf, sizeof buf);
    uint8_t* base = buf + 32;
    intptr_t off = intptr_t(r.Below(100)) - 40;
    Word bits = r.Below(33), times = r.Below(20);
    Word value = r.gen();
    for (Word t = 0; t < times; t++)
      for (Word i = 0; i < bits; i++)
        SetBit(expect + 32, off + intptr_t(t * bits + i), (value >> (bits - 1 - i)) & 1);
    KR_FillFields(base, Word(off), bits, times, value);
    ASSERT_EQ(0, std::memcmp(buf, expect, sizeof buf)) << off << " " << bits << " " << times;
  }
}

TEST(LurmBasics, EdgeCases) {
  // ExtractField (base, -8, 8) reads the last byte of the word before base.
  alignas(4) uint8_t w[8] = {1, 2, 3, 0x9C, 0xAB, 0, 0, 0};
  EXPECT_EQ(KR_ExtractField(w + 4, Word(-8), 8), 0x9Cu);
  EXPECT_EQ(KR_ExtractField(w + 4, Word(-20), 12), 0x203u);
  EXPECT_EQ(KR_ExtractField(w, 0, 32), 0x0102039Cu);
  EXPECT_EQ(KR_ExtractField(w, 5, 0), 0u);
  // Field widths beyond a word are bounds faults.
  EXPECT_TRUE(Catching(BoundsFault(), [&] { KR_ExtractField(w, 0, 33); }).raised);
  EXPECT_TRUE(Catching(BoundsFault(), [&] { KR_DepositField(w, 0, 40, 0); }).raised);
  EXPECT_TRUE(Catching(BoundsFault(), [&] { KR_FillFields(w, 0, 33, 1, 0); }).raised);

  // EqualWords / EqualFields.
  alignas(4) uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  EXPECT_TRUE(KR_EqualWords(a, b, 1));
  EXPECT_FALSE(KR_EqualWords(a, b, 2));
  EXPECT_TRUE(KR_EqualWords(a, b, 0));
  EXPECT_TRUE(KR_EqualFields(a, 8, b + 1, 0, 48));
  EXPECT_FALSE(KR_EqualFields(a, 8, b + 1, 0, 56));
  // A word count whose bit count would not fit 32 bits is a bounds fault.
  EXPECT_TRUE(Catching(BoundsFault(), [&] { KR_EqualWords(a, b, Word(1) << 27); }).raised);
  EXPECT_TRUE(Catching(BoundsFault(), [&] {
                KR_MoveWordsDisjoint(a + 1, b, Word(1) << 30);
              }).raised);

  // KR_MoveBytes / KR_MoveBytesDisjoint on byte addresses, overlapping up and down.
  alignas(4) uint8_t m[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  KR_MoveBytes(m + 3, m + 1, 6);
  const uint8_t up[12] = {1, 2, 3, 2, 3, 4, 5, 6, 7, 10, 11, 12};
  EXPECT_EQ(0, std::memcmp(m, up, 12));
  KR_MoveBytesDisjoint(m, m + 6, 3);
  EXPECT_EQ(m[0], 5);
  EXPECT_EQ(m[2], 7);

  // KR_FillLongWords: one-word items fill, longer items repeat.
  alignas(4) uint8_t dst[24] = {};
  alignas(4) const uint8_t item[8] = {0xA, 0xB, 0xC, 0xD, 1, 2, 3, 4};
  KR_FillLongWords(dst, item, 1, 2);
  EXPECT_EQ(BE(dst), 0x0A0B0C0Du);
  EXPECT_EQ(BE(dst + 4), 0x0A0B0C0Du);
  EXPECT_EQ(BE(dst + 8), 0u);
  KR_FillLongWords(dst + 1, item, 2, 2);
  EXPECT_EQ(dst[1], 0xA);
  EXPECT_EQ(dst[8], 4);
  EXPECT_EQ(dst[9], 0xA);
  EXPECT_EQ(dst[16], 4);
  EXPECT_EQ(dst[17], 0);

  // KR_MoveField copies like CopyBits, with negative offsets allowed.
  alignas(4) uint8_t s[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0}, d[8] = {};
  KR_MoveField(d + 4, Word(-4), s, 0, 8);
  EXPECT_EQ(d[3], 0x0F);
  EXPECT_EQ(d[4], 0xF0);
}
