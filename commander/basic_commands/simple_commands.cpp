// CommanderBasicCommandsImpl: the simple commands: the comment names, Abort, Answerback,
// Date, Echo, ERROR, Fail, ";", Sleep, Unregister and Version.
#include "commander/basic_commands/basic_commands.h"

using namespace tavro;

namespace basic_commands {

void CommentCommand(CommandResult*, CommanderHandle) {}

void AbortCommand(CommandResult*, CommanderHandle) { KR_RaiseError(KR_Aborted, nullptr); }

void ErrorCommand(CommandResult*, CommanderHandle) { KR_RaiseUnnamedError(); }

// The result and the message written on the command line: a value, then the rest of the line.
void AnswerbackCommand(CommandResult* out, CommanderHandle cmd) {
  IO::Stream s = IO::RopeInput(F.io, cmd->commandLine, nullptr);
  Word value = 0;
  ROPE msg = nullptr;
  EndsStream([&] { value = IO::ReadValue(F.io, s); });
  if (value != 0) EndsStream([&] { msg = IO::ReadLine(F.io, s); });
  IO::CloseStream(F.io, s, false);
  Return(out, value, msg);
}

void DateCommand(CommandResult*, CommanderHandle cmd) {
  PutFormat(cmd->out, F.r.lineFormat, IO::TimeValue(BasicTime::CurrentTime(F.basicTime)));
}

void EchoCommand(CommandResult*, CommanderHandle cmd) {
  ArgumentVector args = CommanderOps::Parse(F.commanderOps, cmd, 0);
  bool newline = true, spacing = true, written = false;
  for (Word i = 1; i < args->length; i++) {
    ROPE arg = args->elements[i];
    if (Equal(arg, F.r.switchN, true)) {
      newline = !newline;
    } else if (Equal(arg, F.r.switchS, true)) {
      spacing = !spacing;
    } else {
      if (spacing && written) IO::WriteChar(F.io, cmd->out, ' ');
      Put(cmd->out, arg);
      written = true;
    }
    Process::CheckForAbort(F.process);
  }
  if (newline) IO::WriteChar(F.io, cmd->out, '\n');
}

// Fails with the command line as its message, without the framing blank and line feed.
void FailCommand(CommandResult* out, CommanderHandle cmd) {
  ROPE line = cmd->commandLine;
  if (Match(F.r.framedLine, line, true)) line = Substr(line, 1, Size(line) - 2);
  Failure(out, line);
}

// ";": runs the rest of the line unless the command before it failed.
void FailSkipCommand(CommandResult* out, CommanderHandle cmd) {
  ROPE line = cmd->commandLine;
  if (IsFailure(CommanderOps::GetProp(F.commanderOps, cmd, W(F.a.Result)))) {
    if (Rope::SkipOver(F.rope, line, 0, F.r.whiteSpace) >= Size(line)) return;
    Failure(out, Cat(F.r.skipped, line));
    return;
  }
  CommandResult r{};
  CommanderOps::ExecuteCommand(F.commanderOps, &r, cmd, line);
  Return(out, r.result, nullptr);
}

void SleepCommand(CommandResult* out, CommanderHandle cmd) {
  ArgumentVector args = CommanderOps::Parse(F.commanderOps, cmd, 0);
  if (args->length != 2) return Failure(out, F.r.usageSleep);
  int32_t seconds = 0;
  if (!ToInt(args->elements[1], &seconds) || seconds < 0) return Failure(out, F.r.badArg);
  Process::Pause(F.process, Process::SecondsToTicks(F.process, Word(seconds)));
}

void UnregisterCommand(CommandResult* out, CommanderHandle cmd) {
  int names = 0;
  while (ROPE name = CommanderOps::NextArgument(F.commanderOps, cmd, 0)) {
    names++;
    CommandProcData pd = Commander::Lookup(F.commander, name);
    if (pd == nullptr || pd->proc == nullptr) Fail(Format(F.r.notFound, IO::RopeValue(name)));
    Commander::Register(F.commander, name, nullptr, nullptr, 0, true);
  }
  if (names == 0) Failure(out, OwnDoc(cmd));
}

// Version [n]: the first n of the major, minor and patch numbers (at least the major).
void VersionCommand(CommandResult*, CommanderHandle cmd) {
  int32_t n = 2;
  if (ROPE arg = CommanderOps::NextArgument(F.commanderOps, cmd, 0)) {
    uint32_t count = 0;
    if (!ToCard(arg, &count)) Fail(OwnDoc(cmd));
    n = int32_t(count);  // counted as a signed number: 0 and 1 both mean the major alone
  }
  const SystemVersion::ReleaseRec* release = SystemVersion::Release(F.systemVersion);
  IO::Value major = IO::CardValue(uint32_t(release->major));
  IO::WriteValue(F.io, cmd->out, &major);
  n--;
  for (Word number : {release->minor, release->patch}) {
    if (n > 0) PutFormat(cmd->out, F.r.minorFormat, IO::CardValue(uint32_t(number)));
    n--;
  }
  IO::WriteChar(F.io, cmd->out, '\n');
}

}  // namespace basic_commands
