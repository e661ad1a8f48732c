// Loading package files by name from the world's own package folder (the folder of the core
// library), as the outside commands "PreRegister" and "Require" do. A name is plain (letters,
// digits and "_"), so it is only ever a file name in that folder and can never point
// elsewhere; a file already in the world is not loaded again.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "runtime/monitor.h"

extern "C" Word KR_install_TavroCore(Word);

namespace outside {

inline constexpr size_t kMaxUnitName = 100;

// 1 to 100 letters, digits and "_".
inline bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUnitName) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The folder of the core library; empty when it cannot be told.
inline std::string PackageFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KR_install_TavroCore), &info) == 0 ||
      info.dli_fname == nullptr)
    return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Loads lib<file>.so from the package folder and starts its unit `unit` as the world's loader
// does: the install entry, a commit when the unit is a package (it has an unload entry), the
// run entry. Loads are one at a time in the world: the installation lock is held from the
// check that the file is not yet in the world until the unit is installed (an install that
// raises aborts the installation and gives it back). Gives "" when the file is in the world
// (now or already), else why not.
inline std::string LoadPackageFile(const std::string& file, const std::string& unit) {
  if (!PlainName(file) || !PlainName(unit)) return "not a plain name";
  const std::string folder = PackageFolder();
  const std::string path = folder + "/lib" + file + ".so";
  struct stat st;
  if (folder.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return "no package " + file + " in " + folder;
  using Entry = Word (*)(Word);
  Entry run = nullptr;
  bool installed = false, package = false;
  KR_BeginInstallation(0);
  std::string why = tavro::Guarded(
      [&]() -> std::string {
        if (void* already = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
          dlclose(already);  // in the world already: installing it again would install twice
          return {};
        }
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (h == nullptr) return "cannot load " + path + ": " + dlerror();
        auto install = reinterpret_cast<Entry>(dlsym(h, ("KR_install_" + unit).c_str()));
        run = reinterpret_cast<Entry>(dlsym(h, ("KR_run_" + unit).c_str()));
        package = dlsym(h, ("KR_unload_" + unit).c_str()) != nullptr;
        if (install == nullptr || run == nullptr) {
          dlclose(h);
          return path + " has no unit " + unit;
        }
        install(0);
        installed = true;
        return {};
      },
      [] { KR_AbortInstallation(); });
  if (!installed) {  // nothing of ours is pending: the commit only gives the lock back
    KR_CommitInstallation();
    return why;
  }
  if (package) KR_CommitInstallation();
  run(0);
  return {};
}

}  // namespace outside
