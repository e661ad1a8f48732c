// A module file for the host's commander tests: it registers three commands when it
// starts. "Say" writes its command line, "Spin" says "spinning" and pauses until it is
// aborted, "Boom" raises the unnamed error.
#include "platform/outside/interfaces/Commander.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"SampleCommands"};
struct Frame {
  InterfaceRecord *commander, *io, *process, *ux;
} F;

void Say(CommandResult* out, CommanderHandle cmd) {
  IO::WriteRope(F.io, cmd->out, cmd->commandLine, 0, Rope::kMaxInt);
  *out = {};
}
void Spin(CommandResult* out, CommanderHandle cmd) {
  // Shown at once, so a test knows the command is running before it interrupts it.
  IO::WriteRope(F.io, cmd->out, UXStrings::ToRope(F.ux, "spinning\n", Rope::kMaxInt), 0,
                Rope::kMaxInt);
  IO::FlushOutput(F.io, cmd->out);
  for (;;) Process::Pause(F.process, Process::MsecToTicks(F.process, 20));
  *out = {};
}
void Boom(CommandResult*, CommanderHandle) { KR_RaiseUnnamedError(); }

void Register(const char* name, const ProcDescriptor* proc) {
  ROPE n = UXStrings::ToRope(F.ux, name, Rope::kMaxInt);
  Commander::Register(F.commander, n, proc, n, 0, true);
}

void MainBody() {
  Register("Say", &tavro::ProcOf<Say>);
  Register("Spin", &tavro::ProcOf<Spin>);
  Register("Boom", &tavro::ProcOf<Boom>);
}
}  // namespace

extern "C" Word KR_install_SampleCommands(Word x) {
  kModule.Declare<MainBody>(&F);
  F.commander = tavro::Import(Commander::kInterface);
  tavro::ImportProcs<Commander::Register>(F.commander);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::WriteRope, IO::FlushOutput>(F.io);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::Pause, Process::MsecToTicks>(F.process);
  F.ux = tavro::Import(UXStrings::kInterface);
  tavro::ImportProcs<UXStrings::ToRope>(F.ux);
  return x;
}
TAVRO_MODULE_RUN(SampleCommands, F)
