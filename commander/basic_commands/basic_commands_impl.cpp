// CommanderBasicCommandsImpl: installation, the module's literals, the shared helpers and
// the registration of the 46 basic command names.
#include "commander/basic_commands/basic_commands.h"
#include "runtime/unit.h"

using namespace tavro;

namespace basic_commands {

// F is the module's single shared frame. The install routine fills its type indexes, rope literals
// (F.r), atom literals (F.a) and imported interfaces. Init and every command procedure read them
// through F, so Init relies on install having filled them first.
Frame F;

namespace {

// Type(n) derives the module's numbered type strings from this name, and install turns them into
// runtime indexes. The gnu::used attribute keeps the object emitted.
[[gnu::used]] constexpr Module kModule{"CommanderBasicCommandsImpl"};
// The module's own types: the alias machinery's records and the list of substitution pairs.
constexpr UnitTypeString kAliasDataType = kModule.Type(1);
constexpr UnitTypeString kSubstitutionPairType = kModule.Type(2);
constexpr UnitTypeString kPairCellType = kModule.Type(3);

// The text record of a string literal, kept in static storage.
#define BASIC_COMMANDS_TEXT(s)                          \
  ([]() -> const TextRec* {                             \
    static constexpr auto lit = TextLit(s);             \
    return reinterpret_cast<const TextRec*>(lit.get()); \
  }())

// Registers name with a new ROPE for the name and the doc; interpreted unless uninterpreted.
void Register(const TextRec* name, CommandProc proc, const TextRec* doc, ATOM clientData,
              bool uninterpreted) {
  // Both static text records are converted to ropes here. The flag passed to Commander::Register
  // is the negation of uninterpreted, so a command registered with true becomes uninterpreted.
  // clientData travels as a word, and commands that share one procedure tell their names apart by
  // comparing it with atoms in F.a, as IndentCommand and ControlCommand do.
  Commander::Register(F.commander, ConvertUnsafe::ToRope(F.convertUnsafe, name), proc,
                      ConvertUnsafe::ToRope(F.convertUnsafe, doc), W(clientData), !uninterpreted);
}

void Init() {
// REG wraps fn with ProcOf and gives name and doc static storage through BASIC_COMMANDS_TEXT.
// Several names register the same procedure and differ only in client data, interpretation flag or
// doc.
#define REG(name, fn, doc, data, uninterpreted) \
  Register(BASIC_COMMANDS_TEXT(name), &ProcOf<fn>, BASIC_COMMANDS_TEXT(doc), data, uninterpreted)
  // none is the client data of every command that needs no atom to select its behaviour.
  const ATOM none = nullptr;
  // GetProperties and GetProcessProperties share PropertiesCommand; only the second passes the
  // ProcessProperties atom.
  REG("GetProperties", PropertiesCommand, "Display command tool property list", none, false);
  REG("GetProcessProperties", PropertiesCommand, "Display process properties list",
      F.a.ProcessProperties, false);
  // The four property setters share SetPropertyCommand: none and List select the tool property
  // list, while the ProcessProperties and ListProcessProperties atoms select the process list.
  REG("SetProperty", SetPropertyCommand,
      "SetProperty propertyName value - change or add to the command tool property list", none,
      false);
  REG("SetProcessProperty", SetPropertyCommand,
      "SetProperty propertyName value - change or add to the process property list",
      F.a.ProcessProperties, false);
  REG("SetListProperty", SetPropertyCommand,
      "SetProperty propertyName elt elt ... - bind propertyName in the command tool property "
      "list to the LIST OF ROPE = [elt, elt, ...]",
      F.a.List, false);
  REG("SetListProcessProperty", SetPropertyCommand,
      "bind propertyName in the process property list to the LIST OF ROPE = [elt, elt, ...]",
      F.a.ListProcessProperties, false);
  // The comment names are registered with uninterpreted true, so Register passes false as the
  // interpretation flag.
  REG("-", CommentCommand, "Comment", none, true);
  REG("--", CommentCommand, "Comment", none, true);
  REG("/", CommentCommand, "Comment", none, true);
  REG("//", CommentCommand, "Comment", none, true);
  // "?" and Help register the same procedure and doc, so both behave identically.
  REG("?", RegisteredHelpCommand, "List registered commands", none, false);
  REG("Abort", AbortCommand, "Abort -- Raises ABORTED", none, false);
  REG("Alias", AliasCommand,
      "Define a new command in terms of others, using blind string-matching for parameters.", none,
      true);
  REG("Aliases", AliasesCommand, "List all Aliases", none, false);
  REG("Answerback", AnswerbackCommand, "reads result and msg from command line", none, false);
  REG("Date", DateCommand, "Print date and time", none, false);
  REG("Echo", EchoCommand,
      "Print command line arguments\n\t-s  supress whitespace\n\t-n  no newline", none, false);
  REG("ERROR", ErrorCommand, "Error -- Raises unnamed ERROR", none, false);
  REG("Fail", FailCommand, "This command always fails", none, false);
  REG(";", FailSkipCommand, "Skip on failure", none, false);
  REG("Help", RegisteredHelpCommand, "List registered commands", none, false);
  // Indent, PrefixLines and ReadTo share IndentCommand. Their atoms choose indenting, prefixing or
  // copying up to a terminator; any other client data makes IndentCommand raise an unnamed error.
  REG("Indent", IndentCommand, "Indent n -- Indent n spaces", F.a.Indent, false);
  REG("PrefixLines", IndentCommand,
      "PrefixLines <string> - prefix each line of stdin with <string>", F.a.PrefixLines, false);
  REG("PrevResult", PrevResultCommand, "- print the result of the previous command", none, false);
  REG("ResultOf", ResultOfCommand,
      "<command> - print the result of the given command (uninterpreted)", none, true);
  REG("ReadTo", IndentCommand,
      "ReadTo <string> - Copy stdin to stdout until a line with just <string> is encountered.",
      F.a.ReadTo, false);
  REG("Synonym", ReregisterAsCommand,
      "Give a command a new name. [ -i | -~i ] newname oldname\n  -i  newname should be "
      "interpreted\n  -~i  newname should be uninterpreted",
      none, false);
  // Shift and ShiftInterp share ShiftCommand with no client data, so the interpretation flag alone
  // separates them.
  REG("Shift", ShiftCommand, "Shift command-line (uninterpreted)", none, true);
  REG("ShiftInterp", ShiftCommand, "ShiftInterp command-line (interpreted)", none, false);
  REG("Command", ShiftCommand, "do command-line as a command", none, false);
  REG("Commander", CommanderCommand, "Make a nested commander", none, false);
  REG("Sleep", SleepCommand, "Sleep n -- pause for n seconds", none, false);
  REG("Time", TimeCommand, "Time command-line (uninterpreted)", none, true);
  REG("Unregister", UnregisterCommand, "Unregister commands\nUsage: Unregister commandname ...",
      none, false);
  // ControlCommand maps Verbose and Terse onto the same verbose flag bit, with Terse inverted.
  // Statistics and HistoryLog select their own bits, and any other atom falls back to the verbose
  // bit.
  REG("Verbose", ControlCommand,
      "Control command tracing (inverse of Terse)\nUsage: Verbose [locally] "
      "[on|off|toggle|?]",
      F.a.Verbose, false);
  REG("Terse", ControlCommand,
      "Control command tracing (inverse of Verbose)\nUsage: Terse [locally] "
      "[on|off|toggle|?]",
      F.a.Terse, false);
  REG("Statistics", ControlCommand,
      "Control statistics printing\nUsage: Statistics [locally] [on|off|toggle|?]", F.a.Statistics,
      false);
  REG("HistoryLog", ControlCommand,
      "Control history logging\nUsage: HistoryLog [locally] [on|off|toggle|?]", F.a.HistoryLog,
      false);
  REG("Version", VersionCommand, "Print Tavro version number", none, false);
  // The priority commands are interpreted whatever their docs say.
  REG("ForegroundPriority", PriorityCommand,
      "(uninterpreted) Execute rest of command line at foreground priority", F.a.Foreground, false);
  REG("BackgroundPriority", PriorityCommand,
      "(uninterpreted) Execute rest of command line at background priority", F.a.Background, false);
  REG("NormalPriority", PriorityCommand,
      "(uninterpreted) Execute rest of command line at normal priority", F.a.Normal, false);
  REG("Redo", RedoCommand, "Redo <string> \x18 redoes the last command that begins with string",
      none, false);
  // HistoryCommand lists 10 entries when no count is given. The + and - switches can repeat, and
  // the last one wins.
  REG("History", HistoryCommand,
      "History <option>* <n> \x18 lists the last n commands in this CommandTool viewer\n"
      "  -% \tomit % prompt\n  +%\tinclude % prompt\n  -d\tremove duplicate commands\n"
      "  +d\tinclude duplicates",
      none, false);
  REG("Prop", PropCommand,
      "print a property value, providing a default\nargs: [ switch ] propname [ defaultvalue "
      "]\nswitches: -q => always quote;  -s => never quote;  -f => fail if property is "
      "undefined",
      none, false);
  REG("Map", MapCommand,
      "maps the first argument as a command over the other arguments\n  -a  return failure "
      "if any command fails\n  -e  return failure if every command fails\n  -q  quit on "
      "failure, return failure\n  -s  quit on success, return success\n  ",
      none, false);
#undef REG
}

// MainBody is declared to the module during install. Registration therefore happens when the
// module body runs, not inside KR_install_CommanderBasicCommandsImpl itself.
void MainBody() { Init(); }

}  // namespace

// ---- shared helpers ------------------------------------------------------------------------

void Fail(ROPE msg) {
  // Fail raises CommandFailed carrying msg rather than storing a failure result. ControlCommand
  // relies on this to abandon a command with a bad argument, and IsRedoLine catches the same
  // signal.
  CommanderOps::CommandFailedArgs args{msg};
  KR_RaiseError(CommanderOps::CommandFailed(F.commanderOps), &args);
}

// A zero reference yields type 0 without asking the runtime about a null referent.
Word TypeOf(Word ref) { return ref == 0 ? 0 : KR_GetReferentType(As<void*>(ref)); }

// GetWord reads one command token through CommanderOps and can raise CommandFailed, which
// IsRedoLine catches.
ROPE GetWord(IO::Stream s) {
  CommanderOps::TokenResult t{};
  CommanderOps::GetCmdToken(F.commanderOps, &t, s);
  return t.token;
}

// ToCard yields true on success. Only ConversionFailed is caught; other signals pass through. *out
// is assigned only after the conversion returns, so for "12" out becomes 12, while for "x" the
// result is false and out keeps its old value.
bool ToCard(ROPE r, uint32_t* out) {
  return Catch([&] { *out = Convert::RopeToCard(F.convert, r, Convert::kDecimal); },
               [](SignalId s, void*) { return s == Convert::ConversionFailed(F.convert); });
}
// ToInt works like ToCard but accepts a signed decimal.
bool ToInt(ROPE r, int32_t* out) {
  return Catch([&] { *out = Convert::RopeToInt(F.convert, r, Convert::kDecimal); },
               [](SignalId s, void*) { return s == Convert::ConversionFailed(F.convert); });
}

// Cons allocates a runtime object of listCellType and puts first in front of rest. Building a list
// by repeated Cons reverses input order; HistoryCommand uses this to print its entries oldest
// first.
LIST Cons(Word first, LIST rest) {
  auto cell = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.listCellType));
  cell->first = first;
  cell->rest = rest;
  return cell;
}

// SortNames orders the list with RopeList's own compare procedure. RegisteredHelpCommand skips a
// name equal, ignoring case, to the one before it, which only removes repeats that the sort leaves
// adjacent.
LIST SortNames(LIST names) {
  return RopeList::SortList(F.ropeList, names, *RopeList::CompareProc(F.ropeList));
}

}  // namespace basic_commands

using namespace basic_commands;

// The install routine resolves type indexes first, then builds the literals, then declares
// MainBody, then imports the interfaces, and returns x unchanged.
extern "C" Word KR_install_CommanderBasicCommandsImpl(Word x) {
  F.aliasDataType = KR_GetTypeIndexS(kAliasDataType.get());
  F.substitutionPairType = KR_GetTypeIndexS(kSubstitutionPairType.get());
  F.pairCellType = KR_GetTypeIndexS(kPairCellType.get());
  // These indexes belong to other modules' types: listCellType is used by Cons, and textRecType is
  // used by NewText when allocating buffers.
  F.ropeRecType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  F.textRecType = KR_GetTypeIndexS(RefText::kTextRecType.get());
  F.atomRecType = KR_GetTypeIndexS(Atom::kAtomRecType.get());
  F.listCellType = KR_GetTypeIndexS(List::kCellType.get());
  F.dottedPairType = KR_GetTypeIndexS(List::kDottedPairType.get());
  F.argumentVectorType = KR_GetTypeIndexS(CommanderOps::kArgumentVectorType.get());
  F.procDataType = KR_GetTypeIndexS(Commander::kProcDataType.get());

  // ropeType lets BASIC_COMMANDS_ROPE_LITERAL turn each text listed in BASIC_COMMANDS_ROPES into a
  // rope literal stored under its name in F.r.
  const KR_TypeIndex ropeType = KR_GetTypeIndexS(Rope::kRopeType.get());
#define BASIC_COMMANDS_ROPE_LITERAL(name, text)                 \
  {                                                             \
    static constexpr auto lit = TextLit(text);                  \
    F.r.name = As<ROPE>(KR_GetRefLiteral(ropeType, lit.get())); \
  }
  BASIC_COMMANDS_ROPES(BASIC_COMMANDS_ROPE_LITERAL)
#undef BASIC_COMMANDS_ROPE_LITERAL
  const KR_TypeIndex atomType = KR_GetTypeIndexS(Atom::kAtomType.get());
// Each atom's text is its own field name turned into a string, so F.a.Indent is the atom with
// print name "Indent". ControlCommand prints these names with GetPName when queried.
#define BASIC_COMMANDS_ATOM_LITERAL(name)                       \
  {                                                             \
    static constexpr auto lit = TextLit(#name);                 \
    F.a.name = As<ATOM>(KR_GetRefLiteral(atomType, lit.get())); \
  }
  BASIC_COMMANDS_ATOMS(BASIC_COMMANDS_ATOM_LITERAL)
#undef BASIC_COMMANDS_ATOM_LITERAL

  kModule.Declare<MainBody>(&F);
  // Each Import fills one interface slot of F. The ImportProcs call after it binds the procedures
  // of that interface that the commands call through the slot.
  F.atom = Import(Atom::kInterface);
  ImportProcs<Atom::MakeAtom, Atom::GetPName, Atom::PutPropOnList>(F.atom);
  F.basicTime = Import(BasicTime::kInterface);
  ImportProcs<BasicTime::ClockPulses, BasicTime::PulsesToMicroseconds, BasicTime::PulsesToSecs,
              BasicTime::CurrentTime, BasicTime::SecondsBetween>(F.basicTime);
  F.commander = Import(Commander::kInterface);
  ImportProcs<Commander::Register, Commander::Enumerate, Commander::Lookup>(F.commander);
  F.commanderBackdoor = Import(CommanderBackdoor::kInterface);
  ImportProcs<CommanderBackdoor::GetCommandToolData>(F.commanderBackdoor);
  F.commanderOps = Import(CommanderOps::kInterface);
  ImportProcs<CommanderOps::ParseToList, CommanderOps::Parse, CommanderOps::NextArgument,
              CommanderOps::GetCmdToken, CommanderOps::DoCommand, CommanderOps::ExecuteCommand,
              CommanderOps::GetProp, CommanderOps::CreateFromStreams,
              CommanderOps::ReadEvalPrintLoop>(F.commanderOps);
  F.commanderRegistry = Import(CommanderRegistry::kInterface);
  ImportProcs<CommanderRegistry::Enumerate>(F.commanderRegistry);
  F.convert = Import(Convert::kInterface);
  ImportProcs<Convert::RopeToCard, Convert::RopeToInt, Convert::CardToRope, Convert::QuoteRope>(
      F.convert);
  F.convertUnsafe = Import(ConvertUnsafe::kInterface);
  ImportProcs<ConvertUnsafe::ToRope>(F.convertUnsafe);
  F.io = Import(IO::kInterface);
  ImportProcs<IO::AtEnd, IO::LookAhead, IO::WriteChar, IO::WriteText, IO::CloseStream,
              IO::RopeInput, IO::WriteValue, IO::WriteFormat, IO::WriteFormat1, IO::FormatRope1,
              IO::ReadValue, IO::SkipBlanks, IO::ReadToken, IO::ReadLineInto, IO::ReadLine,
              IO::ReadChars, IO::WriteRope, IO::Position>(F.io);
  F.list = Import(List::kInterface);
  ImportProcs<List::Assoc, List::PutAssoc>(F.list);
  // Process supplies priority, abort checking and pausing, which the priority and Sleep commands
  // rely on.
  F.process = Import(Process::kInterface);
  ImportProcs<Process::SecondsToTicks, Process::SetPriority, Process::GetPriority,
              Process::CheckForAbort, Process::Pause>(F.process);
  F.processProps = Import(ProcessProps::kInterface);
  ImportProcs<ProcessProps::PropertyList>(F.processProps);
  // Rope's procedures serve the shared helpers and the commands, such as SkipTo in PutDoc and
  // EqualSubstrs in CopyLongLine.
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Cat, Rope::Concat, Rope::Equal, Rope::Fetch, Rope::Find, Rope::IsEmpty,
              Rope::Length, Rope::Size, Rope::Replace, Rope::Substr, Rope::EqualSubstrs,
              Rope::Match, Rope::SkipTo, Rope::SkipOver, Rope::Map, Rope::Lower,
              Rope::ToRefText>(F.rope);
  F.ropeList = Import(RopeList::kInterface);
  ImportProcs<RopeList::Reversed, RopeList::SortList>(F.ropeList);
  F.symTab = Import(SymTab::kInterface);
  ImportProcs<SymTab::Create, SymTab::Fetch, SymTab::Insert>(F.symTab);
  // SystemVersion is imported with no procedure list.
  F.systemVersion = Import(SystemVersion::kInterface);
  return x;
}
TAVRO_MODULE_RUN(CommanderBasicCommandsImpl, F)
