// The interpreter's test world.
#include "commander/tests/shell_world.h"

extern "C" {
// These are the entry points that install and run the linked units.
Word KR_install_TavroCore(Word);
Word KR_install_OutsidePackage(Word);
Word KR_run_OutsidePackage(Word);
Word KR_install_ShellPackage(Word);
Word KR_run_ShellPackage(Word);
}

namespace shelltest {

World& W0() {
  // Being a function-local static, the world starts once, on the first call. Each package is
  // installed and committed before it runs, and the outside services are running before
  // ShellPackage is installed.
  static World world = [] {
    KR_install_TavroCore(0);
    KR_install_OutsidePackage(0);
    KR_CommitInstallation();
    KR_run_OutsidePackage(0);
    KR_install_ShellPackage(0);
    KR_CommitInstallation();
    KR_run_ShellPackage(0);
    World w{};
    w.ops = tavro::Import(CommanderOps::kInterface);
    w.backdoor = tavro::Import(CommanderBackdoor::kInterface);
    w.commander = tavro::Import(Commander::kInterface);
    w.io = tavro::Import(IO::kInterface);
    w.atom = tavro::Import(Atom::kInterface);
    w.list = tavro::Import(List::kInterface);
    w.rope = tavro::Import(Rope::kInterface);
    w.ux = tavro::Import(UXStrings::kInterface);
    w.process = tavro::Import(Process::kInterface);
    // All nine imports are committed together before any of their records is used.
    KR_CommitInstallation();
    return w;
  }();
  return world;
}

InterfaceRecord* Bind(const tavro::Interface& i) {
  // The world is started before the import, so Bind works even when it is the first call a test
  // makes.
  W0();
  InterfaceRecord* r = tavro::Import(i);
  KR_CommitInstallation();
  return r;
}

Script::Script(const std::string& input) {
  World& w = W0();
  out = IO::RopeOutput(w.io, nullptr);
  // Output and messages share one rope stream, so they interleave in the order they were written.
  root = CommanderOps::CreateFromStreams(w.ops, IO::RopeInput(w.io, R(input), nullptr), out, out,
                                         nullptr);
}

std::string RunScript(const std::string& input, bool* failed) {
  Script s(input);
  const bool f = s.Run();
  // failed may be nullptr when the caller wants only the output.
  if (failed != nullptr) *failed = f;
  return s.Output();
}

}  // namespace shelltest
