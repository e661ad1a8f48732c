// CommanderBasicCommandsImpl: the interpreter's basic commands. The module exports nothing;
// its main body registers 46 command names with the outside command registry. Its files
// share the global frame and the small helpers below:
//   basic_commands_impl.cpp  installation, literals and the registrations
//   simple_commands.cpp      comments, Abort, Answerback, Date, Echo, ERROR, Fail, ";",
//                            Sleep, Unregister, Version
//   alias_commands.cpp       Alias, Aliases, Synonym
//   history_commands.cpp     History, Redo and the switches Verbose, Terse, Statistics,
//                            HistoryLog
//   property_commands.cpp    the property commands and Prop
//   run_commands.cpp         Shift, Command, ResultOf, PrevResult, Time, the priority
//                            commands, Commander and Map
//   help_commands.cpp        ? and Help, Indent, PrefixLines and ReadTo
#pragma once

#include <cstdint>

#include "base/interfaces/Atom.h"
#include "base/interfaces/ConvertUnsafe.h"
#include "base/interfaces/List.h"
#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "base/interfaces/SymTab.h"
#include "commander/interfaces/CommanderBackdoor.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/outside/interfaces/BasicTime.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/CommanderRegistry.h"
#include "platform/outside/interfaces/Convert.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/interfaces/ProcessProps.h"
#include "platform/outside/interfaces/RopeList.h"
#include "platform/outside/interfaces/SystemVersion.h"
#include "runtime/catch.h"
#include "runtime/interfaces/Process.h"
#include "runtime/local_proc.h"

namespace basic_commands {

// The module's ROPE literals: a field name and its text each.
#define BASIC_COMMANDS_ROPES(X)                                                        \
  X(empty, "")                                                                         \
  X(blank, " ")                                                                        \
  X(newline, "\n")                                                                     \
  X(star, "*")                                                                         \
  X(lineFormat, "%g\n")                                                                \
  X(anyFormat, "%g")                                                                   \
  X(whiteSpace, " \t\r\n")                                                             \
  X(lineBreaks, "\n\r")                                                                \
  X(switchPattern, "-*")                                                               \
  X(badArg, "Bad arg")                                                                 \
  X(badArgs, "Bad args")                                                               \
  X(usage, "Usage: ")                                                                  \
  /* simple commands */                                                                \
  X(framedLine, " *\n")                                                                \
  X(skipped, "Skipped: ")                                                              \
  X(switchN, "-n")                                                                     \
  X(switchS, "-s")                                                                     \
  X(usageSleep, "Usage: Sleep seconds")                                                \
  X(notFound, "Unregister: %g not found\n")                                            \
  X(minorFormat, ".%g")                                                                \
  /* aliases and synonyms */                                                           \
  X(badParams, "bad parameter list for alias definition")                              \
  X(emptyParam, "empty parameter name in alias definition")                            \
  X(numericParam, "a numeric parameter name is allowed only as the first parameter of an " \
                  "alias: ")                                                           \
  X(undefinedRecursive, "undefined recursive alias")                                   \
  X(aliasPrefix, "Alias ")                                                             \
  X(formerly, "(formerly ")                                                            \
  X(formerlyEnd, ") ")                                                                 \
  X(formerlyPattern, "(formerly *)*")                                                  \
  X(oldNotFound, " not found")                                                         \
  X(switchI, "-i")                                                                     \
  X(switchNotI, "-~i")                                                                 \
  X(placeholderOpen, "\x80")                                                          \
  X(placeholderClose, "\x81")                                                         \
  /* history, Redo and the switches */                                                 \
  X(usageHistory, "Usage: History <number>")                                           \
  X(noPrompt, "-%")                                                                    \
  X(withPrompt, "+%")                                                                  \
  X(noDuplicates, "-d")                                                                \
  X(withDuplicates, "+d")                                                              \
  X(historyPrompt, "% ")                                                               \
  X(usageRedo, "Usage: Redo commandNamePrefix")                                        \
  X(noCommand, "No command in my history begins with \"%q\"")                          \
  X(locally, "locally")                                                                \
  X(on, "on")                                                                          \
  X(off, "off")                                                                        \
  X(toggle, "toggle")                                                                  \
  X(query, "?")                                                                        \
  X(isOn, " on\n")                                                                     \
  X(isOff, " off\n")                                                                   \
  /* properties */                                                                     \
  X(processProperties, "process properties:\n")                                        \
  X(commanderProperties, "commander properties:\n")                                    \
  X(switchD, "-d")                                                                     \
  X(switchW, "-w")                                                                     \
  X(switchV, "-v")                                                                     \
  X(equals, " = ")                                                                     \
  X(nilText, "NIL")                                                                    \
  X(atomFormat, "$%g")                                                                 \
  X(quotedFormat, "\"%q\"")                                                            \
  X(ropeListOpen, "RopeList[")                                                         \
  X(listOpen, "LIST[")                                                                 \
  X(comma, ", ")                                                                       \
  X(close, "]")                                                                        \
  X(usageSetProperty, "Usage: SetProperty key value\n")                                \
  X(requiredProperty, "The required property ")                                        \
  X(notDefined, " is not defined.")                                                    \
  X(notPrintable, " is not printable.")                                                \
  /* commands that run command lines */                                                \
  X(resultFormat, "Result = %g")                                                       \
  X(prevResultFormat, "previous Result = %g")                                          \
  X(runningTime, "Running time: %g seconds\n")                                         \
  X(runningTimeMs, "Running time: %g seconds (%r.%03g)\n")                             \
  X(runningTimeLong, "Running time: %g seconds (%r)\n")                                \
  X(starInCommand, "Star expansion in command position not allowed.\n")                \
  /* help and the line filters */                                                      \
  X(usageHelp, "Usage: %g pattern ...\n")                                              \
  X(noMatch, "No matching commands for %g")                                            \
  X(nameFormat, "%L%-20g%L")                                                           \
  X(looksOn, "bf")                                                                     \
  X(looksOff, "BF")                                                                    \
  X(continuation, "    ")                                                              \
  X(depthRange, "depth should be in [0..80]")

// The module's ATOM literals.
#define BASIC_COMMANDS_ATOMS(X)                                                        \
  X(Failure) X(Result) X(Prompt) X(seen) X(OK) X(Indent) X(PrefixLines) X(ReadTo)      \
  X(Foreground) X(Background) X(Normal) X(CommandFileArgumentVector) X(ProcessProperties) \
  X(ListProcessProperties) X(List) X(Verbose) X(Terse) X(Statistics) X(HistoryLog)

// The X-macro generates one ROPE field per BASIC_COMMANDS_ROPES entry, so adding an entry to that
// list adds its field here. Only the field exists: the text is dropped by this expansion, so each
// field has to be set before it is read, as F.r.placeholderOpen is by AliasImplProc.
struct Ropes {
// This expansion keeps only the name; the text argument is ignored.
#define BASIC_COMMANDS_FIELD(name, text) ROPE name;
  BASIC_COMMANDS_ROPES(BASIC_COMMANDS_FIELD)
#undef BASIC_COMMANDS_FIELD
};
// One ATOM field for each name in BASIC_COMMANDS_ATOMS, named exactly as the atom, so the atom
// Failure is reached as F.a.Failure.
struct Atoms {
#define BASIC_COMMANDS_FIELD(name) ATOM name;
  BASIC_COMMANDS_ATOMS(BASIC_COMMANDS_FIELD)
#undef BASIC_COMMANDS_FIELD
};

// The module's global frame.
struct Frame {
  // These are the interface records that every call in the module passes as its first argument.
  // For example, Size calls Rope::Size(F.rope, r).
  InterfaceRecord *atom, *basicTime, *commander, *commanderBackdoor, *commanderOps,
      *commanderRegistry, *convert, *convertUnsafe, *io, *list, *process, *processProps, *rope,
      *ropeList, *symTab, *systemVersion;
  // TypeOf results are compared against these type indices by IsRope, IsAtom, IsList,
  // IsArgumentVector and IsAliasData. They are also passed to KR_NewObject when a record is
  // allocated, for example AliasDataRec with aliasDataType.
  KR_TypeIndex aliasDataType, substitutionPairType, pairCellType, ropeRecType, textRecType,
      atomRecType, listCellType, argumentVectorType, procDataType,
      dottedPairType;
  // The literals are reached as F.r.name and F.a.name.
  Ropes r;
  Atoms a;
};
// The one frame shared by the whole module, defined outside this header. Every helper below reads
// it, so its records, types and literals must be set before any command procedure runs.
extern Frame F;

// ---- results and failures -----------------------------------------------------------------

inline void Return(CommandResult* out, Word result, ROPE msg) {
  // Both fields are always overwritten, so passing a NIL msg replaces any message left by an
  // earlier step.
  out->result = result;
  out->msg = msg;
}
// A failed command is marked by the atom Failure in result, not by a separate flag. AliasCommand
// uses this to report an undefined recursive alias.
inline void Failure(CommandResult* out, ROPE msg) { Return(out, tavro::W(F.a.Failure), msg); }
// The test compares the Word itself, so only the atom F.a.Failure counts as failure; any other
// result, NIL included, does not.
inline bool IsFailure(Word result) { return result == tavro::W(F.a.Failure); }
// Raises CommanderOps.CommandFailed [msg].
[[noreturn]] void Fail(ROPE msg);
// The running command's own doc, the usage message of several commands.
inline ROPE OwnDoc(CommanderHandle cmd) {
  // Gives NIL when the handle has no procData. Synonym passes the result straight to Fail as its
  // usage message.
  return cmd->procData == nullptr ? nullptr : cmd->procData->doc;
}
// Gives 0 when the handle has no procData. AliasImplProc narrows this word to its AliasData
// record.
inline Word OwnClientData(CommanderHandle cmd) {
  return cmd->procData == nullptr ? 0 : cmd->procData->clientData;
}

// ---- types of REFs -------------------------------------------------------------------------

Word TypeOf(Word ref);  // the referent type, 0 for NIL
// A REF is a rope when its type is either of two record types, ropeRecType or textRecType. For
// NIL, TypeOf gives 0 and the result is false.
inline bool IsRope(Word ref) {
  Word t = TypeOf(ref);
  return t != 0 && (t == F.ropeRecType || t == F.textRecType);
}
// NIL is tested first, so it is never an atom.
inline bool IsAtom(Word ref) { return ref != 0 && TypeOf(ref) == F.atomRecType; }
// IsList(0) is false even though NIL is the empty LIST. That is why ReadParams accepts v == 0
// separately before calling IsList.
inline bool IsList(Word ref) { return ref != 0 && TypeOf(ref) == F.listCellType; }
// As with the tests above, NIL is refused before its type is looked up.
inline bool IsArgumentVector(Word ref) {
  return ref != 0 && TypeOf(ref) == F.argumentVectorType;
}

// ---- ropes ------------------------------------------------------------------------------------

inline ROPE Cat(ROPE a, ROPE b, ROPE c = nullptr, ROPE d = nullptr, ROPE e = nullptr) {
  // Takes up to five pieces, and any trailing ones left out are passed as NIL. Synonym's doc,
  // Cat(F.r.formerly, names[1], F.r.formerlyEnd, old->doc), uses four.
  return Rope::Cat(F.rope, a, b, c, d, e);
}
// Each rope helper forwards to the Rope interface through F.rope, so all of them need the frame
// set up.
inline int32_t Size(ROPE r) { return Rope::Size(F.rope, r); }
// AliasCommand passes false here when testing whether an alias body begins with the alias's own
// name, the test that marks a recursive alias.
inline bool Equal(ROPE a, ROPE b, bool caseMatters) {
  return Rope::Equal(F.rope, a, b, caseMatters);
}
// The pattern comes first and the object second. Synonym matches its switches against
// switchPattern "-*" with case mattering, and Aliases matches docs against "(formerly *)*".
inline bool Match(ROPE pattern, ROPE object, bool caseMatters) {
  return Rope::Match(F.rope, pattern, object, caseMatters);
}
// Gives one character, at index i. PlaceholderLike reads a parameter name this way, character by
// character, from both ends.
inline CHAR Fetch(ROPE r, int32_t i) { return Rope::Fetch(F.rope, r, i); }
// len defaults to Rope::kMaxInt, so Substr(r, start) takes everything from start to the end.
inline ROPE Substr(ROPE r, int32_t start, int32_t len = Rope::kMaxInt) {
  return Rope::Substr(F.rope, r, start, len);
}

// ---- streams --------------------------------------------------------------------------------

inline void Put(IO::Stream s, ROPE r) { IO::WriteRope(F.io, s, r, 0, Rope::kMaxInt); }
// v is passed by address to WriteFormat1, so each call formats exactly one value into format.
inline void PutFormat(IO::Stream s, ROPE format, IO::Value v) {
  IO::WriteFormat1(F.io, s, format, &v);
}
// Same as PutFormat, but the formatted text is returned as a rope instead of being written to a
// stream.
inline ROPE Format(ROPE format, IO::Value v) { return IO::FormatRope1(F.io, format, &v); }
// Writes line followed by a line feed, through lineFormat "%g\n".
inline void PutLine(IO::Stream s, ROPE line) { PutFormat(s, F.r.lineFormat, IO::RopeValue(line)); }
// The next command-line token of s (its text), NIL at the end.
ROPE GetWord(IO::Stream s);
// Runs body; true when it ended with IO.StreamEnd instead of returning.
template <typename Body>
bool EndsStream(Body&& body) {
  // The handler accepts only IO.StreamEnd and returns false for any other signal. The result is
  // the negation of Catch, which reports a body that returned normally. AliasImplProc uses this to
  // read a token that may run to the end of its stream.
  return !tavro::Catch(body, [](SignalId s, void*) { return s == IO::StreamEnd(F.io); });
}

// ---- conversions -------------------------------------------------------------------------

// Convert.RopeToCard / RopeToInt in decimal; false when Convert.ConversionFailed was raised.
bool ToCard(ROPE r, uint32_t* out);
// The signed counterpart of ToCard, with the same false result on a conversion failure.
bool ToInt(ROPE r, int32_t* out);

// ---- lists --------------------------------------------------------------------------------

LIST Cons(Word first, LIST rest);  // a new cell of an ordinary list
// The names of the registry, sorted by the listing commands' comparison.
LIST SortNames(LIST names);

// ---- the command procedures, by file ---------------------------------------------------------

void CommentCommand(CommandResult* out, CommanderHandle cmd);
// These procedures have the same shape as AliasImplProc, which AliasCommand registers through
// ProcOf<AliasImplProc>. Each one writes its outcome through out, or raises through Fail.
void AbortCommand(CommandResult* out, CommanderHandle cmd);
void AnswerbackCommand(CommandResult* out, CommanderHandle cmd);
void DateCommand(CommandResult* out, CommanderHandle cmd);
void EchoCommand(CommandResult* out, CommanderHandle cmd);
void ErrorCommand(CommandResult* out, CommanderHandle cmd);
void FailCommand(CommandResult* out, CommanderHandle cmd);
void FailSkipCommand(CommandResult* out, CommanderHandle cmd);
void SleepCommand(CommandResult* out, CommanderHandle cmd);
void UnregisterCommand(CommandResult* out, CommanderHandle cmd);
void VersionCommand(CommandResult* out, CommanderHandle cmd);

// AliasCommand reads a name, an optional parenthesised parameter list and a body, turns the body's
// line feeds into blanks, and registers AliasImplProc with an AliasData record. Its registration
// doc is "Alias " followed by the defining command line.
void AliasCommand(CommandResult* out, CommanderHandle cmd);
// AliasesCommand prints the doc of each alias registration, sorted by name. It skips registrations
// whose doc matches "(formerly *)*", which are synonyms sharing an alias's data.
void AliasesCommand(CommandResult* out, CommanderHandle cmd);
// ReregisterAsCommand implements Synonym. It registers the old name's proc and clientData under
// the new name, with a doc prefixed "(formerly old) ". Interpretation is kept from the old
// registration unless -i or -~i overrides it.
void ReregisterAsCommand(CommandResult* out, CommanderHandle cmd);

// Their texts are the history group of BASIC_COMMANDS_ROPES, for example usageRedo and noCommand
// for Redo.
void HistoryCommand(CommandResult* out, CommanderHandle cmd);
void RedoCommand(CommandResult* out, CommanderHandle cmd);
void ControlCommand(CommandResult* out, CommanderHandle cmd);

// Their texts are the properties group of BASIC_COMMANDS_ROPES, such as usageSetProperty,
// notDefined and notPrintable.
void PropertiesCommand(CommandResult* out, CommanderHandle cmd);
void SetPropertyCommand(CommandResult* out, CommanderHandle cmd);
void PropCommand(CommandResult* out, CommanderHandle cmd);

// Their texts are the run group of BASIC_COMMANDS_ROPES, such as resultFormat, the runningTime
// formats and starInCommand.
void ShiftCommand(CommandResult* out, CommanderHandle cmd);
void ResultOfCommand(CommandResult* out, CommanderHandle cmd);
void PrevResultCommand(CommandResult* out, CommanderHandle cmd);
void TimeCommand(CommandResult* out, CommanderHandle cmd);
void PriorityCommand(CommandResult* out, CommanderHandle cmd);
void CommanderCommand(CommandResult* out, CommanderHandle cmd);
void MapCommand(CommandResult* out, CommanderHandle cmd);

// Their texts are the help group of BASIC_COMMANDS_ROPES, such as usageHelp, noMatch, nameFormat
// and depthRange.
void RegisteredHelpCommand(CommandResult* out, CommanderHandle cmd);
void IndentCommand(CommandResult* out, CommanderHandle cmd);

}  // namespace basic_commands
