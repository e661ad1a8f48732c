// CommanderBasicCommandsImpl: "?" and Help, which list the registered commands matching
// patterns with their docs, and the line filters Indent, PrefixLines and ReadTo, which copy
// the lines of the handle's input to its output.
#include "commander/basic_commands/basic_commands.h"

using namespace tavro;

namespace basic_commands {

namespace {

// The registered names that match any of the patterns, ignoring case.
LIST MatchingNames(ROPE* patterns, Word count) {
  LIST kept = nullptr;
  auto each = [&](ROPE name, CommandProcData) {
    for (Word i = 0; i < count; i++) {
      if (Match(patterns[i], name, false)) {
        kept = Cons(W(name), kept);
        break;
      }
    }
    return false;
  };
  tavro::LocalProc<bool(ROPE, CommandProcData)> action(each);
  EnumerateResult ignored{};
  CommanderRegistry::Enumerate(F.commanderRegistry, &ignored, F.r.star, action.value());
  return kept;
}

// Writes a doc with its continuation lines indented by four blanks under the first; a
// carriage return ends a line like a line feed.
void PutDoc(IO::Stream s, ROPE doc) {
  const int32_t n = Size(doc);
  for (int32_t pos = 0; pos < n;) {
    const int32_t brk = Rope::SkipTo(F.rope, doc, pos, F.r.lineBreaks);
    if (brk >= n) {
      IO::WriteRope(F.io, s, doc, pos, n - pos);
      break;
    }
    if (Fetch(doc, brk) == '\n') {
      IO::WriteRope(F.io, s, doc, pos, brk + 1 - pos);
    } else {
      IO::WriteRope(F.io, s, doc, pos, brk - pos);
      IO::WriteChar(F.io, s, '\n');
    }
    pos = brk + 1;
    if (pos < n) Put(s, F.r.continuation);
  }
}

// A new TEXT of the given capacity holding n copies of c.
TEXT NewText(int32_t capacity, int32_t n, CHAR c) {
  auto t = static_cast<TEXT>(KR_NewObject(sizeof(TextRec) + Word(capacity), F.textRecType));
  t->SetMaxLength(uint32_t(capacity));
  for (int32_t i = 0; i < n; i++) t->Chars()[i] = c;
  t->SetLength(uint32_t(n));
  return t;
}

// The line filters' copying. The reader gives a line in pieces of at most a TEXT's
// capacity: a piece of that size whose reading took no line end leaves the rest of its line
// unread. Such a line is copied piece by piece as it is read, so a line of any length (an
// endless one too) costs one buffer.
struct LineCopy {
  IO::Stream in, out;
  TEXT buffer;
  TEXT prefix = nullptr;      // written before each line
  ROPE terminator = nullptr;  // the line that ends the copying
  int32_t at = 0;             // the input's position before the piece in the buffer
};

// Reads the next piece of a line into the buffer; true when it ends its line (with a line
// end, or with the input).
bool ReadPiece(LineCopy& c) {
  c.buffer = IO::ReadLineInto(F.io, c.in, c.buffer);
  const int32_t n = c.buffer->Length();
  const int32_t next = IO::Position(F.io, c.in);
  // Positions wrap around the INT range; a piece is far shorter than that.
  const uint32_t taken = uint32_t(next) - uint32_t(c.at);
  c.at = next;
  return n < Rope::kMaxText || taken != uint32_t(n) || IO::AtEnd(F.io, c.in);
}

// Copies a line whose first piece is in the buffer and does not end it; false when the line
// is the terminator. Pieces that so far match the start of the terminator are held back as
// the number of its characters they match, and written from it once the line differs.
bool CopyLongLine(LineCopy& c) {
  const int32_t termSize = c.terminator == nullptr ? 0 : Size(c.terminator);
  int32_t held = c.terminator == nullptr ? -1 : 0;  // -1: the line is not the terminator
  if (c.prefix != nullptr) IO::WriteText(F.io, c.out, c.prefix, 0, c.prefix->Length());
  for (bool ends = false;; ends = ReadPiece(c)) {
    const int32_t n = c.buffer->Length();
    if (held >= 0 && Rope::EqualSubstrs(F.rope, c.buffer, 0, n, c.terminator, held, n, true)) {
      held += n;
    } else {
      if (held > 0) IO::WriteRope(F.io, c.out, c.terminator, 0, held);
      held = -1;
      IO::WriteText(F.io, c.out, c.buffer, 0, n);
    }
    if (ends) break;
  }
  if (held == termSize) return false;
  if (held > 0) IO::WriteRope(F.io, c.out, c.terminator, 0, held);
  IO::WriteChar(F.io, c.out, '\n');
  return true;
}

// Copies the input's lines up to its end or to the terminator line, which stays read.
void CopyLines(LineCopy& c) {
  c.at = IO::Position(F.io, c.in);
  while (!IO::AtEnd(F.io, c.in)) {
    if (!ReadPiece(c)) {
      if (CopyLongLine(c)) continue;
      break;
    }
    if (c.terminator != nullptr && Equal(c.buffer, c.terminator, true)) break;
    if (c.prefix != nullptr) IO::WriteText(F.io, c.out, c.prefix, 0, c.prefix->Length());
    IO::WriteText(F.io, c.out, c.buffer, 0, c.buffer->Length());
    IO::WriteChar(F.io, c.out, '\n');
  }
}

}  // namespace

// ? pattern ... or Help pattern ...
void RegisteredHelpCommand(CommandResult* out, CommanderHandle cmd) {
  ArgumentVector args = CommanderOps::Parse(F.commanderOps, cmd, 0);
  if (args->length < 2) return Failure(out, Format(F.r.usageHelp, IO::RopeValue(cmd->command)));
  ROPE* patterns = &args->elements[1];
  const Word count = args->length - 1;
  LIST kept = MatchingNames(patterns, count);
  if (kept == nullptr) {
    // A second try with a star after every pattern that lacks one.
    for (Word i = 0; i < count; i++) {
      const int32_t n = Size(patterns[i]);
      if (n > 0 && Fetch(patterns[i], n - 1) != '*')
        patterns[i] = Rope::Concat(F.rope, patterns[i], F.r.star);
    }
    kept = MatchingNames(patterns, count);
  }
  if (kept == nullptr) {
    PutFormat(cmd->err, F.r.noMatch, IO::RopeValue(cmd->commandLine));
    return Failure(out, nullptr);
  }
  ROPE previous = nullptr;
  for (LIST l = SortNames(kept); l != nullptr; l = l->rest) {
    ROPE name = As<ROPE>(l->first);
    if (previous != nullptr && Equal(name, previous, false)) continue;
    previous = name;
    CommandProcData pd = Commander::Lookup(F.commander, name);
    IO::Value on = IO::RopeValue(F.r.looksOn), v = IO::RopeValue(name),
              off = IO::RopeValue(F.r.looksOff);
    IO::WriteFormat(F.io, cmd->out, F.r.nameFormat, &on, &v, &off);
    if (pd != nullptr) {
      IO::WriteChar(F.io, cmd->out, ' ');
      PutDoc(cmd->out, pd->doc);
    }
    IO::WriteChar(F.io, cmd->out, '\n');
  }
}

// Indent [n], PrefixLines string, ReadTo string: copy the input's lines to the output,
// with a prefix, or up to a terminating line.
void IndentCommand(CommandResult* out, CommanderHandle cmd) {
  LineCopy copy{cmd->in, cmd->out, NewText(200, 0, ' ')};
  ArgumentVector args = CommanderOps::Parse(F.commanderOps, cmd, 0);
  const Word which = OwnClientData(cmd);
  const bool indent = which == W(F.a.Indent);
  if (args->length > 2 || (args->length < 2 && !indent))
    return Failure(out, Rope::Concat(F.rope, F.r.usage, OwnDoc(cmd)));
  if (indent) {
    uint32_t depth = 8;
    if (args->length == 2 && !ToCard(args->elements[1], &depth)) return Failure(out, F.r.badArg);
    if (int32_t(depth) < 0 || depth > 80) return Failure(out, F.r.depthRange);
    copy.prefix = NewText(int32_t(depth), int32_t(depth), ' ');
  } else if (which == W(F.a.PrefixLines)) {
    copy.prefix = Rope::ToRefText(F.rope, args->elements[1]);
  } else if (which == W(F.a.ReadTo)) {
    copy.terminator = args->elements[1];
  } else {
    KR_RaiseUnnamedError();
  }
  // A failing stream, the end of the input or a typed DEL ends the copying quietly.
  Catch([&] { CopyLines(copy); },
        [&](SignalId s, void* a) {
          if (s == IO::StreamFailure(F.io)) {
            IO::Stream failed = static_cast<IO::StreamFailureArgs*>(a)->stream;
            return failed == cmd->in || failed == cmd->out;
          }
          return s == IO::StreamEnd(F.io) || s == IO::DelTyped(F.io);
        });
}

}  // namespace basic_commands
