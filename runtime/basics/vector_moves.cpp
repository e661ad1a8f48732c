// The choice between the baseline, AVX2 and AVX-512 vector loops
// (runtime/basics/vector_moves.h).
#include "runtime/basics/vector_moves.h"

#include <atomic>

namespace tavro::vec {
namespace {

// The widest path this host runs. The compilers' CPU check also asks whether the system
// saves the wide registers.
Path DetectWidest() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    return Path::kAvx512;
  if (__builtin_cpu_supports("avx2")) return Path::kAvx2;
  return Path::kBaseline;
}

std::atomic<Path> gPath{DetectWidest()};

}  // namespace

bool HostHas(Path path) {
  static const Path widest = DetectWidest();
  return path <= widest;
}

Path ActivePath() { return gPath.load(std::memory_order_relaxed); }

Path UsePath(Path path) {
  while (!HostHas(path)) path = Path(int(path) - 1);
  return gPath.exchange(path, std::memory_order_relaxed);
}

}  // namespace tavro::vec
