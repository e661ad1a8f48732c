// Bit and byte moves checked against a bit-by-bit model of the most-significant-bit-first
// stream, on random cases (offsets 0..95, counts 0..300, random backgrounds, overlapping
// and disjoint operands, misaligned bases reported to the hook).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rasterop/tests/raster_test_util.h"
#include "runtime/tests/units_test_util.h"
#include "tests/vector_paths.h"

using unittest::Rng;

namespace {

constexpr size_t kBuf = 128;  // bytes per test buffer: 8 base shifts + 96 + 300 bits fit

int GetBit(const uint8_t* base, size_t n) { return (base[n >> 3] >> (7 - (n & 7))) & 1; }
void SetBit(uint8_t* base, size_t n, int v) {
  uint8_t m = uint8_t(0x80 >> (n & 7));
  base[n >> 3] = v ? uint8_t(base[n >> 3] | m) : uint8_t(base[n >> 3] & ~m);
}

struct alignas(16) Buffer {
  uint8_t b[kBuf];
};

void Randomize(Rng& r, Buffer& x) {
  for (auto& c : x.b) c = r.Byte();
}

int hookCalls = 0;
void CountingHook() { hookCalls++; }
const ProcDescriptor* const kHook = &tavro::ProcOf<CountingHook>;

using MoveFn = void (*)(void*, Word, const void*, Word, Word);

// Every bit move of the family must give the source as it was, whatever the overlap.
void CheckMoves(MoveFn fn, const char* name) {
  Rng r;
  SCOPED_TRACE(testing::Message() << name << " seed " << r.seed);
  Basics_RegisterLogMisalign(kHook);
  for (int iter = 0; iter < 20000; iter++) {
    Buffer a, b;
    Randomize(r, a);
    Randomize(r, b);
    bool same = r.Below(2) == 0;
    size_t dShift = r.Below(8), sShift = r.Below(8);
    Word dBit = r.Below(96), sBit = r.Below(96), count = r.Below(301);
    uint8_t* dst = a.b + dShift;
    const uint8_t* src = (same ? a.b : b.b) + sShift;
    Buffer ea = a;
    std::vector<int> bits(count);
    for (Word i = 0; i < count; i++) bits[i] = GetBit(src, sBit + i);
    for (Word i = 0; i < count; i++) SetBit(ea.b + dShift, dBit + i, bits[i]);
    int before = hookCalls;
    fn(dst, dBit, src, sBit, count);
    bool misaligned = ((reinterpret_cast<Word>(dst) | reinterpret_cast<Word>(src)) & 3) != 0;
    ASSERT_EQ(hookCalls - before, misaligned ? 1 : 0);
    ASSERT_EQ(0, std::memcmp(a.b, ea.b, kBuf))
        << "iter " << iter << " same " << same << " dShift " << dShift << " sShift " << sShift
        << " dBit " << dBit << " sBit " << sBit << " count " << count;
  }
  Basics_RegisterLogMisalign(nullptr);
}

}  // namespace

// The moves run their shifted whole bytes through the vector blocks: every test of them runs
// on each vector path (the baseline, AVX2 and AVX-512 where the host has them).
class BitsOnEachPath : public unittest::OnEachVectorPath {};

TEST_P(BitsOnEachPath, CopyBitsMatchesModel) { CheckMoves(&Basics_CopyBits, "CopyBits"); }
TEST_P(BitsOnEachPath, CopyBitsDecreasingMatchesModel) {
  CheckMoves(&Basics_CopyBitsDecreasing, "CopyBitsDecreasing");
}
TEST_P(BitsOnEachPath, MoveBitsMatchesModel) { CheckMoves(&Basics_MoveBits, "MoveBits"); }

TEST_P(BitsOnEachPath, LongShiftedMovesMatchModel) {
  // Longer strings exercise the 64-bit middle loops in both directions.
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  std::vector<uint8_t> buf(4096), expect;
  for (int iter = 0; iter < 300; iter++) {
    for (auto& c : buf) c = r.Byte();
    Word dBit = r.Below(8 * 1500), sBit = r.Below(8 * 1500), count = r.Below(8 * 2500);
    expect = buf;
    std::vector<int> bits(count);
    for (Word i = 0; i < count; i++) bits[i] = GetBit(buf.data(), sBit + i);
    for (Word i = 0; i < count; i++) SetBit(expect.data(), dBit + i, bits[i]);
    Basics_MoveBits(buf.data(), dBit, buf.data(), sBit, count);
    ASSERT_EQ(buf, expect) << "dBit " << dBit << " sBit " << sBit << " count " << count;
  }
}

TEST(BasicsBits, CompareBitsMatchesModel) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  for (int iter = 0; iter < 20000; iter++) {
    Buffer a, b;
    Randomize(r, a);
    size_t aShift = r.Below(8), bShift = r.Below(8);
    Word aBit = r.Below(96), bBit = r.Below(96), count = r.Below(301);
    const uint8_t* pa = a.b + aShift;
    uint8_t* pb = b.b + bShift;
    Randomize(r, b);
    // Mostly equal strings with at most one flipped bit, so the answer is not decided
    // by the first bits.
    for (Word i = 0; i < count; i++) SetBit(pb, bBit + i, GetBit(pa, aBit + i));
    if (count > 0 && r.Below(4) != 0) {
      Word k = r.Below(uint32_t(count));
      SetBit(pb, bBit + k, !GetBit(pb, bBit + k));
    }
    Word expect = 1;
    for (Word i = 0; i < count; i++) {
      int x = GetBit(pa, aBit + i), y = GetBit(pb, bBit + i);
      if (x != y) {
        expect = x < y ? 0 : 2;
        break;
      }
    }
    ASSERT_EQ(Basics_CompareBits(pa, aBit, pb, bBit, count), expect)
        << "aBit " << aBit << " bBit " << bBit << " count " << count;
  }
}

TEST(BasicsBits, FillBitsMatchesModel) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  for (int iter = 0; iter < 20000; iter++) {
    Buffer a;
    Randomize(r, a);
    size_t shift = r.Below(8);
    Word bit = r.Below(96), count = r.Below(301);
    uint32_t pattern = uint32_t(r.gen());
    Buffer e = a;
    // The pattern is aligned to the words of memory: a bit takes the pattern bit at its
    // position within its 32-bit word.
    for (Word i = 0; i < count; i++) {
      size_t pos = shift * 8 + bit + i;  // a.b is 16-aligned
      SetBit(e.b, pos, (pattern >> (31 - pos % 32)) & 1);
    }
    Basics_FillBits(a.b + shift, bit, count, pattern);
    ASSERT_EQ(0, std::memcmp(a.b, e.b, kBuf))
        << "shift " << shift << " bit " << bit << " count " << count;
  }
}

TEST(BasicsBytes, CopyMoveAndFillMatchModel) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  for (int iter = 0; iter < 20000; iter++) {
    Buffer a, b;
    Randomize(r, a);
    Randomize(r, b);
    bool same = r.Below(2) == 0;
    uint8_t* dBase = a.b + 4 * r.Below(2);
    const uint8_t* sBase = (same ? a.b : b.b) + 4 * r.Below(2);
    Word dOff = r.Below(40), sOff = r.Below(40), count = r.Below(60);
    Buffer e = a;
    std::memmove(e.b + (dBase - a.b) + dOff, sBase + sOff, count);
    if (r.Below(2))
      Basics_MoveBytes(dBase, dOff, sBase, sOff, count);
    else
      Basics_CopyBytes(dBase, dOff, sBase, sOff, count);
    ASSERT_EQ(0, std::memcmp(a.b, e.b, kBuf)) << "iter " << iter;

    Word fOff = r.Below(40), fCount = r.Below(60), byte = r.Below(256);
    e = a;
    std::memset(e.b + fOff, int(byte), fCount);
    Basics_FillBytes(a.b, fOff, fCount, byte);
    ASSERT_EQ(0, std::memcmp(a.b, e.b, kBuf)) << "fill iter " << iter;
  }
}

TEST(BasicsBits, EdgeCases) {
  // BITSHIFT table.
  struct {
    Word value;
    intptr_t count;
    Word expect;
  } shifts[] = {{1, 31, 0x80000000u}, {0x80000000u, -31, 1},      {0xDEADBEEF, 32, 0},
                {0xDEADBEEF, -32, 0}, {0xDEADBEEF, 0, 0xDEADBEEF}, {0xF0000001u, 4, 0x10},
                {0xF0000001u, -4, 0x0F000000u}, {5, 1000, 0}, {5, -1000, 0}};
  for (auto& s : shifts)
    EXPECT_EQ(Basics_BITSHIFT(s.value, Word(s.count)), s.expect)
        << s.value << " by " << s.count;

  // CompareBits: count 0 is equal; 0x80000000 against 0x7FFFFFFF is greater.
  alignas(4) uint8_t hi[4] = {0x80, 0, 0, 0}, lo[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Basics_CompareBits(hi, 0, lo, 0, 0), 1u);
  EXPECT_EQ(Basics_CompareBits(hi, 0, lo, 0, 32), 2u);
  EXPECT_EQ(Basics_CompareBits(lo, 0, hi, 0, 32), 0u);

  // MoveBytes of bytes 0..9 to offset 1 of the same block shifts them, no smear.
  alignas(4) uint8_t blk[12];
  for (int i = 0; i < 12; i++) blk[i] = uint8_t(i + 1);
  Basics_MoveBytes(blk, 1, blk, 0, 10);
  const uint8_t shifted[12] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
  EXPECT_EQ(0, std::memcmp(blk, shifted, 12));

  // FillBytes with 0x41 over 6 bytes from offset 1.
  alignas(4) uint8_t f[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  Basics_FillBytes(f, 1, 6, 0x41);
  const uint8_t filled[8] = {0, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0};
  EXPECT_EQ(0, std::memcmp(f, filled, 8));

  // ByteBlt: a from block whose stop is below its start moves nothing.
  alignas(4) uint8_t x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {};
  ByteBlock to{y, 0, 8}, from{x, 5, 2};
  EXPECT_EQ(Basics_ByteBlt(&to, &from), 0u);
  EXPECT_EQ(y[0], 0);
  ByteBlock from2{x, 2, 5};  // 3 bytes
  EXPECT_EQ(Basics_ByteBlt(&to, &from2), 3u);
  EXPECT_EQ(y[0], 3);
  EXPECT_EQ(y[2], 5);
  EXPECT_EQ(y[3], 0);
}

TEST(BasicsBytes, RangeFaultsBeforeWriting) {
  using unittest::BoundsFault;
  using unittest::Catching;
  std::vector<uint8_t> big(0x1000000 + 8, 0xAA), src(0x1000000 + 8, 0x55);
  // 0xFFFFFF bytes copy; 0x1000000 is a bounds fault and nothing is written.
  EXPECT_FALSE(Catching(BoundsFault(), [&] {
                 Basics_CopyBytes(big.data(), 0, src.data(), 0, 0xFFFFFF);
               }).raised);
  EXPECT_EQ(big[0xFFFFFE], 0x55);
  EXPECT_EQ(big[0xFFFFFF], 0xAA);
  std::fill(big.begin(), big.end(), 0xAA);
  struct {
    Word dOff, sOff, count;
  } bad[] = {{0, 0, 0x1000000},       {0xFFFFFFFFu, 0, 1}, {0, 0xFFFFFFFFu, 1},
             {0xFFFFFFF0u, 0, 0x10},  {0, 0, ~Word(0)},    {Word(1) << 40, 0, 1}};
  for (auto& c : bad) {
    EXPECT_TRUE(Catching(BoundsFault(), [&] {
                  Basics_CopyBytes(big.data(), c.dOff, src.data(), c.sOff, c.count);
                }).raised)
        << c.dOff << " " << c.sOff << " " << c.count;
    EXPECT_TRUE(Catching(BoundsFault(), [&] {
                  Basics_MoveBytes(big.data(), c.dOff, src.data(), c.sOff, c.count);
                }).raised);
  }
  EXPECT_TRUE(Catching(BoundsFault(), [&] {
                Basics_FillBytes(big.data(), 0, Word(1) << 29, 0);
              }).raised);
  EXPECT_TRUE(Catching(BoundsFault(), [&] {
                Basics_FillBytes(big.data(), Word(1) << 29, 1, 0);
              }).raised);
  EXPECT_EQ(std::count(big.begin(), big.end(), 0xAA), ptrdiff_t(big.size()));
}

TEST(BasicsBits, HookRegistration) {
  alignas(8) uint8_t buf[16] = {};
  hookCalls = 0;
  EXPECT_EQ(Basics_RegisterLogMisalign(kHook), kHook);
  Basics_CopyBits(buf, 0, buf + 8, 0, 8);  // aligned: no call
  EXPECT_EQ(hookCalls, 0);
  Basics_FillBits(buf + 1, 0, 8, 0);
  Basics_CompareBits(buf, 0, buf + 2, 0, 8);
  EXPECT_EQ(hookCalls, 2);
  // Misaligned base with a bit offset: corrected, the bits land at the same stream place.
  Basics_FillBits(buf + 3, 5, 3, 0xFFFFFFFF);
  EXPECT_EQ(buf[3], 0x07);
  EXPECT_EQ(Basics_RegisterLogMisalign(nullptr), nullptr);
  Basics_FillBits(buf + 1, 0, 8, 0);
  EXPECT_EQ(hookCalls, 3);
}

// ---- long moves and the edges of memory -----------------------------------------------------

// Long moves on each path must give the model's result, whatever the overlap, and touch
// nothing outside the operands' bytes.
namespace {

// Moves count bits with `fn` and checks the buffer `dstBuf` of n bytes against the model.
void CheckAgainstModel(MoveFn fn, uint8_t* dstBuf, size_t n, uint8_t* dst, Word dBit,
                       const uint8_t* src, Word sBit, Word count) {
  std::vector<uint8_t> expect(dstBuf, dstBuf + n);
  std::vector<int> bits(count);
  for (Word i = 0; i < count; i++) bits[i] = GetBit(src, sBit + i);
  for (Word i = 0; i < count; i++) SetBit(expect.data() + (dst - dstBuf), dBit + i, bits[i]);
  fn(dst, dBit, src, sBit, count);
  ASSERT_EQ(std::vector<uint8_t>(dstBuf, dstBuf + n), expect)
      << "dBit " << dBit << " sBit " << sBit << " count " << count;
}

TEST_P(BitsOnEachPath, LongMovesMatchModelWhateverTheOverlap) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  std::vector<uint8_t> a(2048), b(2048);
  for (int iter = 0; iter < 1500; iter++) {
    for (auto& c : a) c = r.Byte();
    for (auto& c : b) c = r.Byte();
    const bool same = r.Below(2) == 0;
    const Word count = r.Below(8 * 600);
    const Word sBit = r.Below(8 * 700);
    Word dBit = r.Below(8 * 700);
    // Half the overlapping moves keep the two strings within a few bytes of each other,
    // on either side (less than a byte apart included).
    if (same && r.Below(2) == 0) dBit = sBit + 80 - std::min<Word>(sBit + 80, r.Below(161));
    uint8_t* dst = a.data() + r.Below(8);
    const uint8_t* src = (same ? a.data() : b.data()) + r.Below(8);
    CheckAgainstModel(r.Below(2) ? &Basics_MoveBits : &Basics_CopyBits, a.data(), a.size(), dst,
                      dBit, src, sBit, count);
    if (HasFatalFailure()) return;
  }
}

// Strings that start at the first readable byte or end at the last one are moved without
// touching a byte beyond them (either way round, and overlapping, destination after source).
TEST_P(BitsOnEachPath, StringsAtTheEdgesOfReadableMemory) {
  Rng r;
  SCOPED_TRACE(testing::Message() << "seed " << r.seed);
  rtest::Fenced sf(4096), df(4096);
  for (Word bytes : {Word(15), Word(16), Word(31), Word(32), Word(33), Word(64), Word(200)})
    for (Word extra = 0; extra < 8; extra++)
      for (Word sb = 0; sb < 8; sb++)
        for (Word db = 0; db < 8; db++) {
          const Word count = 8 * bytes + extra;
          const Word sSpan = (sb + count + 7) / 8, dSpan = (db + count + 7) / 8;
          for (auto* p = sf.Begin(); p < sf.End(); p++) *p = r.Byte();
          for (auto* p = df.Begin(); p < df.End(); p++) *p = r.Byte();
          const size_t dn = size_t(df.End() - df.Begin());
          // Source at the start, destination at the end, and the other way round.
          CheckAgainstModel(&Basics_CopyBits, df.Begin(), dn, df.End() - dSpan, db, sf.Begin(),
                            sb, count);
          CheckAgainstModel(&Basics_CopyBits, df.Begin(), dn, df.Begin(), db, sf.End() - sSpan,
                            sb, count);
          // In one area, the destination a few bits after its source: the source starting
          // at the first byte, and the destination ending at the last.
          const Word gap = 1 + r.Below(40);
          CheckAgainstModel(&Basics_MoveBits, df.Begin(), dn, df.Begin(), sb + gap, df.Begin(),
                            sb, count);
          const Word start = 8 * (dn - (db + gap + count + 7) / 8);
          CheckAgainstModel(&Basics_MoveBits, df.Begin(), dn, df.Begin(), start + db + gap,
                            df.Begin(), start + db, count);
          if (HasFatalFailure()) return;
        }
}

TAVRO_ON_EACH_VECTOR_PATH(BitsOnEachPath);

}  // namespace
