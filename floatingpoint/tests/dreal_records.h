// FloatingPointPackage installed, committed and started once per test process, and the
// records of its DREAL interfaces as a client imports them by name.
#pragma once

#include "floatingpoint/interfaces/DReal.h"
#include "floatingpoint/interfaces/DRealFns.h"
#include "floatingpoint/interfaces/DRealSupport.h"
#include "floatingpoint/interfaces/FloatingPointCommon.h"
#include "runtime/unit.h"

extern "C" {
Word KR_install_FloatingPointPackage(Word);
Word KR_run_FloatingPointPackage(Word);
Word KR_unload_FloatingPointPackage(Word);
}

namespace fptest {

struct DRecords {
  InterfaceRecord* dreal;
  InterfaceRecord* support;
  InterfaceRecord* fns;
  InterfaceRecord* common;
  SignalId floatError;
};

inline const DRecords& Records() {
  static const DRecords r = [] {
    KR_install_FloatingPointPackage(0);
    KR_CommitInstallation();
    KR_run_FloatingPointPackage(0);
    DRecords d;
    d.dreal = tavro::Import(DReal::kInterface);
    d.support = tavro::Import(DRealSupport::kInterface);
    d.fns = tavro::Import(DRealFns::kInterface);
    d.common = tavro::Import(FloatingPointCommon::kInterface);
    KR_CommitInstallation();
    d.floatError = FloatingPointCommon::FloatError(d.common);
    return d;
  }();
  return r;
}

}  // namespace fptest
