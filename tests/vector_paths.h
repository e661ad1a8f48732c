// A test fixture run once on each vector path of the byte-stream loops: the baseline,
// AVX2 and AVX-512, each skipped on a host that lacks it. The path is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "runtime/basics/vector_moves.h"

namespace unittest {

inline const char* VectorPathName(tavro::vec::Path path) {
  switch (path) {
    case tavro::vec::Path::kAvx512: return "Avx512";
    case tavro::vec::Path::kAvx2: return "Avx2";
    default: return "Baseline";
  }
}

class OnEachVectorPath : public testing::TestWithParam<tavro::vec::Path> {
 protected:
  void SetUp() override {
    if (!tavro::vec::HostHas(GetParam()))
      GTEST_SKIP() << "this host has no " << VectorPathName(GetParam());
    saved_ = tavro::vec::UsePath(GetParam());
  }
  void TearDown() override { tavro::vec::UsePath(saved_); }

 private:
  tavro::vec::Path saved_ = tavro::vec::ActivePath();
};

inline std::string VectorPathTestName(const testing::TestParamInfo<tavro::vec::Path>& p) {
  return VectorPathName(p.param);
}

}  // namespace unittest

namespace tavro::vec {
// How a failing test names its path.
inline void PrintTo(Path path, std::ostream* os) { *os << unittest::VectorPathName(path); }
}  // namespace tavro::vec

#define TAVRO_ON_EACH_VECTOR_PATH(Suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                  \
                           testing::Values(tavro::vec::Path::kBaseline,                   \
                                           tavro::vec::Path::kAvx2,                       \
                                           tavro::vec::Path::kAvx512),                    \
                           unittest::VectorPathTestName)
