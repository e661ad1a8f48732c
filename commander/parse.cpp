// CommanderOpsImpl: command-line tokens and argument access. A token is read with the
// outside token reader and this module's classes of characters; a quoted string, a
// parenthesised group and a dollar sign before either arrive as one token. Arguments are
// read from a parse of the handle's commandLine made once per commandLine rope.
#include "commander/commander_ops_impl.h"

using namespace tavro;

namespace commander {

namespace {

uint32_t CmdClass(CHAR c) { return F.charClass[c]; }

// The character of a one-character rope, or -1.
int SingleChar(ROPE r) {
  RopeReader t(r);
  return t.size() == 1 ? t[0] : -1;
}

// Reads the next token with the outside reader; false at the end of the stream.
bool ReadRawToken(IO::Stream s, IO::TokenResult* t) {
  return Catch([&] { IO::ReadToken(F.io, t, s, Classifier()); },
               [&](SignalId sig, void*) { return sig == IO::StreamEnd(F.io); });
}

// Reads the quoted literal at the stream's position; an unterminated one fails the command.
ROPE ReadQuoted(IO::Stream s) {
  ROPE value = nullptr;
  bool ok = Catch([&] { value = IO::ReadQuoted(F.io, s); },
                  [&](SignalId sig, void*) {
                    return sig == IO::StreamEnd(F.io) || sig == IO::StreamFailure(F.io);
                  });
  if (!ok) Fail(RopeOf("Mismatched double quotes in command line"));
  return value == nullptr ? F.emptyRope : value;
}

// The characters from start to the stream's position, as written; the stream ends there.
ROPE RawText(IO::Stream s, int32_t start) {
  int32_t end = IO::Position(F.io, s);
  IO::SetPosition(F.io, s, start);
  return IO::ReadChars(F.io, s, end - start, false);
}

ROPE Select(CmdToken t, int32_t mode) {
  if (mode == 0) return t->token;
  if (mode == 1) return t->literal;
  KR_RaiseUnnamedError();
}

ParseRecord GetParseRecord(CommanderHandle cmd) {
  PrivateData priv = PrivateOf(cmd);
  if (priv == nullptr) KR_RaiseUnnamedError();  // a handle without tool data has no parse
  ParseRecord pr = priv->parseCache;
  if (pr != nullptr && pr->line == cmd->commandLine) return pr;
  pr = static_cast<ParseRecord>(KR_NewObject(sizeof(ParseRecordRec), F.parseRecordType));
  IO::Stream s = ObtainRIS(cmd->commandLine);
  CmdToken* tail = &pr->head;
  for (;;) {
    CommanderOps::TokenResult t;
    GetCmdToken(&t, s);
    if (t.token == nullptr) break;
    auto n = static_cast<CmdToken>(KR_NewObject(sizeof(CmdTokenRec), F.cmdTokenType));
    *n = CmdTokenRec{t.token, t.literal, t.start, nullptr};
    *tail = n;
    tail = &n->next;
  }
  ReleaseRIS(s);
  pr->index = 0;
  pr->cursor = pr->head;
  pr->line = cmd->commandLine;
  priv->parseCache = pr;
  return pr;
}

}  // namespace

const ProcDescriptor* Classifier() { return &ProcOf<CmdClass>; }

IO::Stream ObtainRIS(ROPE rope) {
  return WithMonitor(&F.lock, [&] {
    IO::Stream s = IO::RopeInput(F.io, rope, F.risCache);
    F.risCache = 0;
    return s;
  });
}

void ReleaseRIS(IO::Stream s) {
  WithMonitor(&F.lock, [&] { F.risCache = s; });
}

void GetCmdToken(CommanderOps::TokenResult* out, IO::Stream s) {
  const int32_t p = IO::Position(F.io, s);
  IO::TokenResult raw{};
  if (!ReadRawToken(s, &raw)) {
    *out = {nullptr, nullptr, Word(p)};
    return;
  }
  ROPE token = raw.token;
  ROPE literal = token;
  int32_t start = p + int32_t(raw.skipped);
  switch (SingleChar(token)) {
    case '"':
      IO::Unread(F.io, s, '"');
      start = IO::Position(F.io, s);
      token = ReadQuoted(s);
      literal = RawText(s, start);
      break;
    case '(': {
      // The group is read to its matching ")", quoted strings whole; the loop does what
      // reading each inner token as a token would, without a frame per level.
      start = IO::Position(F.io, s) - 1;
      for (int depth = 1; depth > 0;) {
        IO::TokenResult inner{};
        if (!ReadRawToken(s, &inner)) Fail(RopeOf("Unmatched parentheses in command line"));
        switch (SingleChar(inner.token)) {
          case '"':
            IO::Unread(F.io, s, '"');
            ReadQuoted(s);
            break;
          case '(':
            depth++;
            break;
          case ')':
            depth--;
            break;
        }
      }
      literal = RawText(s, start);
      token = Substr(literal, 1, Size(literal) - 2);
      break;
    }
    case '$':
      if (!IO::AtEnd(F.io, s)) {
        CHAR next = IO::LookAhead(F.io, s);
        if (next == '"' || next == '(') {
          CommanderOps::TokenResult inner;
          GetCmdToken(&inner, s);
          token = literal = Cat(token, inner.literal);
        }
      }
      break;
  }
  *out = {token, literal, Word(start)};
}

int32_t NumArgs(CommanderHandle cmd) {
  int32_t n = 1;
  for (CmdToken t = GetParseRecord(cmd)->head; t != nullptr; t = t->next) n++;
  return n;
}

ROPE NextArgument(CommanderHandle cmd, int32_t mode) {
  ParseRecord pr = GetParseRecord(cmd);
  if (pr->cursor == nullptr) return nullptr;
  ROPE r = Select(pr->cursor, mode);
  pr->cursor = pr->cursor->next;
  pr->index++;
  return r;
}

ROPE ArgN(CommanderHandle cmd, int32_t n, int32_t mode) {
  ParseRecord pr = GetParseRecord(cmd);
  if (n == 0) {
    pr->cursor = pr->head;
    pr->index = 0;
    return cmd->command;
  }
  if (n < 0) return nullptr;
  if (n - 1 < int32_t(pr->index)) {
    pr->cursor = pr->head;
    pr->index = 0;
  }
  while (int32_t(pr->index) < n - 1) {
    if (pr->cursor == nullptr) return nullptr;
    pr->cursor = pr->cursor->next;
    pr->index++;
  }
  return NextArgument(cmd, mode);
}

void ParseToList(CommanderOps::ListResult* out, CommanderHandle cmd, int32_t mode) {
  ArgN(cmd, 0, mode);
  LIST head = nullptr;
  LIST* tail = &head;
  int32_t count = 0;
  for (ROPE r; (r = NextArgument(cmd, mode)) != nullptr; count++) {
    auto cell = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.listCellType));
    *cell = ListCell{W(r), nullptr};
    *tail = cell;
    tail = &cell->rest;
  }
  *out = {head, Word(count)};
}

ArgumentVector Parse(CommanderHandle cmd, int32_t mode) {
  const int32_t n = NumArgs(cmd);
  auto v = static_cast<ArgumentVector>(
      KR_NewObject(sizeof(Word) + sizeof(ROPE) * size_t(n), F.argumentVectorType));
  v->length = Word(n);
  v->elements[0] = ArgN(cmd, 0, mode);
  for (int32_t i = 1; i < n; i++) v->elements[i] = NextArgument(cmd, mode);
  for (int32_t i = 0; i < n; i++)
    if (v->elements[i] == nullptr) KR_RaiseUnnamedError();
  if (NextArgument(cmd, mode) != nullptr) KR_RaiseUnnamedError();
  return v;
}

}  // namespace commander
