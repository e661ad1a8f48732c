// CommanderBasicCommandsImpl: aliases and synonyms. An alias is a command whose body is a
// command line with formal parameters, substituted by blind string matching; a synonym is
// a second registration of an existing command under a new name.
#include "commander/basic_commands/basic_commands.h"

using namespace tavro;

namespace basic_commands {

namespace {

// The client data of every alias registration.
struct AliasDataRec {
  LIST params;  // LIST OF ROPE: the formal parameter names in the order written
  ROPE body;    // the body with every line feed turned into a blank
  // The registration the alias's own name had when the alias was defined, kept whole when
  // the body begins with that name (a recursive alias); proc NIL otherwise. Kept as a copy,
  // so redefining the name again cannot change what this alias calls.
  CommandProcDataRec previous;
};
using AliasData = AliasDataRec*;

// One actual argument of a call and the placeholder that stands for it meanwhile.
struct SubstitutionPairRec {
  ROPE actual;
  ROPE placeholder;
};
using SubstitutionPair = SubstitutionPairRec*;

// A cell of the list of substitution pairs.
struct PairCell {
  SubstitutionPair first;
  PairCell* rest;
};

bool IsAliasData(Word ref) { return ref != 0 && TypeOf(ref) == F.aliasDataType; }

// Replaces occurrences of old in base by new: all of them with all, else the first. The
// search goes on after each inserted text, so a replacement is never searched again.
ROPE RopeSubst(ROPE old, ROPE with, ROPE base, bool caseMatters, bool all) {
  const int32_t k = Size(old), m = Size(with);
  if (k == 0) return base;  // an empty text would be found everywhere, without end
  int32_t pos = 0;
  do {
    const int32_t found = Rope::Find(F.rope, base, old, pos, caseMatters);
    if (found < 0) break;
    base = Rope::Replace(F.rope, base, found, k, with);
    pos = found + m;
  } while (all);
  return base;
}

// Line feed and carriage return break a token; every other character belongs to it.
IO::CharClass NewlineBreak(CHAR c) { return c == '\n' || c == '\r' ? IO::kBreak : IO::kOther; }

// Whether a parameter name could match inside a placeholder: digits, perhaps framed by
// the placeholder's first and last characters.
bool PlaceholderLike(ROPE name) {
  const int32_t n = Size(name);
  int32_t first = 0, last = n;
  if (n > 0 && Fetch(name, 0) == 0x80) first = 1;
  if (last > first && Fetch(name, last - 1) == 0x81) last--;
  for (int32_t i = first; i < last; i++)
    if (Fetch(name, i) < '0' || Fetch(name, i) > '9') return false;
  return true;
}

// The formal parameters of a definition, read from the parenthesised list at the stream's
// position; false for an element that is neither a ROPE nor an ATOM.
bool ReadParams(IO::Stream s, LIST* params) {
  Word v = IO::ReadValue(F.io, s);
  if (v != 0 && !IsList(v)) return false;
  LIST pushed = nullptr;
  for (LIST l = As<LIST>(v); l != nullptr; l = l->rest) {
    if (IsRope(l->first))
      pushed = Cons(l->first, pushed);
    else if (IsAtom(l->first))
      pushed = Cons(W(Atom::GetPName(F.atom, As<ATOM>(l->first))), pushed);
    else
      return false;
  }
  *params = RopeList::Reversed(F.ropeList, pushed);
  return true;
}

// Refuses parameter names that substitution cannot handle: an empty name, and a name that
// could match inside the placeholders of a several-parameter alias (any but the first).
void CheckParams(LIST params) {
  int index = 0;
  for (LIST l = params; l != nullptr; l = l->rest, index++) {
    ROPE name = As<ROPE>(l->first);
    if (Size(name) == 0) Fail(F.r.emptyParam);
    if (index > 0 && PlaceholderLike(name)) Fail(Cat(F.r.numericParam, name));
  }
}

}  // namespace

void AliasImplProc(CommandResult* out, CommanderHandle cmd);

// Alias name (p1 p2 ...) body text
void AliasCommand(CommandResult* out, CommanderHandle cmd) {
  IO::Stream s = IO::RopeInput(F.io, cmd->commandLine, nullptr);
  ROPE name = nullptr, body = nullptr;
  LIST params = nullptr;
  bool badParam = false;
  const bool read = Catch(
      [&] {
        name = GetWord(s);
        IO::SkipBlanks(F.io, s, false);
        if (!IO::AtEnd(F.io, s) && IO::LookAhead(F.io, s) == '(' && !ReadParams(s, &params)) {
          badParam = true;
          return;
        }
        ROPE rest = IO::ReadChars(F.io, s, Rope::kMaxInt, false);
        body = RopeSubst(F.r.newline, F.r.blank, rest, false, true);
      },
      [](SignalId sig, void*) {
        return sig == IO::StreamEnd(F.io) || sig == IO::StreamFailure(F.io);
      });
  if (!read || badParam) Fail(F.r.badParams);
  CheckParams(params);

  auto data = static_cast<AliasData>(KR_NewObject(sizeof(AliasDataRec), F.aliasDataType));
  ROPE first = GetWord(IO::RopeInput(F.io, body, nullptr));
  if (Equal(first, name, false)) {
    CommandProcData pd = Commander::Lookup(F.commander, name);
    if (pd == nullptr || pd->proc == nullptr) return Failure(out, F.r.undefinedRecursive);
    data->previous = *pd;
    data->previous.proc = KR_CheckProc(pd->proc);
  }
  data->params = params;
  data->body = body;
  Commander::Register(F.commander, name, &ProcOf<AliasImplProc>,
                      Cat(F.r.aliasPrefix, cmd->commandLine), W(data), true);
  IO::CloseStream(F.io, s, false);
}

// The command procedure of every alias.
void AliasImplProc(CommandResult* out, CommanderHandle cmd) {
  auto data = static_cast<AliasData>(KR_Narrow(As<void*>(OwnClientData(cmd)), F.aliasDataType));
  ROPE body = data->body;
  IO::Stream s = IO::RopeInput(F.io, cmd->commandLine, nullptr);
  const bool placeholders = data->params != nullptr && data->params->rest != nullptr;
  uint32_t counter = 1;
  PairCell* pairs = nullptr;
  for (LIST l = data->params; l != nullptr; l = l->rest) {
    CommanderOps::TokenResult t{};
    CommanderOps::GetCmdToken(F.commanderOps, &t, s);
    ROPE actual = t.literal == nullptr ? F.r.empty : t.literal;
    ROPE substitute = actual;
    if (placeholders) {
      counter++;
      substitute = Cat(F.r.placeholderOpen, Convert::CardToRope(F.convert, counter, 8, false),
                       F.r.placeholderClose);
      auto pair = static_cast<SubstitutionPair>(
          KR_NewObject(sizeof(SubstitutionPairRec), F.substitutionPairType));
      *pair = SubstitutionPairRec{actual, substitute};
      auto cell = static_cast<PairCell*>(KR_NewObject(sizeof(PairCell), F.pairCellType));
      *cell = PairCell{pair, pairs};
      pairs = cell;
    }
    body = RopeSubst(As<ROPE>(l->first), substitute, body, false, true);
  }
  for (PairCell* p = pairs; p != nullptr; p = p->rest)
    body = RopeSubst(p->first->placeholder, p->first->actual, body, false, true);
  body = Rope::Concat(F.rope, body, IO::ReadChars(F.io, s, Rope::kMaxInt, false));
  IO::CloseStream(F.io, s, false);

  if (data->previous.proc != nullptr) {
    // The previous registration runs on this handle with its own name, line and record.
    IO::Stream b = IO::RopeInput(F.io, body, nullptr);
    cmd->command = GetWord(b);
    IO::TokenResult line{F.r.empty, 0};
    EndsStream([&] { IO::ReadToken(F.io, &line, b, &ProcOf<NewlineBreak>); });
    cmd->commandLine = line.token;
    auto record =
        static_cast<CommandProcData>(KR_NewObject(sizeof(CommandProcDataRec), F.procDataType));
    *record = data->previous;
    cmd->procData = record;
    *out = CallCommandProc(record->proc, cmd);
    return;
  }
  Return(out, CommanderOps::DoCommand(F.commanderOps, body, cmd), nullptr);
}

// Lists the aliases as the commands that defined them, sorted by name.
void AliasesCommand(CommandResult*, CommanderHandle cmd) {
  LIST names = nullptr;
  auto each = [&](ROPE name, CommandProcData data) {
    if (data != nullptr && IsAliasData(data->clientData)) names = Cons(W(name), names);
    return false;
  };
  tavro::LocalProc<bool(ROPE, CommandProcData)> action(each);
  EnumerateResult ignored{};
  Commander::Enumerate(F.commander, &ignored, action.value());
  for (LIST l = SortNames(names); l != nullptr; l = l->rest) {
    CommandProcData pd = Commander::Lookup(F.commander, As<ROPE>(l->first));
    if (pd != nullptr && IsAliasData(pd->clientData) && !Match(F.r.formerlyPattern, pd->doc, true))
      Put(cmd->out, pd->doc);
  }
}

// Synonym [-i | -~i] newname oldname
void ReregisterAsCommand(CommandResult*, CommanderHandle cmd) {
  int mode = 0;  // 0 keeps the old interpretation; 1 interpreted; -1 uninterpreted
  ROPE names[2] = {nullptr, nullptr};
  int count = 0;
  while (ROPE arg = CommanderOps::NextArgument(F.commanderOps, cmd, 0)) {
    if (Match(F.r.switchPattern, arg, true)) {
      if (Equal(arg, F.r.switchI, false))
        mode = 1;
      else if (Equal(arg, F.r.switchNotI, false))
        mode = -1;
      else
        Fail(OwnDoc(cmd));
    } else {
      if (count == 2) Fail(OwnDoc(cmd));
      names[count++] = arg;
    }
  }
  if (count != 2) Fail(OwnDoc(cmd));
  CommandProcData old = Commander::Lookup(F.commander, names[1]);
  if (old == nullptr || old->proc == nullptr) Fail(Cat(names[1], F.r.oldNotFound));
  const bool interpreted = mode == 0 ? old->interpreted != 0 : mode == 1;
  Commander::Register(F.commander, names[0], old->proc,
                      Cat(F.r.formerly, names[1], F.r.formerlyEnd, old->doc), old->clientData,
                      interpreted);
}

}  // namespace basic_commands
