// The slot tables of the raster interfaces as the packed words generated code writes.
#include <gtest/gtest.h>

#include "rasterop/interfaces/BlockRotate.h"
#include "rasterop/interfaces/MaskWithColor.h"
#include "rasterop/interfaces/RasterOp.h"
#include "rasterop/interfaces/UnsafeTile.h"

namespace {

// Pins each slot's packed() word to a literal, so a change in how a slot's fields are packed or
// where the slot sits shows as a mismatch naming that slot. It then checks a few table indices and
// each interface's name and slot count.
TEST(RasterSlotTable, PackedWordsNamesAndCounts) {
  const struct {
    const char* slot;
    Word packed;
    Word expected;
  } rows[] = {
      {"BlockRotate.RotateLeft", BlockRotate::RotateLeft.packed(), 0x04100004},
      {"BlockRotate.RotateRight", BlockRotate::RotateRight.packed(), 0x04100104},
      {"BlockRotate.Rotate8x32", BlockRotate::Rotate8x32.packed(), 0x04140205},
      {"RasterOp.Pack", RasterOp::Pack.packed(), 0x00140004},
      {"RasterOp.Unpack", RasterOp::Unpack.packed(), 0x00140104},
      {"RasterOp.FillWords", RasterOp::FillWords.packed(), 0x000C0203},
      {"RasterOp.OrBlt", RasterOp::OrBlt.packed(), 0x00180606},
      {"RasterOp.AndCBlt", RasterOp::AndCBlt.packed(), 0x00180706},
      {"MaskWithColor.MakeColorWord", MaskWithColor::MakeColorWord.packed(), 0x04080002},
      {"MaskWithColor.StoreWithColorMask", MaskWithColor::StoreWithColorMask.packed(), 0x0028010A},
      {"MaskWithColor.StoreWithColorRuns", MaskWithColor::StoreWithColorRuns.packed(), 0x00180206},
      {"MaskWithColor.StoreWithLongColorRuns", MaskWithColor::StoreWithLongColorRuns.packed(),
       0x00180306},
      {"MaskWithColor.MaskToRun", MaskWithColor::MaskToRun.packed(), 0x04180506},
      {"MaskWithColor.MaskToLongRun", MaskWithColor::MaskToLongRun.packed(), 0x04180606},
      {"UnsafeTile.Op", UnsafeTile::Op.packed(), 0x00040001},
      {"UnsafeTile.Fast1", UnsafeTile::Fast1.packed(), 0x00040101},
      {"UnsafeTile.Fast2", UnsafeTile::Fast2.packed(), 0x00040201},
      {"UnsafeTile.Fast3", UnsafeTile::Fast3.packed(), 0x00040301},
      {"UnsafeTile.DumbOp", UnsafeTile::DumbOp.packed(), 0x00040401},
  };
  // Every row is checked even after an earlier failure, and the slot string in the message tells
  // which row differs.
  for (const auto& r : rows) EXPECT_EQ(r.packed, r.expected) << r.slot << std::hex;
  // These table entries are checked through their index field alone, not through a packed word.
  EXPECT_EQ(RasterOp::TileTable.index, 3u);
  EXPECT_EQ(RasterOp::ForwardTable.index, 4u);
  EXPECT_EQ(MaskWithColor::RunCountMismatch.index, 4u);
  const struct {
    // Held by reference, so the checks read the exported interface objects themselves.
    const tavro::Interface& i;
    const char* name;
    Word slots;
  } interfaces[] = {{BlockRotate::kInterface, "BlockRotate", 3},
                    {RasterOp::kInterface, "RasterOp", 8},
                    {MaskWithColor::kInterface, "MaskWithColor", 7},
                    {UnsafeTile::kInterface, "UnsafeTile", 5}};
  for (const auto& r : interfaces) {
    // EXPECT_STREQ compares characters, so the name need only spell the same text, not be the same
    // pointer.
    EXPECT_STREQ(r.i.name, r.name);
    EXPECT_EQ(r.i.slots, r.slots) << r.name;
  }
}

}  // namespace
