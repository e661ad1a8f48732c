// The choice between the baseline and the AVX2 vector loops (runtime/basics/vector_moves.h).
#include "runtime/basics/vector_moves.h"

#include <atomic>

namespace tavro::vec {
namespace {

bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

std::atomic<Path> gPath{DetectAvx2() ? Path::kAvx2 : Path::kBaseline};

}  // namespace

bool HostHasAvx2() {
  static const bool has = DetectAvx2();
  return has;
}

Path ActivePath() { return gPath.load(std::memory_order_relaxed); }

Path UsePath(Path path) {
  if (path == Path::kAvx2 && !HostHasAvx2()) path = Path::kBaseline;
  return gPath.exchange(path, std::memory_order_relaxed);
}

}  // namespace tavro::vec
