// ShellPackage: the command interpreter as a package of two modules, CommanderOpsImpl (the
// interpreter) and CommanderBasicCommandsImpl (the basic commands), started in that order.
// A build without the basic commands simply lacks the second unit.
#include "runtime/unit.h"

using namespace tavro;

extern "C" {
Word KR_install_CommanderOpsImpl(Word x);
Word KR_install_CommanderBasicCommandsImpl(Word x) __attribute__((weak));
}

TAVRO_PACKAGE(ShellPackage) {
  return InstallPackage(
      "ShellPackage",
      {"Atom", "BasicTime", "Commander", "CommanderRegistry", "CommanderSys", "Convert",
       "ConvertUnsafe", "IO", "List", "Process", "ProcessProps", "RefText", "Rope", "RopeList",
       "SymTab", "SystemVersion", "UXStrings", "CommanderOps", "CommanderBackdoor"},
      {KR_install_CommanderOpsImpl, KR_install_CommanderBasicCommandsImpl},
      {"CommanderOpsImpl", "CommanderBasicCommandsImpl"});
}
