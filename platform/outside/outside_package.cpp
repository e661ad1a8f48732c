// OutsidePackage: stand-ins for the outside services the command interpreter runs on (IO,
// Commander, CommanderRegistry, CommanderSys, ProcessProps, Convert, BasicTime, RopeList,
// SystemVersion) and the commands it runs without registering them ("RedirectIO", "|",
// "StackTrace", "PreRegister"). The world host loads it after the core and before the
// interpreter; it binds to the interpreter's CommanderOps, which is exported later.
#include "runtime/unit.h"

#define OUTSIDE_UNITS(X) \
  X(IOImpl)              \
  X(ConvertImpl)         \
  X(BasicTimeImpl)       \
  X(ProcessPropsImpl)    \
  X(CommanderSysImpl)    \
  X(CommanderImpl)       \
  X(RopeListImpl)        \
  X(SystemVersionImpl)   \
  X(OutsideCommandsImpl)

#define OUTSIDE_DECLARE_INSTALL(U) extern "C" Word KR_install_##U(Word);
OUTSIDE_UNITS(OUTSIDE_DECLARE_INSTALL)

TAVRO_PACKAGE(OutsidePackage) {
#define OUTSIDE_INSTALL(U) &KR_install_##U,
#define OUTSIDE_NAME(U) #U,
  return tavro::InstallPackage(
      "OutsidePackage",
      {// exported
       "BasicTime", "Commander", "CommanderRegistry", "CommanderSys", "Convert", "IO",
       "ProcessProps", "RopeList", "SystemVersion",
       // imported
       "Atom", "CommanderOps", "List", "Process", "RefText", "Rope", "RuntimeError"},
      {OUTSIDE_UNITS(OUTSIDE_INSTALL)}, {OUTSIDE_UNITS(OUTSIDE_NAME)});
}
