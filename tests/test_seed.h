// Seeds of the randomised tests: TAVRO_SEED in the environment replays a printed failure;
// otherwise every run draws a fresh seed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>

namespace unittest {

inline uint64_t TestSeed() {
  if (const char* s = std::getenv("TAVRO_SEED"); s != nullptr && *s != 0)
    return std::strtoull(s, nullptr, 0);
  return uint64_t(std::random_device{}()) << 32 | std::random_device{}();
}

}  // namespace unittest
