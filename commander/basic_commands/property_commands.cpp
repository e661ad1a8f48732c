// CommanderBasicCommandsImpl: the property commands. GetProperties and GetProcessProperties
// list a property list or look names up in it, the four Set commands bind a name to a ROPE
// or a LIST OF ROPE, and Prop prints one property's value with a default.
#include "commander/basic_commands/basic_commands.h"

using namespace tavro;

namespace basic_commands {

namespace {

// A property key: the atom of the name, without one leading "$" when the name is longer.
ATOM KeyOf(ROPE name) {
  if (Size(name) >= 2 && Fetch(name, 0) == '$') name = Substr(name, 1);
  return Atom::MakeAtom(F.atom, name, 0, Rope::kMaxInt);
}

bool IsDottedPair(Word ref) { return ref != 0 && TypeOf(ref) == F.dottedPairType; }

bool AllRopes(LIST l) {
  for (; l != nullptr; l = l->rest)
    if (l->first != 0 && !IsRope(l->first)) return false;
  return true;
}

// Writes the printed form of a value: NIL, $atom, "rope", RopeList[...], LIST[...], or the
// outside formatter's form of any other REF.
void PrintAny(Word value, IO::Stream s) {
  if (value == 0) {
    Put(s, F.r.nilText);
  } else if (IsAtom(value)) {
    PutFormat(s, F.r.atomFormat, IO::AtomValue(As<void*>(value)));
  } else if (IsRope(value)) {
    PutFormat(s, F.r.quotedFormat, IO::RopeValue(As<ROPE>(value)));
  } else if (IsList(value)) {
    // One list type serves both; a list of ropes (and NILs) prints as a LIST OF ROPE.
    const bool ropes = AllRopes(As<LIST>(value));
    Put(s, ropes ? F.r.ropeListOpen : F.r.listOpen);
    for (LIST l = As<LIST>(value); l != nullptr; l = l->rest) {
      if (ropes)
        PutFormat(s, F.r.quotedFormat, IO::RopeValue(As<ROPE>(l->first)));
      else
        PrintAny(l->first, s);
      if (l->rest != nullptr) Put(s, F.r.comma);
    }
    Put(s, F.r.close);
  } else {
    PutFormat(s, F.r.anyFormat, IO::RefValue(value));
  }
}

// The last pair of the list whose key is key.
DottedPair FindLastProp(Word key, LIST list) {
  DottedPair last = nullptr;
  for (; list != nullptr; list = list->rest)
    if (IsDottedPair(list->first) && As<DottedPair>(list->first)->key == key)
      last = As<DottedPair>(list->first);
  return last;
}

// FALSE for letters, digits, "*", "." and "/": the characters Prop leaves unquoted.
bool SpecialChar(CHAR c) {
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '.' || c == '/');
}

// The argument, or NIL for the argument NIL.
Word ValueOf(ROPE arg) { return Equal(arg, F.r.nilText, true) ? 0 : W(arg); }

}  // namespace

// GetProperties or GetProcessProperties [-d n] [-w n] [-v] [name ...]
void PropertiesCommand(CommandResult* out, CommanderHandle cmd) {
  ArgumentVector args = nullptr;
  ROPE parseFailure = nullptr;
  if (!Catch([&] { args = CommanderOps::Parse(F.commanderOps, cmd, 0); },
             [&](SignalId s, void* a) {
               if (s != CommanderOps::CommandFailed(F.commanderOps)) return false;
               parseFailure = static_cast<CommanderOps::CommandFailedArgs*>(a)->msg;
               return true;
             }))
    return Failure(out, parseFailure);
  const bool process = OwnClientData(cmd) == W(F.a.ProcessProperties);
  LIST list = process ? ProcessProps::PropertyList(F.processProps) : cmd->propertyList;
  Put(cmd->out, process ? F.r.processProperties : F.r.commanderProperties);
  // The depth, width and verbose settings are accepted; the printed forms do not use them.
  bool named = false;
  for (Word i = 1; i < args->length; i++) {
    Process::CheckForAbort(F.process);
    ROPE arg = args->elements[i];
    const bool depth = Equal(arg, F.r.switchD, false), width = Equal(arg, F.r.switchW, false);
    if (depth || width) {
      uint32_t n = 0;
      if (++i >= args->length || !ToCard(args->elements[i], &n) || (width && int32_t(n) < 0))
        return Failure(out, F.r.badArgs);
    } else if (Equal(arg, F.r.switchV, false)) {
      // verbose: accepted
    } else {
      named = true;
      Put(cmd->out, arg);
      Put(cmd->out, F.r.equals);
      PrintAny(List::Assoc(F.list, W(KeyOf(arg)), list), cmd->out);
      IO::WriteChar(F.io, cmd->out, '\n');
    }
  }
  if (named) return;
  for (LIST l = list; l != nullptr; l = l->rest) {
    if (IsDottedPair(l->first)) {
      PrintAny(As<DottedPair>(l->first)->key, cmd->out);
      Put(cmd->out, F.r.equals);
      PrintAny(As<DottedPair>(l->first)->val, cmd->out);
    } else {
      PrintAny(l->first, cmd->out);
    }
    IO::WriteChar(F.io, cmd->out, '\n');
  }
  IO::WriteChar(F.io, cmd->out, '\n');
}

// SetProperty name value; SetListProperty name elt ...; and the two process forms.
void SetPropertyCommand(CommandResult*, CommanderHandle cmd) {
  const Word form = OwnClientData(cmd);
  const bool single = form == 0 || form == W(F.a.ProcessProperties);
  const bool process = form == W(F.a.ProcessProperties) || form == W(F.a.ListProcessProperties);
  ArgumentVector args = CommanderOps::Parse(F.commanderOps, cmd, 0);
  LIST list = process ? ProcessProps::PropertyList(F.processProps) : cmd->propertyList;
  // A list form needs at least the name.
  if (single ? args->length != 3 : args->length < 2) Fail(F.r.usageSetProperty);
  const Word key = W(KeyOf(args->elements[1]));
  Word value = 0;
  if (single) {
    value = ValueOf(args->elements[2]);
  } else {
    LIST elements = nullptr;
    for (Word i = args->length - 1; i >= 2; i--)
      elements = Cons(ValueOf(args->elements[i]), elements);
    value = W(elements);
  }
  if (DottedPair pair = FindLastProp(key, list))
    pair->val = value;
  else
    List::PutAssoc(F.list, key, value, list);
}

// Prop [-f] [-q] [-s] name [default]
void PropCommand(CommandResult*, CommanderHandle cmd) {
  enum { kAuto, kAlways, kNever } quoting = kAuto;
  bool failUndefined = false;
  ROPE arg = CommanderOps::NextArgument(F.commanderOps, cmd, 0);
  for (; arg != nullptr && Match(F.r.switchPattern, arg, true);
       arg = CommanderOps::NextArgument(F.commanderOps, cmd, 0)) {
    for (int32_t i = 1; i < Size(arg); i++) {
      switch (Rope::Lower(F.rope, Fetch(arg, i))) {
        case 'f':
          failUndefined = true;
          break;
        case 'q':
          quoting = kAlways;
          break;
        case 's':
          quoting = kNever;
          break;
        default:
          Fail(OwnDoc(cmd));
      }
    }
  }
  if (arg == nullptr) Fail(OwnDoc(cmd));
  ROPE name = arg;
  ROPE fallback = CommanderOps::NextArgument(F.commanderOps, cmd, 0);
  if (fallback != nullptr && CommanderOps::NextArgument(F.commanderOps, cmd, 0) != nullptr)
    Fail(OwnDoc(cmd));

  Word value =
      CommanderOps::GetProp(F.commanderOps, cmd, W(Atom::MakeAtom(F.atom, name, 0, Rope::kMaxInt)));
  if (value == 0) {
    Word v = CommanderOps::GetProp(F.commanderOps, cmd, W(F.a.CommandFileArgumentVector));
    uint32_t n = 0;
    if (IsArgumentVector(v) && ToCard(name, &n)) {
      const int64_t k = int64_t(int32_t(n)) + 1;  // the name 0 gives the file's first argument
      if (k >= 0 && k < int64_t(As<ArgumentVector>(v)->length))
        value = W(As<ArgumentVector>(v)->elements[k]);
    }
  }
  ROPE text = nullptr;
  if (IsRope(value)) {
    text = As<ROPE>(value);
  } else if (IsAtom(value)) {
    text = Atom::GetPName(F.atom, As<ATOM>(value));
  } else {
    if (failUndefined)
      Fail(Cat(F.r.requiredProperty, name, value == 0 ? F.r.notDefined : F.r.notPrintable));
    text = fallback;
  }
  bool quote = quoting == kAlways;
  if (quoting == kAuto)
    quote = Rope::IsEmpty(F.rope, text) ||
            Rope::Map(F.rope, text, 0, Rope::kMaxInt, &ProcOf<SpecialChar>);
  if (quote) text = Convert::QuoteRope(F.convert, text, true);
  Put(cmd->out, text);
  IO::WriteChar(F.io, cmd->out, '\n');
}

}  // namespace basic_commands
