// tavro: the world host. It plays the world's loader: it opens the core library, calls its
// install entry (which builds and starts the whole core), then loads every further unit
// file named on the command line and drives its entry points in the loader's order:
//   package:      install entry, KR_CommitInstallation, run entry
//   module:       install entry, run entry (the start commits the pending installation)
//   test program: run entry only
// A unit file is a shared library; its unit name is the file name without a leading
// "lib" and the ".so" ending, or is given explicitly as FILE:NAME.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Entry = unsigned long (*)(unsigned long);
using Proc0 = void (*)();

void* OpenOrDie(const std::string& path, int flags) {
  void* h = dlopen(path.c_str(), flags);
  if (!h) {
    std::fprintf(stderr, "tavro: cannot load %s: %s\n", path.c_str(), dlerror());
    std::exit(2);
  }
  return h;
}

template <typename F>
F Find(void* lib, const std::string& name) {
  return reinterpret_cast<F>(dlsym(lib, name.c_str()));
}

std::string UnitNameOf(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  if (base.rfind("lib", 0) == 0) base = base.substr(3);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return base;
}

void Usage() {
  std::fprintf(stderr,
               "usage: tavro [--core FILE] [UNITFILE[:NAME] ...]\n"
               "  Loads the core, then each unit file in order (package, module or test\n"
               "  program, told apart by the entry points it has).\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string core = TAVRO_CORE_DEFAULT;
  if (const char* env = std::getenv("TAVRO_CORE")) core = env;
  std::vector<std::string> units;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--core" && i + 1 < argc) {
      core = argv[++i];
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      units.push_back(a);
    }
  }

  void* coreLib = OpenOrDie(core, RTLD_NOW | RTLD_GLOBAL);
  auto installCore = Find<Entry>(coreLib, "KR_install_TavroCore");
  auto commit = Find<Proc0>(coreLib, "KR_CommitInstallation");
  if (!installCore || !commit) {
    std::fprintf(stderr, "tavro: %s is not a Tavro core (no KR_install_TavroCore)\n",
                 core.c_str());
    return 2;
  }
  installCore(0);

  for (const std::string& spec : units) {
    std::string path = spec, name;
    size_t colon = spec.rfind(':');
    if (colon != std::string::npos && colon > 0) {
      path = spec.substr(0, colon);
      name = spec.substr(colon + 1);
    } else {
      name = UnitNameOf(spec);
    }
    void* lib = OpenOrDie(path, RTLD_NOW | RTLD_GLOBAL);
    auto install = Find<Entry>(lib, "KR_install_" + name);
    auto run = Find<Entry>(lib, "KR_run_" + name);
    auto unload = Find<Entry>(lib, "KR_unload_" + name);
    if (!run) {
      std::fprintf(stderr, "tavro: %s has no entry point KR_run_%s\n", path.c_str(),
                   name.c_str());
      return 2;
    }
    if (install) install(0);
    if (install && unload) commit();  // a package is committed between install and run
    run(0);
  }
  return 0;
}
