// CommanderOpsImpl: running command lines. A line is split into commands at unquoted ";"
// and "|"; each command is looked up (with the "PreRegister" fallback), its argument text
// cut, redirected (handed to "RedirectIO") or substituted, and its procedure run with the
// handle's streams as process properties. CommanderOps.CommandFailed becomes the result
// "Failure" and a printed message.
#include "commander/commander_ops_impl.h"

using namespace tavro;

namespace commander {

namespace {

// Commands running in this process, one level per ExecuteCommand; a plain counter (no
// collected reference), kept right on unwinding by the guard's destructor.
thread_local int gNesting = 0;
struct NestingGuard {
  NestingGuard() { gNesting++; }
  ~NestingGuard() { gNesting--; }
};

bool Usable(CommandProcData pd) { return pd != nullptr && pd->proc != nullptr; }

bool IsChar(ROPE r, CHAR ch) {
  RopeReader c(r);
  return c.size() == 1 && c[0] == ch;
}

// The value of CommanderOps.CommandFailed's argument record.
ROPE FailMessage(void* args) {
  return args == nullptr ? nullptr : static_cast<CommanderOps::CommandFailedArgs*>(args)->msg;
}

void ExecuteBasicCommand(CommandResult* out, CommanderHandle cmd, ROPE name, ROPE arguments);

void DoLookup(CommanderHandle cmd, ROPE name) {
  CommandProcData pd = Commander::Lookup(F.commander, name);
  ROPE use = name;
  if (!Usable(pd)) {
    CommandResult r{};
    ROPE m = nullptr;
    if (!Catch([&] { ExecuteBasicCommand(&r, cmd, F.rPreRegister, name); },
               [&](SignalId s, void* args) {
                 if (s != CommandFailedId()) return false;
                 m = FailMessage(args);
                 return true;
               }))
      Fail(Rope::Cat(F.rope, RopeOf("Failed in PreRegister "), name, RopeOf(": "), m, nullptr));
    if (IsRope(r.result)) use = As<ROPE>(r.result);
    pd = Commander::Lookup(F.commander, use);
    if (!Usable(pd))
      Fail(Rope::Cat(F.rope, RopeOf("PreRegister "), name, RopeOf(" failed to register "), use,
                     nullptr));
  }
  cmd->procData = pd;
  cmd->command = use;
}

// What the cutting of an interpreted command has found so far.
struct Setup {
  CommanderHandle cmd;
  ROPE line;
  int32_t n;
  ROPE from = nullptr, to = nullptr;
  bool append = false;
};

// The "<" or ">" at b: a redirection when a blank or tab comes before it. Takes the sign
// and the file name out of the line and gives true; gives false for an ordinary character.
bool NoteRedirection(Setup& st, int32_t b, bool input) {
  const CHAR before = RopeReader(st.line)[b - 1];
  if (before != ' ' && before != '\t') return false;
  if (input && st.from != nullptr) Fail(RopeOf("Error: Multiple input redirection"));
  if (!input && st.to != nullptr) Fail(RopeOf("Error: Multiple output redirection"));
  IO::Stream s = ObtainRIS(st.line);
  IO::SetPosition(F.io, s, b + 1);
  if (!input && !IO::AtEnd(F.io, s) && IO::LookAhead(F.io, s) == '>') {
    IO::ReadChar(F.io, s);
    st.append = true;
  }
  CommanderOps::TokenResult t;
  GetCmdToken(&t, s);
  if (t.literal == nullptr) Fail(RopeOf("Error: Invalid redirection syntax"));
  const int32_t end = IO::Position(F.io, s);
  ReleaseRIS(s);
  ROPE file = DoSubstitutions(st.cmd, t.literal);
  // A name that substitution made reaches "RedirectIO" as one quoted word, so a value
  // cannot add switches or commands.
  if (file != t.literal) file = Convert::QuoteRope(F.convert, file, true);
  (input ? st.from : st.to) = file;
  st.line = Rope::Replace(F.rope, st.line, b, end - b, nullptr);
  st.n = Size(st.line);
  return true;
}

// Looks the command up and sets its commandLine from the line after the name (pos on);
// gives the rest of the line after the command's terminator, or NIL.
ROPE CommandSetup(CommanderHandle cmd, ROPE line, ROPE name, int32_t pos) {
  DoLookup(cmd, name);
  if (!cmd->procData->interpreted) {
    cmd->commandLine = EnsureWhitespace(Substr(line, pos));
    return nullptr;
  }
  Setup st{cmd, line, Size(line)};
  int32_t terminator = -1;
  bool pipe = false;
  // The scan starts at the name's end with the quote and parenthesis rules, so a quote
  // or group right after the name is taken whole.
  for (int32_t b = FindTerminator(st.line, 0, "|;<>", pos); b < st.n;) {
    const CHAR c = RopeReader(st.line)[b];
    bool ordinary = false;
    if (c == ';') {
      terminator = b;
      break;
    } else if (c == '|') {
      if (st.to != nullptr) Fail(RopeOf("Error: Multiple output redirection"));
      terminator = b;
      pipe = true;
      break;
    } else {
      ordinary = !NoteRedirection(st, b, c == '<');
    }
    b = FindTerminator(st.line, 0, "|;<>", ordinary ? b + 1 : b);
  }
  if (terminator < 0) terminator = st.n;
  ROPE rest = terminator < st.n ? Substr(st.line, terminator) : nullptr;
  if (pipe || st.from != nullptr || st.to != nullptr) {
    DoLookup(cmd, F.rRedirectIO);
    ROPE switches = nullptr;
    if (st.from != nullptr) switches = Rope::Cat(F.rope, RopeOf(" -from "), st.from, nullptr, nullptr, nullptr);
    if (st.to != nullptr)
      switches = Rope::Cat(F.rope, switches, RopeOf(st.append ? " -append " : " -to "), st.to,
                           nullptr, nullptr);
    if (pipe) switches = Cat(switches, RopeOf(" -pipe"));
    cmd->commandLine = Cat(switches, EnsureWhitespace(Substr(st.line, 0, terminator)));
  } else {
    ROPE args = EnsureWhitespace(Substr(st.line, pos, terminator - pos));
    // The command ";" runs its piece of the line again with ExecuteCommand, which
    // substitutes it then: substituted text is never cut or substituted a second time.
    cmd->commandLine = IsChar(name, ';') ? args : DoSubstitutions(cmd, args);
  }
  return rest;
}

struct ProcCall {
  CommandResult* out;
  CommanderHandle cmd;
};
void CallProc(void* data) {
  auto c = static_cast<ProcCall*>(data);
  CallAs<void(CommandResult*, CommanderHandle)>(c->cmd->procData->proc, c->out, c->cmd);
}

void CommandWithProcessProps(CommandResult* out, CommanderHandle cmd) {
  LIST pairs = HandleProcessProps(cmd);
  CommandToolData td = GetCommandToolData(cmd);
  if (td == nullptr || (td->flags & CommanderFlags::kVerbose) != 0) {
    IO::WriteRope(F.io, cmd->err, RopeOf(" *** "), 0, Rope::kMaxInt);
    IO::WriteRope(F.io, cmd->err, cmd->command, 0, Rope::kMaxInt);
    IO::WriteRope(F.io, cmd->err, cmd->commandLine, 0, Rope::kMaxInt);
  }
  *out = CommandResult{};
  ProcCall call{out, cmd};
  WithProcessProps(pairs, &CallProc, &call);
}

void ExecuteBasicCommand(CommandResult* out, CommanderHandle cmd, ROPE name, ROPE arguments) {
  cmd->command = name;
  cmd->commandLine = EnsureWhitespace(arguments);
  cmd->procData = Commander::Lookup(F.commander, name);
  if (!Usable(cmd->procData)) Fail(Cat(RopeOf("Unknown command: "), name));
  CommandWithProcessProps(out, cmd);
  if (out->result == W(F.aFailure)) Fail(out->msg);
}

}  // namespace

LIST HandleProcessProps(CommanderHandle cmd) {
  LIST pairs = nullptr;
  auto add = [&](ATOM key, Word value) {
    if (value != ProcessProps::GetProperty(F.processProps, W(key)))
      pairs = Atom::PutPropOnList(F.atom, pairs, W(key), value);
  };
  add(F.aCommanderHandle, W(cmd));
  add(F.aStdIn, W(cmd->in));
  add(F.aStdOut, W(cmd->out));
  add(F.aErrOut, W(cmd->err));
  return pairs;
}

void WithProcessProps(LIST pairs, void (*f)(void* data), void* data) {
  if (pairs == nullptr) return f(data);
  // The procedure value finds f and its data through its own descriptor.
  struct Inner {
    ProcDescriptor desc;
    void (*f)(void*);
    void* data;
    static Word Code(Word self) {
      auto in = As<Inner*>(self);
      in->f(in->data);
      return 0;
    }
  } inner{{W(&Inner::Code), 0}, f, data};
  ProcessProps::WithProperties(F.processProps, pairs, &inner.desc);
}

void ExecuteCommand(CommandResult* out, CommanderHandle cmd, ROPE line) {
  NestingGuard nesting;
  Word result = 0;
  ROPE msg = nullptr;
  for (ROPE rest = line; rest != nullptr;) {
    if (PrivateData own = PrivateOf(cmd)) own->lastMessage = nullptr;
    const ROPE current = rest;
    bool empty = false;
    ROPE failMsg = nullptr;
    const bool ok = Catch(
        [&] {
          rest = nullptr;
          if (gNesting > kMaxNesting) Fail(RopeOf("Too many nested commands"));
          IO::Stream s = ObtainRIS(current);
          IO::TokenResult name{};
          if (!Catch([&] { IO::ReadToken(F.io, &name, s, Classifier()); },
                     [&](SignalId sig, void*) { return sig == IO::StreamEnd(F.io); })) {
            ReleaseRIS(s);
            empty = true;
            return;
          }
          const int32_t pos = IO::Position(F.io, s);
          ReleaseRIS(s);
          rest = CommandSetup(cmd, current, name.token, pos);
          CommandResult r;
          CommandWithProcessProps(&r, cmd);
          result = r.result;
          msg = r.msg;
        },
        [&](SignalId s, void* args) {
          if (s != CommandFailedId()) return false;
          failMsg = FailMessage(args);
          return true;
        });
    if (empty) break;
    if (!ok) {
      result = W(F.aFailure);
      msg = failMsg;
    }
    PutMsg(cmd, msg);
    PutProp(cmd, W(F.aResult), result);
    PutProp(cmd, W(F.aMsg), W(msg));
  }
  *out = CommandResult{result, msg};
}

Word DoCommand(ROPE line, CommanderHandle parent) {
  CommanderHandle child = CreateFromStreams(0, 0, 0, parent);
  CommandResult r;
  ExecuteCommand(&r, child, line);
  return r.result;
}

void DoCommandRope(CommanderOps::RopeResult* out, ROPE line, ROPE in, CommanderHandle parent) {
  IO::Stream output = IO::RopeOutput(F.io, 0);
  IO::Stream input = IO::RopeInput(F.io, in, 0);
  // The messages go into the output too.
  CommanderHandle child = CreateFromStreams(input, output, output, parent);
  CommandResult r;
  ExecuteCommand(&r, child, line);
  *out = {IO::OutputRope(F.io, output, true), r.result};
}

void BeforeProcessing(CommanderHandle cmd, const CommanderSys::Stamp* start, ROPE line) {
  CommandToolData td = GetCommandToolData(cmd);
  if (td == nullptr) return;
  if (td->current == nullptr)
    td->current = static_cast<CommandStatistics>(
        KR_NewObject(sizeof(CommandStatisticsRec), F.statisticsType));
  CommandStatistics c = td->current;
  const Word count = c->count + 1;
  *c = CommandStatisticsRec{};
  c->count = Word(int32_t(count));
  c->commandLine = line;
  c->start = start->time;
  c->elapsed = W(0.0f);
  if (td->before != nullptr) CallAs<void(CommanderHandle)>(td->before, cmd);
}

void AfterProcessing(CommanderHandle cmd, const CommanderSys::Stamp* start, Word result,
                     ROPE msg) {
  CommanderSys::Stamp now;
  CommanderSys::TimeStamp(F.commanderSys, &now);
  const float elapsed =
      float(BasicTime::SecondsBetween(F.basicTime, start->time, now.time)) +
      float(int64_t(now.microseconds) - int64_t(start->microseconds)) / 1.0e6f;
  CommandToolData td = GetCommandToolData(cmd);
  if (td == nullptr) return;
  if (td->current == nullptr)
    td->current = static_cast<CommandStatistics>(
        KR_NewObject(sizeof(CommandStatisticsRec), F.statisticsType));
  CommandStatistics c = td->current;
  c->result = result;
  c->msg = msg;
  c->elapsed = W(elapsed);
  c->nestedHistory = td->nestedHistory;
  if ((td->flags & CommanderFlags::kHistoryLog) != 0) {
    auto h = static_cast<HistoryEntry>(KR_NewObject(sizeof(HistoryEntryRec), F.historyEntryType));
    static_cast<CommandStatisticsRec&>(*h) = *c;
    h->next = td->history;
    td->history = h;
    td->nestedHistory = nullptr;
    if (td->parent != nullptr)
      if (CommandToolData ptd = GetCommandToolData(td->parent)) ptd->nestedHistory = td->history;
  }
  if (td->after != nullptr) CallAs<void(CommanderHandle)>(td->after, cmd);
}

}  // namespace commander
