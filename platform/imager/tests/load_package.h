// Loading a unit file from the build's library folder as the world's loader does (install
// entry, a commit for a package, run entry), for the tests and benchmarks that build a
// world of several package files in their own process.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/kr.h"

namespace unittest {

inline void LoadUnitFile(const std::string& name) {
  std::string path = std::string(TAVRO_TEST_UNITS_DIR) + "/lib" + name + ".so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  using Entry = Word (*)(Word);
  auto install = h ? reinterpret_cast<Entry>(dlsym(h, ("KR_install_" + name).c_str())) : nullptr;
  auto run = h ? reinterpret_cast<Entry>(dlsym(h, ("KR_run_" + name).c_str())) : nullptr;
  if (install == nullptr || run == nullptr) {
    std::fprintf(stderr, "cannot load the unit %s: %s\n", name.c_str(), h ? "no entry points" : dlerror());
    std::abort();
  }
  const bool package = dlsym(h, ("KR_unload_" + name).c_str()) != nullptr;
  install(0);
  if (package) KR_CommitInstallation();
  run(0);
}

}  // namespace unittest
