// CommanderOpsImpl: handles, tool data, the backdoor operations, the module's installation
// and main body, and the linker entry KR_DoCommanderCommands.
#include "commander/commander_ops_impl.h"
#include "runtime/unit.h"

using namespace tavro;

namespace commander {

// The module's one shared frame, used by every function here: resolved type indices, imported and
// exported interface records, ATOM and ROPE literals, the one-character ropes, the character-class
// table and the lock that guards process records and the cached rope stream.
Frame F;

namespace {

[[gnu::used]] constexpr Module kModule{"CommanderOpsImpl"};
// Private record types 1 to 3 of this module; KR_install_CommanderOpsImpl turns each into the
// index stored in F before anything is allocated with it.
constexpr UnitTypeString kPrivateDataType = kModule.Type(1);
constexpr UnitTypeString kParseRecordType = kModule.Type(2);
constexpr UnitTypeString kCmdTokenType = kModule.Type(3);

template <typename T>
T* New(KR_TypeIndex type) {
  return static_cast<T*>(KR_NewObject(sizeof(T), type));
}

// The handle's own pair is the first cell of its property list; GetProp finds it there.
CommandToolData ToolDataOf(Word value) {
  // A zero value, or a property under the handle's own key whose referent is not a tool-data
  // record, gives NIL rather than a wrongly typed pointer.
  if (value == 0 || KR_GetReferentType(As<void*>(value)) != F.toolDataType) return nullptr;
  return As<CommandToolData>(value);
}

}  // namespace

// ---- small helpers ---------------------------------------------------------------------

void Fail(ROPE msg) {
  CommanderOps::CommandFailedArgs args{msg};
  KR_RaiseError(CommandFailedId(), &args);
}

bool IsRope(Word ref) {
  // A ROPE may be either a node or a flat text record, so both referent types count as a rope.
  if (ref == 0) return false;
  Word t = KR_GetReferentType(As<void*>(ref));
  return t == F.ropeRecType || t == F.textRecType;
}

bool IsAtom(Word ref) {
  return ref != 0 && KR_GetReferentType(As<void*>(ref)) == F.atomRecType;
}

ROPE RopeOf(const char* s) { return UXStrings::ToRope(F.uxStrings, s, Rope::kMaxInt); }

RopeReader::RopeReader(ROPE r) : r_(r), flat_(nullptr), n_(0) {
  if (r == nullptr) return;
  // A flat text record is read in place; a node is flattened only when its size is at most
  // kMaxText, and otherwise flat_ stays null while n_ still holds the size.
  if (!r->IsNode()) {
    auto t = static_cast<const TextRec*>(r);
    flat_ = t->Chars();
    n_ = t->Length();
    return;
  }
  n_ = Size(r);
  if (n_ <= Rope::kMaxText) flat_ = Rope::Flatten(F.rope, r, 0, n_)->Chars();
}

// ---- handles -----------------------------------------------------------------------------

CommanderHandle CreateFromStreams(IO::Stream in, IO::Stream out, IO::Stream err,
                                  CommanderHandle parent) {
  auto td = New<CommandToolDataRec>(F.toolDataType);
  td->priv = New<PrivateDataRec>(F.privateDataType);
  auto cmd = New<CommanderHandleRec>(F.handleType);
  const ProcDescriptor* parentOnCreate = nullptr;
  LIST tail = nullptr;
  // A child takes any stream given as 0 from its parent and keeps the parent's verbose and
  // history-log bits; the statistics bit and the stop-on-failure field are cleared. It also shares
  // the parent's ProcessId record.
  if (parent != nullptr) {
    CommandToolData ptd = GetCommandToolData(parent);
    if (in == 0) in = parent->in;
    if (out == 0) out = parent->out;
    if (err == 0) err = parent->err;
    if (ptd != nullptr) {
      td->inheritedProc = ptd->inheritedProc;
      td->flags = ptd->flags & (CommanderFlags::kVerbose | CommanderFlags::kHistoryLog);
      td->process = ptd->process;
      parentOnCreate = ptd->onCreate;
    }
    td->parent = parent;
    tail = parent->propertyList;
  } else {
    td->prompter = &defaultPrompterDesc;
    td->flags = CommanderFlags::kHistoryLog;
  }
  // A root, or a child whose parent has no tool data, gets a ProcessId record of its own.
  if (td->process == nullptr) td->process = New<ProcessId>(F.processIdType);
  if (in == 0) in = *IO::StandardInput(F.io);
  if (out == 0) out = *IO::StandardOutput(F.io);
  // Without a parent, err falls back to out, not to a separate error stream.
  if (err == 0) err = out;
  cmd->in = in;
  cmd->out = out;
  cmd->err = err;
  // PutAssoc on an empty list makes a one-cell list holding the handle's own pair. Linking the
  // parent's list behind it lets GetProp on the child fall through to every property of its
  // ancestors.
  cmd->propertyList = List::PutAssoc(F.list, W(cmd), W(td), nullptr);
  cmd->propertyList->rest = tail;
  // The parent's onCreate hook runs last, so it sees the child's streams and tool data fully set.
  if (parentOnCreate != nullptr) CallAs<void(CommanderHandle)>(parentOnCreate, cmd);
  return cmd;
}

CommandToolData GetCommandToolData(CommanderHandle cmd) {
  return ToolDataOf(GetProp(cmd, W(cmd)));
}

PrivateData PrivateOf(CommanderHandle cmd) {
  CommandToolData td = GetCommandToolData(cmd);
  return td == nullptr ? nullptr : td->priv;
}

CommanderHandle AdamOrEve(CommanderHandle cmd) {
  // A handle without tool data or without a parent counts as the root. At most 999 parent links
  // are followed: a chain of 999 returns its root, and a longer or cyclic chain raises an error
  // when steps reaches 999.
  for (int steps = 0;; steps++) {
    CommandToolData td = GetCommandToolData(cmd);
    if (td == nullptr || td->parent == nullptr) return cmd;
    if (steps == 999) KR_RaiseUnnamedError();
    cmd = td->parent;
  }
}

void SetProcess(CommanderHandle cmd, const ProcessId* process) {
  CommandToolData td = GetCommandToolData(cmd);
  WithMonitor(&F.lock, [&] {
    // The new value is copied into the record shared by the root and its descendants, so all of
    // them see it. A handle without tool data or a process record is left as it was.
    if (td != nullptr && td->process != nullptr) *td->process = *process;
  });
}

bool AlreadyProtected(CommanderHandle cmd) {
  CommandToolData td = GetCommandToolData(cmd);
  ProcessId self;
  CommanderSys::CurrentProcess(F.commanderSys, &self);
  return WithMonitor(&F.lock, [&] {
    // Both words must match the calling process; a handle without tool data is never protected.
    return td != nullptr && td->process != nullptr && td->process->w[0] == self.w[0] &&
           td->process->w[1] == self.w[1];
  });
}

namespace {

void AbortCommander(CommanderHandle cmd) {
  CommandToolData td = GetCommandToolData(cmd);
  WithMonitor(&F.lock, [&] {
    if (td == nullptr || td->process == nullptr) return;
    // The value is copied under the lock; {0, 0} means no process, so nothing is aborted.
    // AbortProcess runs while the lock is still held.
    ProcessId p = *td->process;
    if (p.w[0] != 0 || p.w[1] != 0) CommanderSys::AbortProcess(F.commanderSys, &p);
  });
}

// ---- installation ---------------------------------------------------------------------------

void MainBody() {
  F.quote = Rope::FromChar(F.rope, '"');
  F.lparen = Rope::FromChar(F.rope, '(');
  F.rparen = Rope::FromChar(F.rope, ')');
  F.emptyRope = Rope::NewText(F.rope, 0);
  F.blank = Rope::FromChar(F.rope, ' ');
  F.newline = Rope::FromChar(F.rope, '\n');
  F.dollar = Rope::FromChar(F.rope, '$');
  // Every byte starts as kOther, so only the listed characters split tokens.
  for (int c = 0; c < 256; c++) F.charClass[c] = kOther;
  for (uint8_t c : {' ', '\t', '\r', '\n'}) F.charClass[c] = kSeparator;
  // Quote and parentheses are break characters, so GetCmdToken gets them as one-character tokens.
  // The dollar sign stays kOther, so it stands alone only when a break such as '"' or '(' follows
  // it, which is the case GetCmdToken joins.
  for (uint8_t c : {'"', '@', '|', '(', ',', ')', '{', ';', '}'}) F.charClass[c] = kBreak;
}

}  // namespace
}  // namespace commander

using namespace commander;

// Type indices are resolved first, because the literals, the main body and every allocation depend
// on them; the argument is returned unchanged.
extern "C" Word KR_install_CommanderOpsImpl(Word x) {
  F.handleType = KR_GetTypeIndexS(CommanderOps::kHandleType.get());
  F.toolDataType = KR_GetTypeIndexS(CommanderOps::kToolDataType.get());
  F.statisticsType = KR_GetTypeIndexS(CommanderOps::kStatisticsType.get());
  F.historyEntryType = KR_GetTypeIndexS(CommanderOps::kHistoryEntryType.get());
  F.argumentVectorType = KR_GetTypeIndexS(CommanderOps::kArgumentVectorType.get());
  F.processIdType = KR_GetTypeIndexS(CommanderOps::kProcessIdType.get());
  F.privateDataType = KR_GetTypeIndexS(kPrivateDataType.get());
  F.parseRecordType = KR_GetTypeIndexS(kParseRecordType.get());
  F.cmdTokenType = KR_GetTypeIndexS(kCmdTokenType.get());
  F.listCellType = KR_GetTypeIndexS(List::kCellType.get());
  F.ropeRecType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  F.textRecType = KR_GetTypeIndexS(RefText::kTextRecType.get());
  F.atomRecType = KR_GetTypeIndexS(Atom::kAtomRecType.get());
  // REF literals.
  const KR_TypeIndex atomType = KR_GetTypeIndexS(Atom::kAtomType.get());
  const KR_TypeIndex ropeType = KR_GetTypeIndexS(Rope::kRopeType.get());
// Each expansion keeps its own static text literal and stores the resulting reference literal in
// the named field of F.
#define ATOM_LITERAL(field, text)                      \
  {                                                    \
    static constexpr auto lit = TextLit(text);         \
    F.field = As<ATOM>(KR_GetRefLiteral(atomType, lit.get())); \
  }
  ATOM_LITERAL(aCommanderHandle, "CommanderHandle");
  ATOM_LITERAL(aStdIn, "StdIn");
  ATOM_LITERAL(aStdOut, "StdOut");
  ATOM_LITERAL(aErrOut, "ErrOut");
  ATOM_LITERAL(aResult, "Result");
  ATOM_LITERAL(aMsg, "Msg");
  ATOM_LITERAL(aCommandFileArgumentVector, "CommandFileArgumentVector");
  ATOM_LITERAL(aFailure, "Failure");
  ATOM_LITERAL(aPrompt, "Prompt");
#undef ATOM_LITERAL
#define ROPE_LITERAL(field, text)                      \
  {                                                    \
    static constexpr auto lit = TextLit(text);         \
    F.field = As<ROPE>(KR_GetRefLiteral(ropeType, lit.get())); \
  }
  ROPE_LITERAL(defaultPrompt, "Commander %l%% %l");
  ROPE_LITERAL(rPreRegister, "PreRegister");
  ROPE_LITERAL(rRedirectIO, "RedirectIO");
  ROPE_LITERAL(rStackTrace, "StackTrace");
  ROPE_LITERAL(rAborted, "Aborted");
  ROPE_LITERAL(boldOn, "b");
  ROPE_LITERAL(boldOff, "B");
  ROPE_LITERAL(italicOn, "i");
  ROPE_LITERAL(italicOff, "I");
  ROPE_LITERAL(onlyItalic, "ABCDEFGHiJKLMNOPQRSTUVWXYZ");
  ROPE_LITERAL(italicsFormat, "%l%g%l\n");
  ROPE_LITERAL(statisticsFormat, " %l{ %6.2f sec }%l\n");
#undef ROPE_LITERAL
  // A property key that is not an atom: only the registry's hook answers it.
  {
    static constexpr auto lit = TextLit("DebugUNCAUGHT");
    F.debugUncaught = KR_GetRefLiteral(ropeType, lit.get());
  }

  // MainBody is registered against F and fills in the ropes and character classes that parsing and
  // printing use.
  kModule.Declare<MainBody>(&F);
  F.atom = Import(Atom::kInterface);
  ImportProcs<Atom::MakeAtomFromRefText, Atom::GetPName, Atom::PutPropOnList>(F.atom);
  F.basicTime = Import(BasicTime::kInterface);
  ImportProcs<BasicTime::SecondsBetween>(F.basicTime);
  F.list = Import(List::kInterface);
  ImportProcs<List::Assoc, List::PutAssoc>(F.list);
  F.commander = Import(Commander::kInterface);
  ImportProcs<Commander::Lookup>(F.commander);
  F.commanderRegistry = Import(CommanderRegistry::kInterface);
  ImportProcs<CommanderRegistry::HandleProperty>(F.commanderRegistry);
  F.commanderSys = Import(CommanderSys::kInterface);
  ImportProcs<CommanderSys::TimeStamp, CommanderSys::GetEnv, CommanderSys::CurrentProcess,
              CommanderSys::AbortProcess, CommanderSys::ProtectedCall>(F.commanderSys);
  F.convert = Import(Convert::kInterface);
  ImportProcs<Convert::RopeToInt, Convert::QuoteRope>(F.convert);
  F.io = Import(IO::kInterface);
  ImportProcs<IO::LookAhead, IO::ReadChar, IO::AtEnd, IO::Unread, IO::FlushOutput,
              IO::DiscardInput, IO::Position, IO::SetPosition, IO::RopeInput, IO::RopeOutput,
              IO::OutputRope, IO::WriteFormat, IO::ReadQuoted, IO::ReadToken, IO::ReadLine,
              IO::ReadChars, IO::WriteRope>(F.io);
  F.processProps = Import(ProcessProps::kInterface);
  ImportProcs<ProcessProps::WithProperties, ProcessProps::GetProperty>(F.processProps);
  F.refText = Import(RefText::kInterface);
  ImportProcs<RefText::ObtainScratch, RefText::ReleaseScratch, RefText::AppendChar>(F.refText);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Cat, Rope::Concat, Rope::Equal, Rope::Fetch, Rope::Size, Rope::Replace,
              Rope::Substr, Rope::Flatten, Rope::FromChar, Rope::NewText>(F.rope);
  F.uxStrings = Import(UXStrings::kInterface);
  ImportProcs<UXStrings::ToRope>(F.uxStrings);

  namespace Ops = CommanderOps;
  // The exported slots follow the indices declared in CommanderOps: the CommandFailed error in
  // slot 0, then procedures 1 to 13.
  F.commanderOps = Export(Ops::kInterface);
  InterfaceRecord* ops = F.commanderOps;
  // CommandFailed is exported as a variable living in F, and Fail raises it with the message as
  // its argument record.
  ExportVar(ops, Ops::CommandFailed, &F.commandFailed);
  ExportProc<Ops::ParseToList, ParseToList>(ops);
  ExportProc<Ops::Parse, Parse>(ops);
  ExportProc<Ops::NumArgs, NumArgs>(ops);
  ExportProc<Ops::NextArgument, NextArgument>(ops);
  ExportProc<Ops::ArgN, ArgN>(ops);
  ExportProc<Ops::GetCmdToken, GetCmdToken>(ops);
  ExportProc<Ops::DoCommand, DoCommand>(ops);
  ExportProc<Ops::DoCommandRope, DoCommandRope>(ops);
  ExportProc<Ops::ExecuteCommand, ExecuteCommand>(ops);
  ExportProc<Ops::PutProp, PutProp>(ops);
  ExportProc<Ops::GetProp, GetProp>(ops);
  ExportProc<Ops::CreateFromStreams, CreateFromStreams>(ops);
  ExportProc<Ops::ReadEvalPrintLoop, ReadEvalPrintLoop>(ops);

  namespace Bd = CommanderBackdoor;
  // The backdoor fills slots 1 to 4 only; slot 0 stays empty.
  F.commanderBackdoor = Export(Bd::kInterface);
  InterfaceRecord* bd = F.commanderBackdoor;
  ExportProc<Bd::GetCommandToolData, GetCommandToolData>(bd);
  ExportProc<Bd::AdamOrEve, AdamOrEve>(bd);
  ExportProc<Bd::AbortCommander, AbortCommander>(bd);
  ExportProc<Bd::SetProcess, SetProcess>(bd);
  // Binds the interface's opaque PrivateDataRep to this module's private record type, so outside
  // modules can hold the record without seeing its fields.
  KR_ExportType("PrivateDataRep", KR_GetTypeIndexS(Bd::kPrivateDataRepType.get()),
                F.privateDataType);
  return x;
}
TAVRO_MODULE_RUN(CommanderOpsImpl, F)

// Runs the command lines of a NUL-terminated string in a new root commander whose output
// and messages go to the standard output stream. TRUE when some command failed.
extern "C" Word KR_DoCommanderCommands(const char* commands) {
  ROPE text = UXStrings::ToRope(F.uxStrings, commands, Rope::kMaxInt);
  // The commands become the input stream, and passing 0 for both output streams sends output and
  // messages to standard output.
  IO::Stream in = IO::RopeInput(F.io, text, 0);
  // The loop's boolean comes back as the word 1 or 0.
  return ReadEvalPrintLoop(CreateFromStreams(in, 0, 0, nullptr)) ? 1 : 0;
}
