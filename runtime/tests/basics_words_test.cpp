// Word moves and fills, and the KR_ block-move and field entry points, against simple
// models (memmove, big-endian stores, bit-by-bit field access).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/interfaces/LurmBasics.h"
#include "runtime/tests/units_test_util.h"

extern "C" Word KR_install_LurmBasicsImpl(Word);
extern "C" Word KR_run_LurmBasicsImpl(Word);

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

// Each slot of the LurmBasics interface must behave as the entry point of its position:
// word counts against byte counts, move against compare, field against fill.
TEST(LurmBasics, InterfaceSlotsAreTheEntryPoints) {
  InterfaceRecord* r = unittest::InstallAndImport(KR_install_LurmBasicsImpl, KR_run_LurmBasicsImpl,
                                                  LurmBasics::kInterface);
  for (Word k = 0; k < LurmBasics::kInterface.slots; k++)
    ASSERT_NE(KR_IsBound(tavro::SlotProc(r, k)), 0u) << "slot " << k;
  alignas(8) uint8_t a[32], b[32], e[32];
  auto reset = [&] {
    for (int i = 0; i < 32; i++) a[i] = uint8_t(i + 1), b[i] = 0;
  };

  reset();  // slot 0: an overlapping word move upward
  LurmBasics::MoveWords(r, a + 4, a, 3);
  const uint8_t up[16] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(0, std::memcmp(a, up, 16));
  EXPECT_EQ(a[16], 17);

  reset();  // slot 1: words to a misaligned destination
  LurmBasics::MoveWordsDisjoint(r, b + 1, a, 2);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(0, std::memcmp(b + 1, a, 8));
  EXPECT_EQ(b[9], 0);

  reset();  // slot 2: compares words
  std::memcpy(b, a, 8);
  b[8] = 0xFF;
  EXPECT_TRUE(LurmBasics::EqualWords(r, a, b, 2));
  EXPECT_FALSE(LurmBasics::EqualWords(r, a, b, 3));

  reset();  // slot 3: bytes, overlapping, at byte addresses
  LurmBasics::MoveBytes(r, a + 1, a, 5);
  const uint8_t bytesUp[8] = {1, 1, 2, 3, 4, 5, 7, 8};
  EXPECT_EQ(0, std::memcmp(a, bytesUp, 8));

  reset();  // slot 4: bytes, disjoint
  LurmBasics::MoveBytesDisjoint(r, b + 3, a + 2, 5);
  const uint8_t bytesTo[9] = {0, 0, 0, 3, 4, 5, 6, 7, 0};
  EXPECT_EQ(0, std::memcmp(b, bytesTo, 9));

  reset();  // slot 5: bits 4..15 of 01 02 03 right-justified
  EXPECT_EQ(LurmBasics::ExtractField(r, a, 4, 12), 0x102u);

  reset();  // slot 6: the low 8 bits of the value into bits 4..11
  LurmBasics::DepositField(r, b, 4, 8, 0x1AB);
  EXPECT_EQ(b[0], 0x0A);
  EXPECT_EQ(b[1], 0xB0);

  reset();  // slot 7: a field move (dst, dst bit, src, src bit, count)
  LurmBasics::MoveField(r, b, 12, a + 1, 0, 8);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[2], 0x20);

  reset();  // slot 8: compares fields: bits 8..23 of a against bits 4..19 of b
  b[0] = 0x00, b[1] = 0x20, b[2] = 0x31;
  EXPECT_TRUE(LurmBasics::EqualFields(r, a, 8, b, 4, 16));
  EXPECT_FALSE(LurmBasics::EqualFields(r, a, 8, b, 4, 20));

  reset();  // slot 9: three 4-bit fields of the value 0x15 (low 4 bits: 5) from bit 4
  LurmBasics::FillFields(r, b, 4, 4, 3, 0x15);
  EXPECT_EQ(b[0], 0x05);
  EXPECT_EQ(b[1], 0x55);
  EXPECT_EQ(b[2], 0x00);

  reset();  // slot 10: the 8-bit source field at bit 8 of a, twice, from bit 0 of b
  LurmBasics::FillLongFields(r, b, 0, a, 8, 8, 2);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 0);

  reset();  // slot 11: fills big-endian words
  LurmBasics::FillWords(r, b, 2, 0xA1B2C3D4);
  const uint8_t words[12] = {0xA1, 0xB2, 0xC3, 0xD4, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(b, words, 12));

  reset();  // slot 12: a two-word item, three times
  LurmBasics::FillLongWords(r, b, a, 2, 3);
  for (int t = 0; t < 3; t++) std::memcpy(e + 8 * t, a, 8);
  std::memset(e + 24, 0, 8);
  EXPECT_EQ(0, std::memcmp(b, e, 32));
}
