// RasterOpPackage installed, committed and started like a loaded package, then used only
// through the interface records a client imports by name.
#include <gtest/gtest.h>

#include <string>

#include "rasterop/tests/raster_test_util.h"
#include "runtime/tests/units_test_util.h"

using namespace rtest;
namespace R = tavro::raster;

extern "C" {
// These are the entry points of the package and the core; each takes a Word and returns one.
Word KR_install_RasterOpPackage(Word);
Word KR_run_RasterOpPackage(Word);
Word KR_unload_RasterOpPackage(Word);
Word KR_install_TavroCore(Word);
}

namespace {

using TileSlot = std::remove_cv_t<decltype(UnsafeTile::Op)>;

// These are the four interface records a client imports by name; the package's procedures are
// reached through their slots.
struct Records {
  InterfaceRecord* rasterOp;
  InterfaceRecord* unsafeTile;
  InterfaceRecord* maskWithColor;
  InterfaceRecord* blockRotate;
};

// Each record is imported by its interface name, and the installation is committed before the
// records are used.
Records Import() {
  Records r;
  r.rasterOp = tavro::Import(RasterOp::kInterface);
  r.unsafeTile = tavro::Import(UnsafeTile::kInterface);
  r.maskWithColor =
      tavro::Import(MaskWithColor::kInterface);
  r.blockRotate = tavro::Import(BlockRotate::kInterface);
  KR_CommitInstallation();
  return r;
}

// Every slot called through the records gives what the plain procedures give.
void ExerciseRecords(const Records& r) {
  // A fixed seed keeps the random arenas the same on every run.
  std::mt19937_64 g(99);
  // Slot 5 is exported by nobody.
  EXPECT_FALSE(KR_IsBound(tavro::SlotProc(r.rasterOp, 5)));
  // Forward and tile tables, all eight functions.
  for (unsigned f = 0; f < 8; f++) {
    // Once the package has started, every entry of both tables is nonzero.
    ASSERT_NE(RasterOp::ForwardTable(r.rasterOp)[f], 0u) << f;
    ASSERT_NE(RasterOp::TileTable(r.rasterOp)[f], 0u) << f;
    auto a = RandomArena(g, 1024), b = a;
    // Two identical arenas receive the same call, one through the record and one through the plain
    // procedure. The whole arenas must then match.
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
  // Pack leaves loc where it started, so Unpack reads the same 11-bit samples. Only their low 11
  // bits come back, hence the mask 0x7FF.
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
  // AndCBlt clears exactly the bits OrBlt just set, which returns the destination to all zero.
  RasterOp::AndCBlt(r.rasterOp, glyph, words, 4, 12, 8, 2);
  for (int i = 0; i < 6; i++) EXPECT_EQ(GetWord(words + 4 * i), 0u);
  // UnsafeTile: every slot against the bit-by-bit procedure.
  uint8_t tile[64];
  FillRandom(g, tile, sizeof tile);
  // Each slot fills arena a, and DumbOp then fills arena b with the same request; the two must
  // agree.
  for (TileSlot slot : {UnsafeTile::Op, UnsafeTile::Fast1, UnsafeTile::Fast2, UnsafeTile::Fast3}) {
    auto a = RandomArena(g, 512), b = a;
    R::TileRequest q{};
    q.dstWord = reinterpret_cast<Word>(a.data());
    q.dstBit = 9;
    q.dstBitsPerLine = 150;
    q.width = 140;
    q.height = 6;
    q.tileWord = reinterpret_cast<Word>(tile);
    q.tileBitsPerLine = 64;
    // Fast3 is given a tile width of 45, and the other slots a width of 16.
    q.tileWidth = slot.index == UnsafeTile::Fast3.index ? 45 : 16;
    q.tileHeight = 3;
    q.phase = 5;
    q.startLine = 1;
    q.shiftPerRepeat = 3;
    q.xorMask = 0x0000FFFFu;
    q.function = 3;
    slot(r.unsafeTile, &q);
    q.dstWord = reinterpret_cast<Word>(b.data());
    UnsafeTile::DumbOp(r.unsafeTile, &q);
    EXPECT_EQ(a, b) << "UnsafeTile slot " << slot.index;
  }
  // MaskWithColor and BlockRotate.
  EXPECT_EQ(MaskWithColor::MakeColorWord(r.maskWithColor, 5, 2), 0x55555555u);
  uint8_t mask[8] = {0x70, 0, 0, 0, 0, 0, 0, 0};
  // This is the mask from the worked example in the mask tests: 2 short runs and 1 long run.
  EXPECT_EQ(MaskWithColor::MaskToRun(r.maskWithColor, nullptr, mask, 0, 1, 1, 6), 2u);
  EXPECT_EQ(MaskWithColor::MaskToLongRun(r.maskWithColor, nullptr, mask, 0, 1, 1, 6), 1u);
  uint8_t px[8] = {};
  // With 8-bit pixels, pixels 1 to 3 are bytes 1 to 3 of the first word.
  MaskWithColor::StoreWithColorMask(r.maskWithColor, mask, 0, 1, px, 0, 2, 1, 6, 3, 0x99999999u);
  EXPECT_EQ(GetWord(px), 0x00999999u);
  EXPECT_EQ(GetWord(px + 4), 0u);
  // The count is 1, and the single run byte follows in the next word.
  uint32_t runsBuf[2] = {1, 0};
  reinterpret_cast<uint8_t*>(runsBuf)[4] = 2 * 4 + 2 + 1;  // 3 painted, end of line
  MaskWithColor::StoreWithColorRuns(r.maskWithColor, reinterpret_cast<const MaskWithColor::RunSequence*>(runsBuf), px, 4, 2, 3, 0x77777777u);
  // With start pixel 4, the three painted pixels are bytes 4 to 6.
  EXPECT_EQ(GetWord(px + 4), 0x77777700u);
  // This long run starts at pixel 1, carries the end-of-line mark and is 2 long, so it paints
  // bytes 1 and 2.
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
  // The count claims 3 runs, but this mask yields 2. The first run byte starts as 0xFF.
  uint32_t buf[4] = {3, 0xFFFFFFFFu, 0, 0};
  const SignalId mismatch = MaskWithColor::RunCountMismatch(r.maskWithColor);
  auto c = unittest::Catching(mismatch, [&] {
    MaskWithColor::MaskToRun(r.maskWithColor, reinterpret_cast<MaskWithColor::RunSequence*>(buf), mask, 0, 1, 1, 6);
  });
  EXPECT_TRUE(c.raised);
  // The first run byte becomes 0 (one unpainted pixel), which shows the run was stored before the
  // mismatch was raised.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(buf)[4], 0) << "runs stored before the error";
  // A count of 0 is too small for the one long run this mask gives.
  buf[0] = 0;
  c = unittest::Catching(mismatch, [&] {
    MaskWithColor::MaskToLongRun(r.maskWithColor, reinterpret_cast<MaskWithColor::LongRunSequence*>(buf), mask, 0, 1, 1, 6);
  });
  EXPECT_TRUE(c.raised);
  std::vector<uint8_t> big(70000 / 8 + 8, 0);
  // Through the record, a line too long for the long encoding raises a bounds fault, where the
  // plain procedure reports kLineTooLong.
  c = unittest::Catching(unittest::BoundsFault(), [&] {
    MaskWithColor::MaskToLongRun(r.maskWithColor, nullptr, big.data(), 0, 3000, 1, 70000);
  });
  EXPECT_TRUE(c.raised);
  // A tile width of 0 is refused by every filling procedure, before anything is written.
  uint8_t tile[8] = {}, d[64];
  std::memset(d, 0x3C, sizeof d);
  // Value-initialising the request leaves tileWidth at 0.
  R::TileRequest q{};
  q.dstWord = reinterpret_cast<Word>(d);
  q.width = 40;
  q.height = 2;
  q.dstBitsPerLine = 64;
  q.tileWord = reinterpret_cast<Word>(tile);
  q.tileHeight = 1;
  for (TileSlot slot : {UnsafeTile::Op, UnsafeTile::Fast1, UnsafeTile::Fast2, UnsafeTile::Fast3,
                        UnsafeTile::DumbOp}) {
    c = unittest::Catching(R::TileArgumentErrorId(), [&] { slot(r.unsafeTile, &q); });
    EXPECT_TRUE(c.raised) << slot.index;
  }
  // No slot wrote anything before refusing the request.
  for (uint8_t b : d) EXPECT_EQ(b, 0x3C);
}

TEST(RasterOpPackage, InstallsStartsAndIsCalledThroughRecords) {
  KR_install_RasterOpPackage(0);
  KR_CommitInstallation();
  // The package is run twice; the second run must do nothing.
  KR_run_RasterOpPackage(0);
  KR_run_RasterOpPackage(0);  // a second run starts nothing
  const Records r = Import();
  ExerciseRecords(r);
  ExerciseErrors(r);
  // Unloading the package must raise KR_UnnamedError.
  auto c = unittest::Catching(KR_UnnamedError, [] { KR_unload_RasterOpPackage(0); });
  EXPECT_TRUE(c.raised) << "unloading is refused";
}

// A tile request through one UnsafeTile slot: an 8-bit tile repeated over two lines.
void CheckTileSlot(const Records& r, TileSlot slot) {
  // The 8-bit tile 0xA5 is repeated over two 64-bit lines with width 32. Only the first word of
  // each line is filled, and the word after it stays zero.
  uint8_t tile[8] = {0xA5, 0x0F, 0, 0, 0, 0, 0, 0}, td[16] = {};
  R::TileRequest q{};
  q.dstWord = reinterpret_cast<Word>(td);
  q.dstBitsPerLine = 64;
  q.width = 32;
  q.height = 2;
  q.tileWord = reinterpret_cast<Word>(tile);
  q.tileBitsPerLine = 32;
  q.tileWidth = 8;
  q.tileHeight = 1;
  slot(r.unsafeTile, &q);
  EXPECT_EQ(GetWord(td), 0xA5A5A5A5u) << slot.index;
  EXPECT_EQ(GetWord(td + 4), 0u) << slot.index;
  EXPECT_EQ(GetWord(td + 8), 0xA5A5A5A5u) << slot.index;
}

// One call of each exported procedure, checked. Each result depends on the call's last
// argument, so a call that passes on fewer argument words than the procedure takes shows.
struct FirstCall {
  // The name labels the test instance and the trace; call makes one checked call through the
  // records.
  const char* name;
  void (*call)(const Records& r);
};

const FirstCall kFirstCalls[] = {
    {"RotateLeft", [](const Records& r) {
       uint8_t src[128] = {}, dst[256];
       src[0] = 0x80;  // S(0, 0)
       std::memset(dst, 0x5A, sizeof dst);
       EXPECT_NE(BlockRotate::RotateLeft(r.blockRotate, src, 4, dst, 8), 0u);
       EXPECT_EQ(GetWord(dst + 8 * 31), 0x80000000u);
       EXPECT_EQ(GetWord(dst + 8 * 31 + 4), 0x5A5A5A5Au);
     }},
    {"RotateRight", [](const Records& r) {
       uint8_t src[128] = {}, dst[256];
       src[0] = 0x80;
       std::memset(dst, 0x5A, sizeof dst);
       EXPECT_NE(BlockRotate::RotateRight(r.blockRotate, src, 4, dst, 8), 0u);
       EXPECT_EQ(GetWord(dst), 1u);
       EXPECT_EQ(GetWord(dst + 4), 0x5A5A5A5Au);
       EXPECT_EQ(GetWord(dst + 8), 0u);
     }},
    {"Rotate8x32", [](const Records& r) {
       uint8_t src[128], dst[256];
       std::memset(src, 0x80, sizeof src);
       std::memset(dst, 0x5A, sizeof dst);
       BlockRotate::Rotate8x32(r.blockRotate, src, 2, 4, dst, 8);
       EXPECT_EQ(GetWord(dst), 0xFFFFFFFFu);
       EXPECT_EQ(GetWord(dst + 4), 0x5A5A5A5Au);
       EXPECT_EQ(GetWord(dst + 8), 0u);
     }},
    {"MakeColorWord", [](const Records& r) {
       EXPECT_EQ(MaskWithColor::MakeColorWord(r.maskWithColor, 5, 2), 0x55555555u);
     }},
    {"StoreWithColorMask", [](const Records& r) {
       uint8_t mask[8] = {0x70, 0, 0, 0, 0, 0, 0, 0}, px[8] = {};
       MaskWithColor::StoreWithColorMask(r.maskWithColor, mask, 0, 1, px, 0, 2, 1, 6, 3, 0x99999999u);
       EXPECT_EQ(GetWord(px), 0x00999999u);
     }},
    {"StoreWithColorRuns", [](const Records& r) {
       uint32_t runs[2] = {1, 0};
       reinterpret_cast<uint8_t*>(runs)[4] = 2 * 4 + 2 + 1;  // 3 painted, end of line
       uint8_t px[8] = {};
       // With start pixel 1, the three painted pixels are bytes 1 to 3.
       MaskWithColor::StoreWithColorRuns(r.maskWithColor, reinterpret_cast<const MaskWithColor::RunSequence*>(runs), px, 1, 2, 3, 0x77777777u);
       EXPECT_EQ(GetWord(px), 0x00777777u);
     }},
    {"StoreWithLongColorRuns", [](const Records& r) {
       uint32_t runs[2] = {1, (1u << 16) | 0x8000u | 2u};
       uint8_t px[8] = {};
       MaskWithColor::StoreWithLongColorRuns(r.maskWithColor, reinterpret_cast<const MaskWithColor::LongRunSequence*>(runs), px, 0, 2, 3, 0x12121212u);
       EXPECT_EQ(GetWord(px), 0x00121200u);
     }},
    {"MaskToRun", [](const Records& r) {
       uint8_t mask[8] = {0x70, 0, 0, 0, 0, 0, 0, 0};
       EXPECT_EQ(MaskWithColor::MaskToRun(r.maskWithColor, nullptr, mask, 0, 1, 1, 6), 2u);
     }},
    {"MaskToLongRun", [](const Records& r) {
       // The second mask line, one word on, has pixel 0 set, so each line gives one long run.
       uint8_t mask[8] = {0x70, 0, 0, 0, 0x80, 0, 0, 0};
       EXPECT_EQ(MaskWithColor::MaskToLongRun(r.maskWithColor, nullptr, mask, 0, 1, 2, 6), 2u);
     }},
    {"Pack", [](const Records& r) {
       const uint32_t samples[5] = {1, 2, 3, 4, 5};
       uint8_t stream[16] = {};
       BitLocation loc = Loc(stream, 3);
       RasterOp::Pack(r.rasterOp, &loc, samples, 3, 5);
       EXPECT_EQ(GetWord(stream), 0x05394000u);  // 001 010 011 100 101 from bit 3
     }},
    {"Unpack", [](const Records& r) {
       uint8_t stream[16] = {0x05, 0x39, 0x40, 0};
       uint32_t back[6] = {};
       BitLocation loc = Loc(stream, 3);
       RasterOp::Unpack(r.rasterOp, back, &loc, 3, 5);
       for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(back[i], i + 1);
       // Only five values are stored, so back[5] stays 0.
       EXPECT_EQ(back[5], 0u);
     }},
    {"FillWords", [](const Records& r) {
       uint8_t words[16] = {};
       RasterOp::FillWords(r.rasterOp, words, 3, 0x11223344u);
       // With a count of 3, words 0 to 2 are written and word 3 stays zero.
       EXPECT_EQ(GetWord(words + 8), 0x11223344u);
       EXPECT_EQ(GetWord(words + 12), 0u);
     }},
    {"OrBlt", [](const Records& r) {
       uint8_t glyph[12] = {0xFF, 0xF0, 0, 0, 0xF0, 0, 0, 0, 0x80, 0, 0, 0};  // 12 bits a line
       uint8_t words[48] = {};
       RasterOp::OrBlt(r.rasterOp, glyph, words, 4, 12, 8, 3);
       EXPECT_EQ(GetWord(words), 0x0FFF0000u);
       EXPECT_EQ(GetWord(words + 16), 0x08000000u);
     }},
    {"AndCBlt", [](const Records& r) {
       uint8_t glyph[12] = {0xFF, 0xF0, 0, 0, 0xF0, 0, 0, 0, 0x80, 0, 0, 0};
       uint8_t words[48];
       std::memset(words, 0xFF, sizeof words);
       RasterOp::AndCBlt(r.rasterOp, glyph, words, 4, 12, 8, 3);
       EXPECT_EQ(GetWord(words), 0xF000FFFFu);
       EXPECT_EQ(GetWord(words + 16), 0xF7FFFFFFu);
     }},
    {"UnsafeTile.Op", [](const Records& r) { CheckTileSlot(r, UnsafeTile::Op); }},
    {"UnsafeTile.Fast1", [](const Records& r) { CheckTileSlot(r, UnsafeTile::Fast1); }},
    {"UnsafeTile.Fast2", [](const Records& r) { CheckTileSlot(r, UnsafeTile::Fast2); }},
    {"UnsafeTile.Fast3", [](const Records& r) { CheckTileSlot(r, UnsafeTile::Fast3); }},
    {"UnsafeTile.DumbOp", [](const Records& r) { CheckTileSlot(r, UnsafeTile::DumbOp); }},
};

// Installed and committed but not yet started: the tables hold zeros, and the first call
// of a procedure goes through its start trap, which starts the package and passes on
// the argument words the export declared. Starting unwraps every trap of the package,
// so each procedure gets a process of its own in which it is called first.
class RasterOpFirstCall : public testing::TestWithParam<size_t> {};

TEST_P(RasterOpFirstCall, ThroughItsStartTrapPassesEveryArgument) {
  KR_install_RasterOpPackage(0);
  // The package is installed and committed but not run, so nothing has started yet.
  KR_CommitInstallation();
  const Records r = Import();
  for (unsigned f = 0; f < 8; f++) {
    EXPECT_EQ(RasterOp::ForwardTable(r.rasterOp)[f], 0u) << f;
    EXPECT_EQ(RasterOp::TileTable(r.rasterOp)[f], 0u) << f;
  }
  // The chosen procedure is called first, through its start trap.
  kFirstCalls[GetParam()].call(r);
  // The package has started: the tables are filled and every procedure is bound.
  for (unsigned f = 0; f < 8; f++) {
    EXPECT_NE(RasterOp::ForwardTable(r.rasterOp)[f], 0u) << f;
    EXPECT_NE(RasterOp::TileTable(r.rasterOp)[f], 0u) << f;
  }
  // After the start, every procedure is called again through the records and must give the same
  // results.
  for (const FirstCall& c : kFirstCalls) {
    SCOPED_TRACE(c.name);
    c.call(r);
  }
}

INSTANTIATE_TEST_SUITE_P(EachProcedure, RasterOpFirstCall,
                         testing::Range(size_t(0), sizeof kFirstCalls / sizeof kFirstCalls[0]),
                         [](const testing::TestParamInfo<size_t>& i) {
                           // Each instance is named after its procedure, with '.' replaced by '_'
                           // because test names in googletest may hold only letters, digits and
                           // underscores.
                           std::string n = kFirstCalls[i.param].name;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

TEST(RasterOpPackage, StartsWithTheCore) {
  // Only TavroCore is installed here, yet importing the records and both exercise routines must
  // succeed just as in the package test.
  KR_install_TavroCore(0);
  const Records r = Import();
  ExerciseRecords(r);
  ExerciseErrors(r);
}

}  // namespace
