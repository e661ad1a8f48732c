// RuntimeSupport: the package of the language runtime proper. It shows LurmBasics,
// RuntimeError, Checksum, Process and SignalStatistics to the world and keeps every other
// name (PortableTavroRuntimeSupport among them) inside its own scope.
#include "runtime/unit.h"

extern "C" {
Word KR_install_RuntimeErrorImpl(Word);
Word KR_install_SignalsImpl(Word);
Word KR_install_ChecksumImpl(Word);
Word KR_install_UnboundImpl(Word);
Word KR_install_ProcessImpl(Word);
Word KR_install_BasicsImpl(Word);
Word KR_install_LurmBasicsImpl(Word);
}

TAVRO_PACKAGE(RuntimeSupport) {
  return tavro::InstallPackage(
      "RuntimeSupport",
      {"LurmBasics", "RuntimeError", "Checksum", "Process", "SignalStatistics"},
      {KR_install_RuntimeErrorImpl, KR_install_SignalsImpl, KR_install_ChecksumImpl,
       KR_install_UnboundImpl, KR_install_ProcessImpl, KR_install_BasicsImpl,
       KR_install_LurmBasicsImpl},
      {"RuntimeErrorImpl", "SignalsImpl", "UnboundImpl", "ChecksumImpl", "ProcessImpl",
       "BasicsImpl", "LurmBasicsImpl"});
}
