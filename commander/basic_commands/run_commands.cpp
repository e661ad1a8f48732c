// CommanderBasicCommandsImpl: commands that take a command line from their arguments and
// have the interpreter run it: Shift, ShiftInterp and Command, ResultOf, PrevResult, Time,
// the three priority commands, Commander (a nested loop) and Map.
#include "commander/basic_commands/basic_commands.h"
#include "runtime/monitor.h"

using namespace tavro;

namespace basic_commands {

// Runs the line in a new child commander, which interprets it afresh.
void ShiftCommand(CommandResult* out, CommanderHandle cmd) {
  Return(out, CommanderOps::DoCommand(F.commanderOps, cmd->commandLine, cmd), nullptr);
}

void ResultOfCommand(CommandResult* out, CommanderHandle cmd) {
  Word r = CommanderOps::DoCommand(F.commanderOps, cmd->commandLine, cmd);
  Return(out, r, Format(F.r.resultFormat, IO::RefValue(r)));
}

// Gives the recorded result of the previous command again, so it stays recorded.
void PrevResultCommand(CommandResult* out, CommanderHandle cmd) {
  Word r = List::Assoc(F.list, W(F.a.Result), cmd->propertyList);
  Return(out, r, Format(F.r.prevResultFormat, IO::RefValue(r)));
}

namespace {

// The microseconds of a pulse count. BasicTime.PulsesToMicroseconds gives a CARD, which holds
// about 4295 seconds and saturates beyond; a count that does not fit is taken in halves.
uint64_t Microseconds(uint32_t pulses) {
  const uint32_t us = BasicTime::PulsesToMicroseconds(F.basicTime, pulses);
  if (us != UINT32_MAX || pulses < 2) return us;
  return Microseconds(pulses / 2) + Microseconds(pulses - pulses / 2);
}

}  // namespace

void TimeCommand(CommandResult* out, CommanderHandle cmd) {
  const BasicTime::GMT start = BasicTime::CurrentTime(F.basicTime);
  const uint32_t p0 = BasicTime::ClockPulses(F.basicTime);
  Word r = CommanderOps::DoCommand(F.commanderOps, cmd->commandLine, cmd);
  const uint32_t pulses = BasicTime::ClockPulses(F.basicTime) - p0;
  const int32_t seconds =
      BasicTime::SecondsBetween(F.basicTime, start, BasicTime::CurrentTime(F.basicTime));
  // The pulse count covers runs well beyond 10000 seconds; the calendar clock, which only
  // chooses the form, shows longer runs in whole seconds.
  if (seconds < 10000) {
    const float t = BasicTime::PulsesToSecs(F.basicTime, pulses);
    if (t < 60.0f) {
      PutFormat(cmd->out, F.r.runningTime, IO::RealValue(t));
    } else {
      const uint64_t us = Microseconds(pulses);
      IO::Value v1 = IO::RealValue(t), v2 = IO::IntValue(int32_t(us / 1000000)),
                v3 = IO::IntValue(int32_t(us % 1000000 / 1000));
      IO::WriteFormat(F.io, cmd->out, F.r.runningTimeMs, &v1, &v2, &v3);
    }
  } else {
    IO::Value v1 = IO::IntValue(seconds), v2 = IO::IntValue(seconds), v3 = IO::NoValue();
    IO::WriteFormat(F.io, cmd->out, F.r.runningTimeLong, &v1, &v2, &v3);
  }
  Return(out, r, nullptr);
}

// Runs the rest of the line in the same handle at another priority, and restores the old
// one however the line ends.
void PriorityCommand(CommandResult* out, CommanderHandle cmd) {
  const Word old = Process::GetPriority(F.process);
  const Word which = OwnClientData(cmd);
  Word priority = 0;
  if (which == W(F.a.Foreground))
    priority = Process::kForeground;
  else if (which == W(F.a.Background))
    priority = Process::kBackground;
  else if (which == W(F.a.Normal))
    priority = Process::kNormal;
  else
    KR_RaiseUnnamedError();
  Process::SetPriority(F.process, priority);
  CommandResult r{};
  Guarded([&] { CommanderOps::ExecuteCommand(F.commanderOps, &r, cmd, cmd->commandLine); },
          [&] { Process::SetPriority(F.process, old); });
  Process::SetPriority(F.process, old);
  *out = r;
}

// Commander [name value ...]: a nested loop on the same input, with the pairs as its own
// properties in front of the parent's.
void CommanderCommand(CommandResult* out, CommanderHandle cmd) {
  CommanderHandle child =
      CommanderOps::CreateFromStreams(F.commanderOps, nullptr, nullptr, nullptr, cmd);
  LIST props = nullptr;
  while (ROPE name = CommanderOps::NextArgument(F.commanderOps, cmd, 0)) {
    ROPE value = CommanderOps::NextArgument(F.commanderOps, cmd, 0);
    props = Atom::PutPropOnList(F.atom, props, W(Atom::MakeAtom(F.atom, name, 0, Rope::kMaxInt)),
                                W(value));
  }
  while (props != nullptr) {
    LIST next = props->rest;
    props->rest = child->propertyList;
    child->propertyList = props;
    props = next;
  }
  if (CommanderOps::ReadEvalPrintLoop(F.commanderOps, child)) Failure(out, nullptr);
}

// Map [switches] command arg ...: runs "command arg" for each arg; switch words may stand
// anywhere.
void MapCommand(CommandResult* out, CommanderHandle cmd) {
  CommanderOps::ListResult args{};
  ROPE parseFailure = nullptr;
  if (!Catch([&] { CommanderOps::ParseToList(F.commanderOps, &args, cmd, 0); },
             [&](SignalId s, void* a) {
               if (s != CommanderOps::CommandFailed(F.commanderOps)) return false;
               parseFailure = static_cast<CommanderOps::CommandFailedArgs*>(a)->msg;
               return true;
             }))
    return Failure(out, parseFailure);
  uint32_t bits = 0;  // one bit per letter, a = bit 0
  auto on = [&](char letter) { return (bits & (1u << (letter - 'a'))) != 0; };
  ROPE command = nullptr;
  int ran = 0, failed = 0;
  Word result = 0;
  for (LIST l = args.list; l != nullptr; l = l->rest) {
    ROPE arg = As<ROPE>(l->first);
    if (Match(F.r.switchPattern, arg, true)) {
      bool sense = true;
      for (int32_t i = 1, n = Rope::Length(F.rope, arg); i < n; i++) {
        const CHAR c = Rope::Lower(F.rope, Fetch(arg, i));
        if (c >= 'a' && c <= 'z') {
          if (sense)
            bits |= 1u << (c - 'a');
          else
            bits &= ~(1u << (c - 'a'));
          sense = true;
        } else if (c == '~') {
          sense = !sense;
        } else {
          sense = true;
        }
      }
    } else if (command == nullptr) {
      if (on('x') && Rope::SkipTo(F.rope, arg, 0, F.r.star) < Size(arg))
        return Failure(out, F.r.starInCommand);
      command = Rope::Concat(F.rope, arg, F.r.blank);
    } else {
      result = CommanderOps::DoCommand(F.commanderOps, Rope::Concat(F.rope, command, arg), cmd);
      ran++;
      if (!IsFailure(result)) {
        if (on('s')) return Return(out, result, nullptr);
      } else {
        failed++;
        if (on('q')) return Failure(out, nullptr);
      }
    }
  }
  if ((on('a') && failed > 0) || (on('e') && failed == ran)) return Failure(out, nullptr);
  Return(out, result, nullptr);
}

}  // namespace basic_commands
