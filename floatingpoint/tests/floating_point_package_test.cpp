// FloatingPointPackage installed, committed and started like a loaded package: every slot
// of the DREAL interfaces and of the environment interfaces is bound, and the modules start
// on the first call through a record as well as by the package's run entry.
#include <gtest/gtest.h>

#include "floatingpoint/tests/dreal_records.h"
#include "floatingpoint/tests/fp_test_util.h"

namespace {

void ExpectAllBound(const InterfaceRecord* r, Word slots, Word exceptSlot = ~Word(0)) {
  for (Word k = 0; k < slots; k++) {
    if (k == exceptSlot) continue;
    EXPECT_NE(r->slots[k], 0u) << r->name << " slot " << k;
  }
}

TEST(FloatingPointPackage, EverySlotBoundAndCallable) {
  const auto& r = fptest::Records();
  ExpectAllBound(r.dreal, DReal::kInterface.slots, /*not exported*/ 5);
  ExpectAllBound(r.support, DRealSupport::kInterface.slots);
  ExpectAllBound(r.fns, DRealFns::kInterface.slots);
  ExpectAllBound(r.common, FloatingPointCommon::kInterface.slots);
  for (Word k = 1; k < DRealSupport::kInterface.slots; k++)
    EXPECT_TRUE(KR_IsBound(tavro::SlotProc(r.support, k))) << k;
  EXPECT_FALSE(KR_IsBound(tavro::SlotProc(r.dreal, 5)));
  // A first call through each interface reaches its module, started.
  const double d = 1234.5678;
  DReal::DDecimalPair p;
  DReal::RealToPair(r.dreal, &p, &d, 4);
  EXPECT_EQ(p.mantissa, 1235);
  EXPECT_EQ(p.exponent, 0);
  double e;
  DRealFns::SqRt(r.fns, &e, &d);
  EXPECT_EQ(e, std::sqrt(d));
  KR_run_FloatingPointPackage(0);  // a second run starts nothing
}

// The unload entry refuses with the unnamed error.
TEST(FloatingPointPackage, UnloadIsRefused) {
  fptest::Records();
  struct State {
    bool raised = false;
  } st;
  auto body = [](Word) -> Word {
    KR_unload_FloatingPointPackage(0);
    return 0;
  };
  auto catcher = [](CatchAnswer* a, Word data, SignalId s, void*, void*, const ProcDescriptor*) -> Word {
    if (s == KR_UnnamedError) {
      reinterpret_cast<State*>(data)->raised = true;
      a->code = kCatchExit;
      a->value = 1;
    }
    return 0;
  };
  KR_Enable(reinterpret_cast<Word>(+body), reinterpret_cast<Word>(+catcher), reinterpret_cast<Word>(&st));
  EXPECT_TRUE(st.raised);
}

}  // namespace
