// Loading a package file from the build's library folder (the core library's folder) as the
// world's loader does, for the tests and benchmarks that build a world of several package
// files in their own process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/outside/package_files.h"

namespace unittest {

inline void LoadUnitFile(const std::string& name) {
  const std::string why = outside::LoadPackageFile(name, name);
  if (!why.empty()) {
    std::fprintf(stderr, "cannot load the unit %s: %s\n", name.c_str(), why.c_str());
    std::abort();
  }
}

}  // namespace unittest
