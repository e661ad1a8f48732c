// The test world and its own small commands, registered until the basic commands come.
#include "commander/tests/shell_world.h"

#include "runtime/interfaces/RuntimeError.h"

namespace shelltest {

namespace {

World gWorld;
World& Ops() { return gWorld; }

// The command line without its leading blank and trailing line feed.
ROPE Trimmed(CommanderHandle cmd) {
  ROPE line = cmd->commandLine;
  const int32_t n = Rope::Size(Ops().rope, line);
  int32_t start = n > 0 && Rope::Fetch(Ops().rope, line, 0) == ' ' ? 1 : 0;
  int32_t end = n > start && Rope::Fetch(Ops().rope, line, n - 1) == '\n' ? n - 1 : n;
  return Rope::Substr(Ops().rope, line, start, end - start);
}

void Write(IO::Stream s, ROPE r) { IO::WriteRope(Ops().io, s, r, 0, Rope::kMaxInt); }
void Write(IO::Stream s, const char* text) { Write(s, R(text)); }

// Echo a b: writes its arguments (token texts) with blanks between and a line feed.
void EchoCommand(CommandResult* out, CommanderHandle cmd) {
  ArgumentVector v = CommanderOps::Parse(Ops().ops, cmd, 0);
  for (Word i = 1; i < v->length; i++) {
    if (i > 1) Write(cmd->out, " ");
    Write(cmd->out, v->elements[i]);
  }
  Write(cmd->out, "\n");
  *out = {};
}

// Args: each argument as [token|literal] on a line of its own.
void ArgsCommand(CommandResult* out, CommanderHandle cmd) {
  for (int32_t i = 1;; i++) {
    ROPE token = CommanderOps::ArgN(Ops().ops, cmd, i, 0);
    if (token == nullptr) break;
    ROPE literal = CommanderOps::ArgN(Ops().ops, cmd, i, 1);
    Write(cmd->out, "[");
    Write(cmd->out, token);
    Write(cmd->out, "|");
    Write(cmd->out, literal);
    Write(cmd->out, "]\n");
  }
  *out = {};
}

void FailCommand(CommandResult* out, CommanderHandle cmd) {
  *out = {W(A("Failure")), Trimmed(cmd)};
}

// The command ";": the rest of a line after a semicolon, skipped after a failure.
void FailSkipCommand(CommandResult* out, CommanderHandle cmd) {
  Word previous = CommanderOps::GetProp(Ops().ops, cmd, W(A("Result")));
  if (previous == W(A("Failure"))) {
    *out = {W(A("Failure")), Rope::Concat(Ops().rope, R("Skipped: "), cmd->commandLine)};
    return;
  }
  CommandResult r;
  CommanderOps::ExecuteCommand(Ops().ops, &r, cmd, cmd->commandLine);
  *out = {r.result, nullptr};
}

void AbortCommand(CommandResult*, CommanderHandle) { KR_RaiseError(KR_Aborted, nullptr); }
void ErrorCommand(CommandResult*, CommanderHandle) { KR_RaiseUnnamedError(); }

// Raise text: raises CommanderOps.CommandFailed with the text.
void RaiseCommand(CommandResult*, CommanderHandle cmd) {
  CommanderOps::CommandFailedArgs args{Trimmed(cmd)};
  KR_RaiseError(CommanderOps::CommandFailed(Ops().ops), &args);
}

// Say text: succeeds with the text as its message.
void SayCommand(CommandResult* out, CommanderHandle cmd) { *out = {0, Trimmed(cmd)}; }

// Set name value: the property whose key is the atom name.
void SetCommand(CommandResult* out, CommanderHandle cmd) {
  ROPE name = CommanderOps::ArgN(Ops().ops, cmd, 1, 0);
  ROPE value = CommanderOps::ArgN(Ops().ops, cmd, 2, 0);
  CommanderOps::PutProp(Ops().ops, cmd, W(Atom::MakeAtom(Ops().atom, name, 0, Rope::kMaxInt)),
                        W(value));
  *out = {};
}

// Loop (uninterpreted): runs itself again in a child commander, without end.
void LoopCommand(CommandResult* out, CommanderHandle cmd) {
  *out = {CommanderOps::DoCommand(Ops().ops, R("Loop"), cmd), nullptr};
}

// Capture line (uninterpreted): runs the line for its output and shows it in brackets.
void CaptureCommand(CommandResult* out, CommanderHandle cmd) {
  CommanderOps::RopeResult r;
  CommanderOps::DoCommandRope(Ops().ops, &r, cmd->commandLine, nullptr, cmd);
  Write(cmd->out, "[");
  Write(cmd->out, r.out);
  Write(cmd->out, "]\n");
  *out = {r.result, nullptr};
}

// Again line (uninterpreted): runs the line on this very handle and returns its results.
void AgainCommand(CommandResult* out, CommanderHandle cmd) {
  CommanderOps::ExecuteCommand(Ops().ops, out, cmd, cmd->commandLine);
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
  for (;;) Process::Pause(Ops().process, Process::MsecToTicks(Ops().process, 20));
  *out = {};
}

// PreRegister name, sandboxed: knows no command.
void UnknownCommand(CommandResult* out, CommanderHandle cmd) {
  *out = {W(A("Failure")), Rope::Concat(Ops().rope, R("Unknown command: "), Trimmed(cmd))};
}

void Register(const char* name, const ProcDescriptor* proc, bool interpreted = true) {
  ROPE n = UXStrings::ToRope(Ops().ux, name, Rope::kMaxInt);
  Commander::Register(Ops().commander, n, proc, n, 0, interpreted);
}

}  // namespace

World& W0(bool sandboxed) {
  static bool started = [sandboxed] {
    KR_install_TavroCore(0);
    KR_install_OutsidePackage(0);
    KR_CommitInstallation();
    KR_run_OutsidePackage(0);
    KR_install_ShellPackage(0);
    KR_CommitInstallation();
    KR_run_ShellPackage(0);
    World& w = gWorld;
    w.ops = tavro::Import(CommanderOps::kInterface);
    w.backdoor = tavro::Import(CommanderBackdoor::kInterface);
    w.commander = tavro::Import(Commander::kInterface);
    w.io = tavro::Import(IO::kInterface);
    w.atom = tavro::Import(Atom::kInterface);
    w.rope = tavro::Import(Rope::kInterface);
    w.ux = tavro::Import(UXStrings::kInterface);
    w.process = tavro::Import(Process::kInterface);
    KR_CommitInstallation();
    using tavro::ProcOf;
    Register("Echo", &ProcOf<EchoCommand>);
    Register("Args", &ProcOf<ArgsCommand>);
    Register("Tokens", &ProcOf<ArgsCommand>, false);
    Register("Fail", &ProcOf<FailCommand>);
    Register(";", &ProcOf<FailSkipCommand>);
    Register("Abort", &ProcOf<AbortCommand>);
    Register("ERROR", &ProcOf<ErrorCommand>);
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
    } else {
      Register("Sleepy", &ProcOf<SleepyCommand>);
    }
    return true;
  }();
  (void)started;
  return gWorld;
}

}  // namespace shelltest
