// RasterOpPackage installed, committed and started like a loaded package, then used only
// through the interface records a client imports by name.
#include <gtest/gtest.h>

#include "rasterop/tests/raster_test_util.h"
#include "runtime/tests/units_test_util.h"

using namespace rtest;
namespace R = tavro::raster;

extern "C" {
Word KR_install_RasterOpPackage(Word);
Word KR_run_RasterOpPackage(Word);
Word KR_unload_RasterOpPackage(Word);
Word KR_install_TavroCore(Word);
}

namespace {

struct Records {
  InterfaceRecord* rasterOp;
  InterfaceRecord* unsafeTile;
  InterfaceRecord* maskWithColor;
  InterfaceRecord* blockRotate;
};

Records Import() {
  Records r;
  r.rasterOp = KR_ImportInterface("RasterOp", RasterOp::TypeIndex(), RasterOp::kSlots);
  r.unsafeTile = KR_ImportInterface("UnsafeTile", UnsafeTile::TypeIndex(), UnsafeTile::kSlots);
  r.maskWithColor =
      KR_ImportInterface("MaskWithColor", MaskWithColor::TypeIndex(), MaskWithColor::kSlots);
  r.blockRotate = KR_ImportInterface("BlockRotate", BlockRotate::TypeIndex(), BlockRotate::kSlots);
  KR_CommitInstallation();
  return r;
}

// Every slot called through the records gives what the plain procedures give.
void ExerciseRecords(const Records& r) {
  std::mt19937_64 g(99);
  // Slot 5 is exported by nobody.
  EXPECT_FALSE(KR_IsBound(tavro::SlotProc(r.rasterOp, 5)));
  // Forward and tile tables, all eight functions.
  for (unsigned f = 0; f < 8; f++) {
    ASSERT_NE(RasterOp::ForwardTable(r.rasterOp)[f], 0u) << f;
    ASSERT_NE(RasterOp::TileTable(r.rasterOp)[f], 0u) << f;
    auto a = RandomArena(g, 1024), b = a;
    BitLocation d1 = Loc(a.data() + 512, 7), s1 = Loc(a.data() + 4, 19);
    BitLocation d2 = Loc(b.data() + 512, 7), s2 = Loc(b.data() + 4, 19);
    RasterOp::Forward(r.rasterOp, f, &d1, &s1, 101, 96, 5, 77);
    R::Forward(f, &d2, &s2, 101, 96, 5, 77);
    EXPECT_EQ(a, b) << "forward " << f;
    uint8_t pat[12] = {1, 2, 3, 4, 0xF0, 0x0F, 0xAA, 0x55, 9, 8, 7, 6};
    d1 = Loc(a.data() + 100, 3);
    d2 = Loc(b.data() + 100, 3);
    RasterOp::Tile(r.rasterOp, f, &d1, pat, 70, 2, 3, 6, 50);
    R::Tile(f, &d2, pat, 70, 2, 3, 6, 50);
    EXPECT_EQ(a, b) << "tile " << f;
  }
  // Pack and Unpack.
  uint32_t samples[20], back[20];
  for (auto& s : samples) s = uint32_t(g());
  uint8_t stream[64] = {};
  BitLocation loc = Loc(stream, 5);
  RasterOp::Pack(r.rasterOp, &loc, samples, 11, 20);
  RasterOp::Unpack(r.rasterOp, back, &loc, 11, 20);
  for (int i = 0; i < 20; i++) EXPECT_EQ(back[i], samples[i] & 0x7FF);
  // FillWords, OrBlt, AndCBlt.
  uint8_t words[40];
  RasterOp::FillWords(r.rasterOp, words, 10, 0x11223344u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(GetWord(words + 4 * i), 0x11223344u);
  uint8_t glyph[8] = {0xFF, 0xF0, 0, 0, 0xF0, 0, 0, 0};  // 12 bits a line
  std::memset(words, 0, sizeof words);
  RasterOp::OrBlt(r.rasterOp, glyph, words, 4, 12, 8, 2);
  EXPECT_EQ(GetWord(words), 0x0FFF0000u);
  EXPECT_EQ(GetWord(words + 4), 0u);
  EXPECT_EQ(GetWord(words + 8), 0x0F000000u);
  RasterOp::AndCBlt(r.rasterOp, glyph, words, 4, 12, 8, 2);
  for (int i = 0; i < 6; i++) EXPECT_EQ(GetWord(words + 4 * i), 0u);
  // UnsafeTile: every slot against the bit-by-bit procedure.
  uint8_t tile[64];
  FillRandom(g, tile, sizeof tile);
  for (Word slot : {UnsafeTile::kOp, UnsafeTile::kFast1, UnsafeTile::kFast2, UnsafeTile::kFast3}) {
    auto a = RandomArena(g, 512), b = a;
    R::TileRequest q{};
    q.dstWord = reinterpret_cast<Word>(a.data());
    q.dstBit = 9;
    q.dstBitsPerLine = 150;
    q.width = 140;
    q.height = 6;
    q.tileWord = reinterpret_cast<Word>(tile);
    q.tileBitsPerLine = 64;
    q.tileWidth = slot == UnsafeTile::kFast3 ? 45 : 16;
    q.tileHeight = 3;
    q.phase = 5;
    q.startLine = 1;
    q.shiftPerRepeat = 3;
    q.xorMask = 0x0000FFFFu;
    q.function = 3;
    tavro::CallSlot(r.unsafeTile, slot, &q);
    q.dstWord = reinterpret_cast<Word>(b.data());
    UnsafeTile::DumbOp(r.unsafeTile, &q);
    EXPECT_EQ(a, b) << "UnsafeTile slot " << slot;
  }
  // MaskWithColor and BlockRotate.
  EXPECT_EQ(MaskWithColor::MakeColorWord(r.maskWithColor, 5, 2), 0x55555555u);
  uint8_t mask[8] = {0x70, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(MaskWithColor::MaskToRun(r.maskWithColor, nullptr, mask, 0, 1, 1, 6), 2u);
  EXPECT_EQ(MaskWithColor::MaskToLongRun(r.maskWithColor, nullptr, mask, 0, 1, 1, 6), 1u);
  uint8_t px[8] = {};
  MaskWithColor::StoreWithColorMask(r.maskWithColor, mask, 0, 1, px, 0, 2, 1, 6, 3, 0x99999999u);
  EXPECT_EQ(GetWord(px), 0x00999999u);
  EXPECT_EQ(GetWord(px + 4), 0u);
  uint32_t runsBuf[2] = {1, 0};
  reinterpret_cast<uint8_t*>(runsBuf)[4] = 2 * 4 + 2 + 1;  // 3 painted, end of line
  MaskWithColor::StoreWithColorRuns(r.maskWithColor, reinterpret_cast<const MaskWithColor::RunSequence*>(runsBuf), px, 4, 2, 3, 0x77777777u);
  EXPECT_EQ(GetWord(px + 4), 0x77777700u);
  uint32_t longBuf[2] = {1, (1u << 16) | 0x8000u | 2u};
  std::memset(px, 0, sizeof px);
  MaskWithColor::StoreWithLongColorRuns(r.maskWithColor, reinterpret_cast<const MaskWithColor::LongRunSequence*>(longBuf), px, 0, 2, 3, 0x12121212u);
  EXPECT_EQ(GetWord(px), 0x00121200u);
  uint8_t src[128] = {}, dst[128];
  src[0] = 0x80;
  EXPECT_NE(BlockRotate::RotateRight(r.blockRotate, src, 4, dst, 4), 0u);
  EXPECT_EQ(GetWord(dst), 1u);
  EXPECT_NE(BlockRotate::RotateLeft(r.blockRotate, src, 4, dst, 4), 0u);
  EXPECT_EQ(GetWord(dst + 124), 0x80000000u);
  std::memset(src, 0x80, sizeof src);
  BlockRotate::Rotate8x32(r.blockRotate, src, 2, 4, dst, 4);
  EXPECT_EQ(GetWord(dst), 0xFFFFFFFFu);
}

// The errors the package raises, caught by identity.
void ExerciseErrors(const Records& r) {
  uint8_t mask[8] = {0x70, 0, 0, 0, 0, 0, 0, 0};
  uint32_t buf[4] = {3, 0xFFFFFFFFu, 0, 0};
  const SignalId mismatch = MaskWithColor::RunCountMismatch(r.maskWithColor);
  auto c = unittest::Catching(mismatch, [&] {
    MaskWithColor::MaskToRun(r.maskWithColor, reinterpret_cast<MaskWithColor::RunSequence*>(buf), mask, 0, 1, 1, 6);
  });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(buf)[4], 0) << "runs stored before the error";
  buf[0] = 0;
  c = unittest::Catching(mismatch, [&] {
    MaskWithColor::MaskToLongRun(r.maskWithColor, reinterpret_cast<MaskWithColor::LongRunSequence*>(buf), mask, 0, 1, 1, 6);
  });
  EXPECT_TRUE(c.raised);
  std::vector<uint8_t> big(70000 / 8 + 8, 0);
  c = unittest::Catching(unittest::BoundsFault(), [&] {
    MaskWithColor::MaskToLongRun(r.maskWithColor, nullptr, big.data(), 0, 3000, 1, 70000);
  });
  EXPECT_TRUE(c.raised);
  // A tile width of 0 is refused by every filling procedure, before anything is written.
  uint8_t tile[8] = {}, d[64];
  std::memset(d, 0x3C, sizeof d);
  R::TileRequest q{};
  q.dstWord = reinterpret_cast<Word>(d);
  q.width = 40;
  q.height = 2;
  q.dstBitsPerLine = 64;
  q.tileWord = reinterpret_cast<Word>(tile);
  q.tileHeight = 1;
  for (Word slot : {UnsafeTile::kOp, UnsafeTile::kFast1, UnsafeTile::kFast2, UnsafeTile::kFast3, UnsafeTile::kDumbOp}) {
    c = unittest::Catching(R::TileArgumentErrorId(), [&] { tavro::CallSlot(r.unsafeTile, slot, &q); });
    EXPECT_TRUE(c.raised) << slot;
  }
  for (uint8_t b : d) EXPECT_EQ(b, 0x3C);
}

TEST(RasterOpPackage, InstallsStartsAndIsCalledThroughRecords) {
  KR_install_RasterOpPackage(0);
  KR_CommitInstallation();
  KR_run_RasterOpPackage(0);
  KR_run_RasterOpPackage(0);  // a second run starts nothing
  const Records r = Import();
  ExerciseRecords(r);
  ExerciseErrors(r);
  auto c = unittest::Catching(KR_UnnamedError, [] { KR_unload_RasterOpPackage(0); });
  EXPECT_TRUE(c.raised) << "unloading is refused";
}

TEST(RasterOpPackage, StartsWithTheCore) {
  KR_install_TavroCore(0);
  const Records r = Import();
  ExerciseRecords(r);
  ExerciseErrors(r);
}

}  // namespace
