// CommanderOpsImpl: the read-evaluate-print loop. It prompts, reads a line, runs it and
// records it, and survives aborts, DEL and errors nobody catches; the last become a
// dialogue on the root commander's streams.
#include "commander/commander_ops_impl.h"

using namespace tavro;

namespace commander {

namespace {

// The state of one loop; its procedure values find it through their descriptors.
struct LoopState;
struct LoopProc {
  ProcDescriptor desc;
  LoopState* st;
};
struct LoopState {
  CommanderHandle cmd;
  CommandToolData td;
  bool failed;
  LoopProc loop, uncaught;
};

// All looks off but italic, the text, italic off, a line feed.
void PutItalics(IO::Stream s, ROPE text) {
  IO::Value looks = IO::RopeValue(F.onlyItalic), t = IO::RopeValue(text),
            off = IO::RopeValue(F.italicOff);
  IO::WriteFormat(F.io, s, F.italicsFormat, &looks, &t, &off);
}

void Write(IO::Stream s, const char* text) {
  IO::WriteRope(F.io, s, RopeOf(text), 0, Rope::kMaxInt);
}

bool IsFailure(Word result) { return result == W(F.aFailure); }

// Reads one line; gives 1 at the end of the input, 2 when DEL was typed and 3 when the line
// is longer than IO::kMaxLine, else 0.
int ReadLine(IO::Stream in, ROPE* line) {
  int how = 0;
  Catch([&] { *line = IO::ReadLine(F.io, in); },
        [&](SignalId s, void* args) {
          if (s == IO::StreamEnd(F.io)) how = 1;
          if (s == IO::DelTyped(F.io)) how = 2;
          if (s == IO::StreamFailure(F.io)) {
            auto a = static_cast<const IO::StreamFailureArgs*>(args);
            if (a != nullptr && a->stream == in && a->code == IO::kTooLong) how = 3;
          }
          return how != 0;
        });
  return how;
}

// Asks the user on the root's streams what to do about an uncaught error: 0 back to the
// top of the loop, 1 on to the system debugger, 2 run *command and ask again.
int ErrorPrompt(CommanderHandle root, ROPE description, ROPE* command) {
  int action = 0;
  Catch(
      [&] {
        Write(root->err, "\n*** Uncaught ERROR or SIGNAL: ");
        IO::WriteRope(F.io, root->err, description, 0, Rope::kMaxInt);
        // A property may hold the answer; the description then ends its line itself.
        Word answer = GetProp(root, F.debugUncaught);
        if (IsRope(answer)) {
          const bool no = Rope::Equal(F.rope, As<ROPE>(answer), RopeOf("n"), false);
          if (no || Rope::Equal(F.rope, As<ROPE>(answer), RopeOf("y"), false)) {
            IO::WriteChar(F.io, root->err, '\n');
            action = no ? 0 : 1;
            return;
          }
        }
        Write(root->err,
              "\n*** Do you want to try to debug this? (y, n, s <flags>, ! <command>, or ?) ");
        IO::FlushOutput(F.io, root->err);
        CHAR next = IO::LookAhead(F.io, root->in);
        if (next == '\r' || next == '\n') IO::ReadChar(F.io, root->in);
        for (;;) {
          ROPE line = IO::ReadLine(F.io, root->in);
          RopeReader c(line);
          switch (c.size() == 0 ? '?' : c[0]) {
            case 'y':
            case 'Y':
              action = 1;
              return;
            case 'n':
            case 'N':
              action = 0;
              return;
            case 's':
            case 'S':
              action = 2;
              *command = Cat(F.rStackTrace, Substr(line, 1));
              return;
            case '!':
              action = 2;
              *command = Substr(line, 1);
              return;
            default:
              Write(root->err,
                    "\n*** Type 'y' to REJECT the signal and land in the system debugger, 'n' "
                    "to get back to top level, 's <flags>' to invoke the StackTrace command, "
                    "'! <command>' to execute a commander command and return to the error "
                    "prompt: ");
              IO::FlushOutput(F.io, root->err);
          }
        }
      },
      [&](SignalId s, void*) {
        if (s != IO::StreamFailure(F.io) && s != IO::StreamEnd(F.io) && s != IO::DelTyped(F.io))
          return false;
        action = 0;
        return true;
      });
  return action;
}

// Called by CommanderSys.ProtectedCall for a signal or error no catch takes, while it is
// still pending: 0 back to the top of the loop, 1 on to the system debugger.
Word ProcessUncaught(Word descriptionWord, Word self) {
  ROPE description = As<ROPE>(descriptionWord);
  LoopState* st = As<LoopProc*>(self)->st;
  for (;;) {
    ROPE command = nullptr;
    switch (ErrorPrompt(AdamOrEve(st->cmd), description, &command)) {
      case 0:
        return 0;
      case 1:
        return 1;
    }
    CommandResult r;
    ExecuteCommand(&r, st->cmd, command);
  }
}

// The read-execute cycle until the input ends.
void REPLoop(LoopState* st) {
  CommanderHandle cmd = st->cmd;
  CommandToolData td = st->td;
  if (td->parent != nullptr)
    if (CommandToolData ptd = GetCommandToolData(td->parent)) td->history = ptd->nestedHistory;
  for (;;) {
    ProcessId self;
    CommanderSys::CurrentProcess(F.commanderSys, &self);
    SetProcess(cmd, &self);
    if (td->prompter != nullptr) CallAs<void(CommanderHandle)>(td->prompter, cmd);
    ROPE line = nullptr;
    switch (ReadLine(cmd->in, &line)) {
      case 1:
        return;
      case 2:
        PutItalics(cmd->err, RopeOf(" -- <DEL>"));
        IO::DiscardInput(F.io, cmd->in);
        continue;
      case 3:
        // The rest of such a line (an endless one, from /dev/zero say) cannot be told from
        // the next command: the loop ends, failed.
        PutItalics(cmd->err, RopeOf(" -- Input line too long"));
        st->failed = true;
        return;
    }
    CommanderSys::Stamp start;
    CommanderSys::TimeStamp(F.commanderSys, &start);
    BeforeProcessing(cmd, &start, line);
    CommandResult r{};
    // An abort, or the dialogue's answer 0, unwinds through here: the command is recorded
    // as failed.
    Guarded([&] { ExecuteCommand(&r, cmd, td->current->commandLine); },
            [&] {
              st->failed = true;
              AfterProcessing(cmd, &start, W(F.aFailure), F.rAborted);
            });
    AfterProcessing(cmd, &start, r.result, r.msg);
    if ((td->flags & CommanderFlags::kStatistics) != 0) {
      IO::Value on = IO::RopeValue(F.italicOn), t = IO::RealValue(As<float>(td->current->elapsed)),
                off = IO::RopeValue(F.italicOff);
      IO::WriteFormat(F.io, cmd->out, F.statisticsFormat, &on, &t, &off);
    }
    if (IsFailure(r.result)) {
      st->failed = true;
      if ((td->flags & CommanderFlags::kStopOnFailure) != 0) return;
    }
  }
}

Word REPLoopProc(Word self) {
  REPLoop(As<LoopProc*>(self)->st);
  return 0;
}

// The protected level: runs the cycle again after an abort or the dialogue's answer 0.
void REPBase(LoopState* st) {
  CommanderHandle cmd = st->cmd;
  static constexpr ProcessId kNone{};
  for (;;) {
    bool done = true, aborted = false;
    Catch(
        [&] {
          done = CommanderSys::ProtectedCall(F.commanderSys, &st->loop.desc, &st->uncaught.desc);
        },
        [&](SignalId s, void* args) {
          if (s == IO::StreamFailure(F.io)) {
            auto a = static_cast<IO::StreamFailureArgs*>(args);
            return a != nullptr && (a->stream == cmd->in || a->stream == cmd->err);
          }
          if (s != KR_Aborted) return false;
          done = false;
          aborted = true;
          return true;
        });
    if (aborted) SetProcess(cmd, &kNone);
    if (done) break;
    if (aborted) {
      PutItalics(cmd->err, RopeOf(" -- Aborted"));
      IO::DiscardInput(F.io, cmd->in);
    }
  }
  SetProcess(cmd, &kNone);
}

void RunBase(void* data) { REPBase(static_cast<LoopState*>(data)); }
void RunLoop(void* data) { REPLoop(static_cast<LoopState*>(data)); }

}  // namespace

bool ReadEvalPrintLoop(CommanderHandle cmd) {
  LoopState st{cmd, GetCommandToolData(cmd), false, {}, {}};
  if (st.td == nullptr) KR_RaiseUnnamedError();  // a handle made without tool data
  st.loop = {{W(&REPLoopProc), 0}, &st};
  st.uncaught = {{W(&ProcessUncaught), 0}, &st};
  const bool protect = !AlreadyProtected(cmd);
  WithProcessProps(HandleProcessProps(cmd), protect ? &RunBase : &RunLoop, &st);
  return st.failed;
}

void DefaultPrompter(CommanderHandle cmd) {
  Word p = GetProp(cmd, W(F.aPrompt));
  ROPE format = IsRope(p) ? As<ROPE>(p) : F.defaultPrompt;
  IO::Value on = IO::RopeValue(F.boldOn), off = IO::RopeValue(F.boldOff), none = IO::NoValue();
  IO::WriteFormat(F.io, cmd->err, format, &on, &off, &none);
}

ProcDescriptor defaultPrompterDesc = ProcOf<DefaultPrompter>;

}  // namespace commander
