// TerminationImpl: ending the world. QuitWorld runs the procedures registered with
// CallBeforeQuitWorld (newest first, without the monitor), writes the message a character
// at a time with a final newline unless it ends in one, and leaves the world; in debugging
// mode a quit with flag TRUE raises DebugQuit before anything else happens.
#include <cstdio>

#include "base/interfaces/Rope.h"
#include "base/interfaces/Termination.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"TerminationImpl"};
constexpr tavro::UnitTypeString kEntryType(tavro::StampOf("TerminationImpl"), 1);

struct BeforeQuitEntry {
  const ProcDescriptor* proc;  // proc(clientData)
  Word clientData;
  BeforeQuitEntry* next;
};

struct Frame {
  MonitorLock lock;
  BeforeQuitEntry* entries;  // newest first; pushed under the monitor
  Word debuggingMode;        // BOOL, exported
  Word debugQuit;            // ERROR {message}
  KR_TypeIndex entryType;
  InterfaceRecord* rope;
  InterfaceRecord* termination;
} F;

bool PutChar(uint8_t c) {
  KR_DebugPutChar(c);
  return false;  // go on
}

void QuitWorld(ROPE message, bool flag) {
  BeforeQuitEntry* entries = __atomic_load_n(&F.entries, __ATOMIC_ACQUIRE);
  const int32_t length = Rope::Length(F.rope, message);
  if (F.debuggingMode != 0 && flag) {
    Termination::DebugQuitArgs args{message};
    KR_RaiseError(tavro::W(&F.debugQuit), &args);
  }
  for (BeforeQuitEntry* e = entries; e != nullptr; e = e->next)
    tavro::CallDesc(e->proc, e->clientData);
  fflush(nullptr);  // what the procedures wrote comes before the message
  Rope::Map(F.rope, message, 0, INT32_MAX, &tavro::ProcOf<PutChar>);
  if (length >= 1 && Rope::Fetch(F.rope, message, length - 1) != '\n') KR_DebugPutChar('\n');
  KR_ExitWorld(flag ? 0 : ~Word(0));  // -1: status 255 on this host
}

void CallBeforeQuitWorld(const ProcDescriptor* proc, Word clientData) {
  tavro::WithMonitor(&F.lock, [&] {
    auto* e = static_cast<BeforeQuitEntry*>(KR_NewObject(sizeof(BeforeQuitEntry), F.entryType));
    e->proc = KR_CheckProc(proc);
    e->clientData = clientData;
    e->next = F.entries;
    __atomic_store_n(&F.entries, e, __ATOMIC_RELEASE);
  });
}

void SetDebuggingMode() { F.debuggingMode = 1; }

}  // namespace

extern "C" Word KR_install_TerminationImpl(Word x) {
  F.entryType = KR_GetTypeIndexS(kEntryType.get());
  kModule.Declare(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Fetch, Rope::Length, Rope::Map>(F.rope);
  namespace I = Termination;
  F.termination = tavro::Export(I::kInterface);
  tavro::ExportProc<I::QuitWorld, QuitWorld>(F.termination);
  tavro::ExportVar(F.termination, I::DebugQuit, &F.debugQuit);
  tavro::ExportProc<I::CallBeforeQuitWorld, CallBeforeQuitWorld>(F.termination);
  tavro::ExportProc<I::SetDebuggingMode, SetDebuggingMode>(F.termination);
  tavro::ExportVar(F.termination, I::DebuggingMode, &F.debuggingMode);
  return x;
}

TAVRO_MODULE_RUN(TerminationImpl, F)
