// tavro: the world host. It plays the world's loader: it opens the core library, calls its
// install entry (which builds and starts the whole core), loads the outside services and
// the command interpreter (ShellPackage), then every further unit file named on the
// command line, driving each unit's entry points in the loader's order:
//   package:      install entry, KR_CommitInstallation, run entry
//   module:       install entry, run entry (the start commits the pending installation)
//   test program: run entry only
// Then it runs a root commander on standard input and output until the input ends: a
// person at a terminal gets a prompt (Ctrl-C aborts the running command), piped input runs
// as a script. The exit status is 1 when some command failed, 0 otherwise.
//
// A unit file is a shared library; its unit name is the file name without a leading
// "lib" and the ".so" ending, or is given explicitly as FILE:NAME. A file named on the
// command line is always that file (a name without a slash is one in the current folder,
// never a library looked up on the search path), and its ELF headers are checked before it
// is mapped, so a file that is cut short or is no shared library for this host is refused
// with a message instead of faulting inside the dynamic loader.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/loader/root_commander.h"

namespace {

using Entry = unsigned long (*)(unsigned long);
using Proc0 = void (*)();

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "tavro: cannot load %s: %s\n", path.c_str(), why.c_str());
  std::exit(2);
}

// Reads n bytes at offset off, or reports why not.
bool ReadAt(int fd, void* out, size_t n, off_t off) {
  return pread(fd, out, n, off) == static_cast<ssize_t>(n);
}

// Checks that the file at path is a complete 64-bit little-endian x86-64 shared library:
// its header, its program and section headers and every segment the dynamic loader maps
// lie inside the file. Gives the reason when it is not.
std::string ElfProblem(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const uint64_t size = uint64_t(st.st_size);
  Elf64_Ehdr eh;
  if (size < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) return "not a shared library (too short)";
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not a shared library (no ELF header)";
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_machine != EM_X86_64)
    return "not a shared library for this host (64-bit little-endian x86-64)";
  if (eh.e_type != ET_DYN) return "not a shared library (ELF type is not shared object)";
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phoff > size ||
      uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr) > size - eh.e_phoff)
    return "file is truncated or damaged (program headers)";
  // The section headers come last in a linked file: a file cut anywhere loses them.
  if (eh.e_shoff != 0 && (eh.e_shoff > size || uint64_t(eh.e_shnum) * eh.e_shentsize >
                                                    size - eh.e_shoff))
    return "file is truncated (its section headers lie past its end)";
  for (unsigned i = 0; i < eh.e_phnum; i++) {
    Elf64_Phdr ph;
    if (!ReadAt(fd, &ph, sizeof ph, off_t(eh.e_phoff + i * sizeof ph)))
      return "file is truncated or damaged (program headers)";
    if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) &&
        (ph.p_offset > size || ph.p_filesz > size - ph.p_offset))
      return "file is truncated (a segment ends at byte " +
             std::to_string(ph.p_offset + ph.p_filesz) + ", the file has " +
             std::to_string(size) + ")";
  }
  return {};
}

// Opens a unit file named on the command line: always that file, checked first.
void* OpenOrDie(const std::string& name, int flags) {
  std::string path = name.find('/') == std::string::npos ? "./" + name : name;
  std::string problem = ElfProblem(path);
  if (!problem.empty()) Refuse(name, problem);
  void* h = dlopen(path.c_str(), flags);
  if (!h) Refuse(name, dlerror());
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
               "  Loads the core, the outside services and the command interpreter, then\n"
               "  each unit file in order (package, module or test program, told apart by\n"
               "  the entry points it has), and runs a commander on standard input and\n"
               "  output. A unit file is a path: a name without a slash is the file in the\n"
               "  current folder.\n");
}

// Loads one unit file and drives its entry points in the loader's order.
void LoadUnit(const std::string& path, const std::string& name, Proc0 commit) {
  void* lib = OpenOrDie(path, RTLD_NOW | RTLD_GLOBAL);
  auto install = Find<Entry>(lib, "KR_install_" + name);
  auto run = Find<Entry>(lib, "KR_run_" + name);
  auto unload = Find<Entry>(lib, "KR_unload_" + name);
  if (!run) {
    std::fprintf(stderr, "tavro: %s has no entry point KR_run_%s\n", path.c_str(),
                 name.c_str());
    std::exit(2);
  }
  if (install) install(0);
  if (install && unload) commit();  // a package is committed between install and run
  run(0);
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

  // Before any thread exists, so that every thread inherits it.
  const bool terminal = tavro_host::PrepareInterrupts();

  void* coreLib = OpenOrDie(core, RTLD_NOW | RTLD_GLOBAL);
  auto installCore = Find<Entry>(coreLib, "KR_install_TavroCore");
  auto commit = Find<Proc0>(coreLib, "KR_CommitInstallation");
  if (!installCore || !commit) {
    std::fprintf(stderr, "tavro: %s is not a Tavro core (no KR_install_TavroCore)\n",
                 core.c_str());
    return 2;
  }
  installCore(0);

  LoadUnit(TAVRO_OUTSIDE_DEFAULT, TAVRO_OUTSIDE_NAME, commit);
  LoadUnit(TAVRO_SHELL_DEFAULT, "ShellPackage", commit);
  // The imaging stand-in (with Require and InspectMaster) and the HighlightProof command;
  // the decomposer packages are loaded by Require when a proof needs them.
  LoadUnit(TAVRO_IMAGER_DEFAULT, "ImagerPackage", commit);
  LoadUnit(TAVRO_HIGHLIGHT_DEFAULT, "HighlightProof", commit);
  for (const std::string& spec : units) {
    size_t colon = spec.rfind(':');
    if (colon != std::string::npos && colon > 0)
      LoadUnit(spec.substr(0, colon), spec.substr(colon + 1), commit);
    else
      LoadUnit(spec, UnitNameOf(spec), commit);
  }
  return tavro_host::RunRootCommander(coreLib, terminal);
}
