// CommanderSysImpl: time stamps, live environment lookup, the current process, aborting a
// process, and ProtectedCall, which puts a signal nobody catches to a handler while the
// signal is still pending.
//
// ProtectedCall runs its procedure under a catch of RuntimeError.Uncaught, the signal the
// runtime raises when every catch has rejected a signal (catches outside ProtectedCall
// included). The catch describes the pending signal to the handler; answer 0 exits to
// ProtectedCall, answer 1 rejects, so the runtime hands the signal to the world's
// uncaught-signal handler. The handler itself runs under the same kind of catch, so a
// signal nobody catches while it runs (a command run from the dialogue, say) gets a
// dialogue of its own instead of going straight to the world's handler.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commander/interfaces/CommanderOps.h"
#include "platform/outside/interfaces/CommanderSys.h"
#include "platform/outside/interfaces/Convert.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/outside_util.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/unit.h"

using tavro::As;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"CommanderSysImpl"};

struct Frame {
  InterfaceRecord* commanderSys;
  InterfaceRecord* rope;
  InterfaceRecord* process;
  InterfaceRecord* runtimeError;
  InterfaceRecord* io;
  InterfaceRecord* convert;
  InterfaceRecord* commanderOps;
} F;

// Dialogues nested deeper than this (a handler that keeps raising) reject the signal.
constexpr int kMaxNesting = 8;
thread_local int tNesting = 0;

void TimeStamp(CommanderSys::Stamp* out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  out->time = BasicTime::GMT(ts.tv_sec);
  out->microseconds = Word(ts.tv_nsec / 1000);
}

ROPE GetEnv(ROPE name) {
  std::string n = outside::RopeString(F.rope, name);
  if (n.empty() || n.find_first_of(std::string("=\0", 2)) != std::string::npos) return nullptr;
  const char* v = std::getenv(n.c_str());
  return v == nullptr ? nullptr : outside::MakeRope(F.rope, v);
}

void CurrentProcess(ProcessId* out) { Process::GetCurrent(F.process, out); }

void AbortProcess(const ProcessId* p) { Process::Abort(F.process, p); }

// ---- descriptions of signals ---------------------------------------------------------------

struct Named {
  const char* name;
  tavro::ErrorSlot slot;
};
constexpr Named kRuntimeErrors[] = {
    {"Aborted", RuntimeError::Aborted},
    {"AbstractionFault", RuntimeError::AbstractionFault},
    {"ArithmeticFault", RuntimeError::ArithmeticFault},
    {"BoundsFault", RuntimeError::BoundsFault},
    {"NarrowFault", RuntimeError::NarrowFault},
    {"NarrowRefFault", RuntimeError::NarrowRefFault},
    {"ErrorResumed", RuntimeError::ErrorResumed},
    {"StartedTwice", RuntimeError::StartedTwice},
    {"UnboundProcedure", RuntimeError::UnboundProcedure},
    {"UnnamedError", RuntimeError::UnnamedError},
    {"UnnamedSignal", RuntimeError::UnnamedSignal},
    {"UnwindExit", RuntimeError::UnwindExit},
    {"ZeroDivisor", RuntimeError::ZeroDivisor},
    {"InvalidProcess", RuntimeError::InvalidProcess},
};
constexpr Named kIOErrors[] = {
    {"StreamEnd", IO::StreamEnd}, {"StreamFailure", IO::StreamFailure}, {"DelTyped", IO::DelTyped}};

// The identity in slot s of r, or 0 while r is not bound.
SignalId Bound(const InterfaceRecord* r, tavro::ErrorSlot s) {
  return r != nullptr && s.index < r->slotCount ? r->slots[s.index] : 0;
}

ROPE Describe(SignalId signal, const void* args) {
  std::string d;
  for (const Named& n : kRuntimeErrors)
    if (signal == RuntimeError::BoundId(F.runtimeError, n.slot)) d = std::string("RuntimeError.") + n.name;
  for (const Named& n : kIOErrors)
    if (signal == Bound(F.io, n.slot)) d = std::string("IO.") + n.name;
  if (signal == Bound(F.convert, Convert::ConversionFailed)) d = "Convert.ConversionFailed";
  if (signal != 0 && signal == Bound(F.commanderOps, CommanderOps::CommandFailed)) {
    d = "CommanderOps.CommandFailed";
    if (args != nullptr) {
      d += ": ";
      outside::AppendRope(F.rope, *static_cast<const ROPE*>(args), d);
    }
  }
  if (d.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ERROR or SIGNAL at %#lx", static_cast<unsigned long>(signal));
    d = buf;
  }
  return outside::MakeRope(F.rope, d);
}

// ---- ProtectedCall ----------------------------------------------------------------------------

struct Protected {
  const ProcDescriptor* handler;
  const ProcDescriptor* proc;  // ProtectedCall's procedure
  ROPE description;            // or the description the handler is asked about
  Word answer;
};

Word AskHandler(const ProcDescriptor* handler, ROPE description);

// Catches RuntimeError.Uncaught: the pending signal goes to the handler; answer 0 exits
// with 1, answer 1 rejects.
Word UncaughtCatch(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
                   const ProcDescriptor* self) {
  (void)results, (void)self;
  answer->code = kCatchReject;
  if (signal != KR_Uncaught || args == nullptr || tNesting >= kMaxNesting) return 0;
  auto* u = static_cast<const RuntimeError::UncaughtArgs*>(args);
  auto* p = As<Protected*>(data);
  if (AskHandler(p->handler, Describe(u->signal, u->args)) == 0) {
    answer->code = kCatchExit;
    answer->value = 1;
  }
  return 0;
}

Word ProcBody(Word data) {
  tavro::CallAs<void()>(As<Protected*>(data)->proc);
  return 0;
}

Word HandlerBody(Word data) {
  auto* p = As<Protected*>(data);
  p->answer = tavro::CallAs<Word(ROPE)>(p->handler, p->description);
  return 0;
}

// The handler's answer about one pending signal. When a signal nobody catches while the
// handler runs is answered 0, the handler has been left; it is asked again.
Word AskHandler(const ProcDescriptor* handler, ROPE description) {
  struct Depth {
    Depth() { tNesting++; }
    ~Depth() { tNesting--; }
  } depth;
  for (;;) {
    Protected p{handler, nullptr, description, 1};
    if (KR_Enable(W(&HandlerBody), W(&UncaughtCatch), W(&p)) == 0) return p.answer == 0 ? 0 : 1;
  }
}

bool ProtectedCall(const ProcDescriptor* proc, const ProcDescriptor* handler) {
  Protected p{handler, proc, nullptr, 0};
  return KR_Enable(W(&ProcBody), W(&UncaughtCatch), W(&p)) == 0;
}

}  // namespace

extern "C" Word KR_install_CommanderSysImpl(Word x) {
  kModule.Declare(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Size, Rope::UnsafeMoveChars, Rope::NewText, Rope::Concat>(F.rope);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::GetCurrent, Process::Abort>(F.process);
  F.runtimeError = tavro::Import(RuntimeError::kInterface);
  F.io = tavro::Import(IO::kInterface);
  F.convert = tavro::Import(Convert::kInterface);
  F.commanderOps = tavro::Import(CommanderOps::kInterface);
  F.commanderSys = tavro::Export(CommanderSys::kInterface);
  tavro::ExportProc<CommanderSys::TimeStamp, TimeStamp>(F.commanderSys);
  tavro::ExportProc<CommanderSys::GetEnv, GetEnv>(F.commanderSys);
  tavro::ExportProc<CommanderSys::CurrentProcess, CurrentProcess>(F.commanderSys);
  tavro::ExportProc<CommanderSys::AbortProcess, AbortProcess>(F.commanderSys);
  tavro::ExportProc<CommanderSys::ProtectedCall, ProtectedCall>(F.commanderSys);
  return x;
}
TAVRO_MODULE_RUN(CommanderSysImpl, F)
