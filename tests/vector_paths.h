// A test fixture run once on each vector path of the byte-stream loops: the baseline, and
// AVX2 where the host has it (skipped elsewhere). The path is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "runtime/basics/vector_moves.h"

namespace unittest {

class OnEachVectorPath : public testing::TestWithParam<tavro::vec::Path> {
 protected:
  void SetUp() override {
    if (GetParam() == tavro::vec::Path::kAvx2 && !tavro::vec::HostHasAvx2())
      GTEST_SKIP() << "this host has no AVX2";
    saved_ = tavro::vec::UsePath(GetParam());
  }
  void TearDown() override { tavro::vec::UsePath(saved_); }

 private:
  tavro::vec::Path saved_ = tavro::vec::ActivePath();
};

inline std::string VectorPathName(const testing::TestParamInfo<tavro::vec::Path>& p) {
  return p.param == tavro::vec::Path::kAvx2 ? "Avx2" : "Baseline";
}

}  // namespace unittest

#define TAVRO_ON_EACH_VECTOR_PATH(Suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                   \
                           testing::Values(tavro::vec::Path::kBaseline, tavro::vec::Path::kAvx2), \
                           unittest::VectorPathName)
