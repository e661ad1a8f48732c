// Every test of the interpreter's own program runs with the tests' small commands registered
// over the basic commands of the same names.
#include <gtest/gtest.h>

#include "commander/tests/test_commands.h"

namespace {

struct TestCommands : testing::Environment {
  void SetUp() override { shelltest::WithTestCommands(); }
};
[[maybe_unused]] testing::Environment* const kTestCommands =
    testing::AddGlobalTestEnvironment(new TestCommands);

}  // namespace
