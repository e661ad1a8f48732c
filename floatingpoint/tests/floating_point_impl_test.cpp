// FloatingPointImpl installed at the top level and used through the records a client
// imports: the error identity, the supported exceptions and the sticky flags.
#include <gtest/gtest.h>

#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "runtime/unit.h"

extern "C" {
Word KR_install_FloatingPointImpl(Word);
Word KR_run_FloatingPointImpl(Word);
}

namespace {

TEST(FloatingPointImpl, EnvironmentIsMinimal) {
  KR_install_FloatingPointImpl(0);
  KR_run_FloatingPointImpl(0);
  InterfaceRecord* common = tavro::Import(FloatingPointCommon::kInterface);
  InterfaceRecord* priv = tavro::Import(FloatingPointPrivate::kInterface);
  KR_CommitInstallation();

  EXPECT_NE(FloatingPointCommon::FloatError(common), 0u);
  Word* state = FloatingPointPrivate::State(priv);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(*state, 0u);
  EXPECT_EQ(FloatingPointCommon::SupportedExceptionErrors(common), 0u);
  EXPECT_EQ(FloatingPointCommon::SupportedStickyFlags(common), 0u);
  EXPECT_EQ(FloatingPointCommon::SetStickyFlags(common, 0x38), 0u);
  EXPECT_EQ(FloatingPointCommon::GetStickyFlags(common), 0u);
  EXPECT_EQ(FloatingPointPrivate::SetState(priv, 7), 0u);
  EXPECT_EQ(*state, 0u) << "SetState stores nothing";

  *state = 1;  // a client writes the state word through the variable slot
  EXPECT_EQ(FloatingPointCommon::SupportedExceptionErrors(common), 0x38u);
  EXPECT_EQ(FloatingPointPrivate::SetState(priv, 0), 1u);
  EXPECT_EQ(*state, 1u);
}

}  // namespace
