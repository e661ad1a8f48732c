// The interpreter's tests' own small commands.
#include "commander/tests/test_commands.h"

namespace shelltest {

namespace {

// The command line without its leading blank and trailing line feed.
ROPE Trimmed(CommanderHandle cmd) {
  ROPE line = cmd->commandLine;
  const int32_t n = Rope::Size(W0().rope, line);
  int32_t start = n > 0 && Rope::Fetch(W0().rope, line, 0) == ' ' ? 1 : 0;
  int32_t end = n > start && Rope::Fetch(W0().rope, line, n - 1) == '\n' ? n - 1 : n;
  return Rope::Substr(W0().rope, line, start, end - start);
}

void Write(IO::Stream s, ROPE r) { IO::WriteRope(W0().io, s, r, 0, Rope::kMaxInt); }
void Write(IO::Stream s, const char* text) { Write(s, R(text)); }

// Args: each argument as [token|literal] on a line of its own.
void ArgsCommand(CommandResult* out, CommanderHandle cmd) {
  for (int32_t i = 1;; i++) {
    ROPE token = CommanderOps::ArgN(W0().ops, cmd, i, 0);
    if (token == nullptr) break;
    ROPE literal = CommanderOps::ArgN(W0().ops, cmd, i, 1);
    Write(cmd->out, "[");
    Write(cmd->out, token);
    Write(cmd->out, "|");
    Write(cmd->out, literal);
    Write(cmd->out, "]\n");
  }
  *out = {};
}

// Raise text: raises CommanderOps.CommandFailed with the text.
void RaiseCommand(CommandResult*, CommanderHandle cmd) {
  CommanderOps::CommandFailedArgs args{Trimmed(cmd)};
  KR_RaiseError(CommanderOps::CommandFailed(W0().ops), &args);
}

// Say text: succeeds with the text as its message.
void SayCommand(CommandResult* out, CommanderHandle cmd) { *out = {0, Trimmed(cmd)}; }

// Set name value: the property whose key is the atom name.
void SetCommand(CommandResult* out, CommanderHandle cmd) {
  ROPE name = CommanderOps::ArgN(W0().ops, cmd, 1, 0);
  ROPE value = CommanderOps::ArgN(W0().ops, cmd, 2, 0);
  CommanderOps::PutProp(W0().ops, cmd, W(Atom::MakeAtom(W0().atom, name, 0, Rope::kMaxInt)),
                        W(value));
  *out = {};
}

// Loop (uninterpreted): runs itself again in a child commander, without end.
void LoopCommand(CommandResult* out, CommanderHandle cmd) {
  *out = {CommanderOps::DoCommand(W0().ops, R("Loop"), cmd), nullptr};
}

// Capture line (uninterpreted): runs the line for its output and shows it in brackets.
void CaptureCommand(CommandResult* out, CommanderHandle cmd) {
  CommanderOps::RopeResult r;
  CommanderOps::DoCommandRope(W0().ops, &r, cmd->commandLine, nullptr, cmd);
  Write(cmd->out, "[");
  Write(cmd->out, r.out);
  Write(cmd->out, "]\n");
  *out = {r.result, nullptr};
}

// Again line (uninterpreted): runs the line on this very handle and returns its results.
void AgainCommand(CommandResult* out, CommanderHandle cmd) {
  CommanderOps::ExecuteCommand(W0().ops, out, cmd, cmd->commandLine);
}

// Raw (uninterpreted) and Line (interpreted): the command line exactly as received.
void LineCommand(CommandResult* out, CommanderHandle cmd) {
  Write(cmd->out, "<");
  Write(cmd->out, cmd->commandLine);
  Write(cmd->out, ">\n");
  *out = {};
}

// StackTrace flags: stands in for the outside command in the dialogue tests.
void StackTraceCommand(CommandResult* out, CommanderHandle cmd) {
  Write(cmd->out, "StackTrace");
  Write(cmd->out, cmd->commandLine);
  *out = {};
}

// Sleepy: pauses until aborted.
void SleepyCommand(CommandResult* out, CommanderHandle) {
  for (;;) Process::Pause(W0().process, Process::MsecToTicks(W0().process, 20));
  *out = {};
}

// PreRegister name, sandboxed: knows no command.
void UnknownCommand(CommandResult* out, CommanderHandle cmd) {
  *out = {W(A("Failure")), Rope::Concat(W0().rope, R("Unknown command: "), Trimmed(cmd))};
}

void Register(const char* name, const ProcDescriptor* proc, bool interpreted = true) {
  ROPE n = UXStrings::ToRope(W0().ux, name, Rope::kMaxInt);
  Commander::Register(W0().commander, n, proc, n, 0, interpreted);
}

}  // namespace

World& WithTestCommands(bool sandboxed) {
  static bool registered = [sandboxed] {
    using tavro::ProcOf;
    Register("Args", &ProcOf<ArgsCommand>);
    Register("Tokens", &ProcOf<ArgsCommand>, false);
    Register("Raise", &ProcOf<RaiseCommand>);
    Register("Say", &ProcOf<SayCommand>);
    Register("Set", &ProcOf<SetCommand>);
    Register("Loop", &ProcOf<LoopCommand>, false);
    Register("Capture", &ProcOf<CaptureCommand>, false);
    Register("Again", &ProcOf<AgainCommand>, false);
    Register("Raw", &ProcOf<LineCommand>, false);
    Register("Line", &ProcOf<LineCommand>);
    Register("StackTrace", &ProcOf<StackTraceCommand>);
    if (sandboxed) {
      Register("RedirectIO", &ProcOf<LineCommand>, false);
      Register("|", &ProcOf<LineCommand>, false);
      Register("PreRegister", &ProcOf<UnknownCommand>);
      Register("Sleep", &ProcOf<LineCommand>);
    } else {
      Register("Sleepy", &ProcOf<SleepyCommand>);
    }
    return true;
  }();
  (void)registered;
  return W0();
}

}  // namespace shelltest
