// UnsafeStorage through its interface record: the system unsafe zone's blocks, giving
// them back, and the errors.
#include <gc.h>

#include "runtime/interfaces/SafeStorage.h"
#include "runtime/interfaces/UnsafeStorage.h"
#include "runtime/tests/units_test_util.h"

using namespace unittest;
using UnsafeStorage::UZone;

namespace {

InterfaceRecord* Unsafe() { return CoreInterface(UnsafeStorage::kInterface); }

SignalId AllocationFailure() {
  InterfaceRecord* safe =
      tavro::Import(SafeStorage::kInterface);
  return SafeStorage::AllocationFailure(safe);
}

TEST(UnsafeStorage, BlocksStartEightBytesIntoAZeroedCollectorBlock) {
  InterfaceRecord* r = Unsafe();
  UZone* z = UnsafeStorage::GetSystemUZone(r);
  ASSERT_NE(z, nullptr);
  // The zone object itself came from the zone's NEW.
  EXPECT_EQ(GC_base(z), reinterpret_cast<uint8_t*>(z) - 8);
  for (Word bytes : {Word(0), Word(1), Word(24), Word(5000)}) {
    // Whatever zone is named, the block comes from the system zone.
    for (UZone* named : {z, static_cast<UZone*>(nullptr)}) {
      auto* p = static_cast<uint8_t*>(UnsafeStorage::NewUObject(r, bytes, named));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(GC_base(p), p - 8) << bytes;
      EXPECT_GE(GC_size(p - 8), bytes + 8);
      for (int i = -8; i < int(bytes); i++) ASSERT_EQ(p[i], 0) << bytes << " " << i;
    }
  }
  auto* p = static_cast<uint8_t*>(UnsafeStorage::ZoneNew(z, 16));
  EXPECT_EQ(GC_base(p), p - 8);
}

TEST(UnsafeStorage, FreeGivesTheWholeBlockBack) {
  InterfaceRecord* r = Unsafe();
  UZone* z = UnsafeStorage::GetSystemUZone(r);
  constexpr Word kBig = 4 << 20;  // a large block: freeing it returns its pages
  void* p = UnsafeStorage::ZoneNew(z, kBig);
  const size_t freeBefore = GC_get_free_bytes();
  UnsafeStorage::ZoneFree(z, p);
  EXPECT_GE(GC_get_free_bytes(), freeBefore + kBig);
  EXPECT_EQ(GC_base(p), nullptr);
  UnsafeStorage::ZoneFree(z, nullptr);  // NIL gives nothing back
}

TEST(UnsafeStorage, Errors) {
  InterfaceRecord* r = Unsafe();
  // No transient-page zone: the module's own ERROR, which is not the exported one.
  Caught c = Catching(0, [&] { UnsafeStorage::GetTransientPageUZone(r); });
  EXPECT_TRUE(c.raised);
  EXPECT_NE(c.signal, UnsafeStorage::Unused(r));
  EXPECT_NE(c.signal, AllocationFailure());
  EXPECT_NE(c.signal, 0u);
  // A size the collector cannot give, or whose block size would wrap.
  GC_set_warn_proc(GC_ignore_warn_proc);
  for (Word bytes : {~Word(0), ~Word(0) - 7, Word(1) << 62}) {
    c = Catching(0, [&] { UnsafeStorage::NewUObject(r, bytes, nullptr); });
    EXPECT_TRUE(c.raised) << bytes;
    EXPECT_EQ(c.signal, AllocationFailure()) << bytes;
  }
}

}  // namespace
