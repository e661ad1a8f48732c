// CommanderBasicCommandsImpl: History, Redo and the switches Verbose, Terse, Statistics
// and HistoryLog, which read or change the per-handle state the interpreter keeps in a
// handle's tool data.
#include "commander/basic_commands/basic_commands.h"

using namespace tavro;

namespace basic_commands {

namespace {

CommandToolData ToolData(CommanderHandle cmd) {
  return cmd == nullptr ? nullptr : CommanderBackdoor::GetCommandToolData(F.commanderBackdoor, cmd);
}

// Reads the next token of s with the outside reader's default classifier.
ROPE ReadPlainToken(IO::Stream s) {
  IO::TokenResult t{};
  IO::ReadToken(F.io, &t, s, *IO::TokenClassifier(F.io));
  return t.token;
}

// Whether prefix begins, ignoring case, the command name of line: its first word after
// the last "/" or ">" in it.
bool IsCommandPrefix(ROPE prefix, ROPE line) {
  const int32_t n = Size(line);
  int32_t start = 0, end = 0;
  for (; end < n; end++) {
    const CHAR c = Fetch(line, end);
    if (c == ' ') break;
    if (c == '/' || c == '>') start = end + 1;
  }
  const int32_t len = Size(prefix);
  if (len > end - start) return false;
  return Equal(prefix, Substr(line, start, len), false);
}

// Whether line would run "Redo" (under any of its names) as its first command.
bool IsRedoLine(ROPE line) {
  ROPE name = nullptr;
  Catch([&] { name = GetWord(IO::RopeInput(F.io, line, nullptr)); },
        [](SignalId s, void*) { return s == CommanderOps::CommandFailed(F.commanderOps); });
  if (name == nullptr) return false;
  CommandProcData pd = Commander::Lookup(F.commander, name);
  return pd != nullptr && pd->proc == &ProcOf<RedoCommand>;
}

// The history entries this process is redoing right now, innermost first. A line redone
// that runs "Redo" again (after a ";", or through an alias) must not pick an entry it is
// already inside of, or it would run itself without end. The frames live on the stack;
// the pointer to the innermost is the process's own.
struct RedoFrame {
  HistoryEntry entry;
  RedoFrame* outer;
};
thread_local RedoFrame* gRedoing = nullptr;
struct RedoGuard {
  RedoFrame frame;
  explicit RedoGuard(HistoryEntry e) : frame{e, gRedoing} { gRedoing = &frame; }
  ~RedoGuard() { gRedoing = frame.outer; }
  RedoGuard(const RedoGuard&) = delete;
  RedoGuard& operator=(const RedoGuard&) = delete;
};
bool BeingRedone(HistoryEntry e) {
  for (RedoFrame* f = gRedoing; f != nullptr; f = f->outer)
    if (f->entry == e) return true;
  return false;
}

}  // namespace

// History [-%] [+%] [-d] [+d] [n]
void HistoryCommand(CommandResult* out, CommanderHandle cmd) {
  int32_t count = 10;
  bool prompt = true, duplicates = true;
  IO::Stream s = IO::RopeInput(F.io, cmd->commandLine, nullptr);
  IO::SkipBlanks(F.io, s, true);
  while (!IO::AtEnd(F.io, s)) {
    ROPE token = ReadPlainToken(s);
    if (Equal(token, F.r.noPrompt, true)) {
      prompt = false;
    } else if (Equal(token, F.r.withPrompt, true)) {
      prompt = true;
    } else if (Equal(token, F.r.noDuplicates, true)) {
      duplicates = false;
    } else if (Equal(token, F.r.withDuplicates, true)) {
      duplicates = true;
    } else {
      uint32_t n = 0;
      if (!ToCard(token, &n)) return Failure(out, F.r.usageHistory);
      count = int32_t(n);  // a count negative as a signed number lists nothing
    }
    IO::SkipBlanks(F.io, s, true);
  }
  IO::CloseStream(F.io, s, false);

  SymTab::Ref seen = duplicates ? nullptr : SymTab::Create(F.symTab, 17, false);
  LIST taken = nullptr;  // oldest first, since it is built by pushing
  CommandToolData td = ToolData(cmd);
  for (HistoryEntry e = td == nullptr ? nullptr : td->history; e != nullptr && count > 0;
       e = e->next) {
    ROPE line = e->commandLine;
    if (Equal(line, F.r.empty, true)) continue;
    if (seen != nullptr) {
      SymTab::FetchResult found{};
      SymTab::Fetch(F.symTab, &found, seen, line);
      if (found.found) continue;
      SymTab::Insert(F.symTab, seen, line, W(F.a.seen));
    }
    taken = Cons(W(line), taken);
    count--;
  }
  for (LIST l = taken; l != nullptr; l = l->rest) {
    if (prompt) Put(cmd->out, F.r.historyPrompt);
    PutLine(cmd->out, As<ROPE>(l->first));
  }
  Return(out, W(F.a.OK), nullptr);
}

// Redo [prefix]: runs again the newest recorded line whose command name begins with prefix.
void RedoCommand(CommandResult* out, CommanderHandle cmd) {
  CommandToolData td = ToolData(cmd);
  IO::Stream s = IO::RopeInput(F.io, cmd->commandLine, nullptr);
  IO::SkipBlanks(F.io, s, true);
  ROPE prefix = IO::AtEnd(F.io, s) ? nullptr : ReadPlainToken(s);
  IO::SkipBlanks(F.io, s, true);
  if (!IO::AtEnd(F.io, s)) return Failure(out, F.r.usageRedo);
  IO::CloseStream(F.io, s, false);
  for (HistoryEntry e = td == nullptr ? nullptr : td->history; e != nullptr; e = e->next) {
    ROPE line = e->commandLine;
    if (Equal(line, F.r.empty, true)) continue;
    if (prefix != nullptr && !IsCommandPrefix(prefix, line)) continue;
    if (IsRedoLine(line) || BeingRedone(e)) continue;
    PutLine(cmd->out, line);
    CommandResult r{};
    {
      RedoGuard guard(e);
      CommanderOps::ExecuteCommand(F.commanderOps, &r, cmd, line);
    }
    // The history records the command that was redone, not the Redo line.
    if (td->current != nullptr) td->current->commandLine = line;
    *out = r;
    return;
  }
  Failure(out, Format(F.r.noCommand, IO::RopeValue(prefix)));
}

// Verbose, Terse, Statistics or HistoryLog [locally] [on|off|toggle|?]
void ControlCommand(CommandResult*, CommanderHandle cmd) {
  enum { kSet, kToggle, kQuery } op = kSet;
  bool value = true, local = false;
  CommandToolData td = ToolData(cmd);
  ROPE arg = CommanderOps::NextArgument(F.commanderOps, cmd, 0);
  if (arg != nullptr && Equal(arg, F.r.locally, false)) {
    local = true;
    arg = CommanderOps::NextArgument(F.commanderOps, cmd, 0);
  }
  if (CommanderOps::NextArgument(F.commanderOps, cmd, 0) != nullptr) Fail(OwnDoc(cmd));
  if (td == nullptr) return;
  if (arg != nullptr) {
    if (Equal(arg, F.r.on, false))
      value = true;
    else if (Equal(arg, F.r.off, false))
      value = false;
    else if (Equal(arg, F.r.toggle, false))
      op = kToggle;
    else if (Equal(arg, F.r.query, false))
      op = kQuery;
    else
      Fail(OwnDoc(cmd));
  }
  const ATOM which = As<ATOM>(OwnClientData(cmd));
  uint32_t bit = CommanderFlags::kVerbose;
  if (which == F.a.Statistics) bit = CommanderFlags::kStatistics;
  if (which == F.a.HistoryLog) bit = CommanderFlags::kHistoryLog;
  const bool inverted = which == F.a.Terse;  // Terse on is verbose off
  const bool current = ((td->flags & bit) != 0) != inverted;
  if (op == kQuery) {
    Put(cmd->out, Atom::GetPName(F.atom, which));
    Put(cmd->out, current ? F.r.isOn : F.r.isOff);
    return;
  }
  const bool state = op == kToggle ? !current : value;
  for (CommandToolData t = td; t != nullptr;
       t = local || t->parent == nullptr ? nullptr : ToolData(t->parent)) {
    if (state != inverted)
      t->flags |= bit;
    else
      t->flags &= ~Word(bit);
  }
}

}  // namespace basic_commands
