// CommanderOpsImpl, the command interpreter: its global frame and the procedures its files
// share. handles.cpp makes handles and installs the module; parse.cpp reads tokens and
// arguments; props.cpp keeps properties and substitutes dollar forms; execute.cpp cuts,
// redirects and runs command lines; loop.cpp is the read-evaluate-print loop.
#pragma once

#include "base/interfaces/Atom.h"
#include "base/interfaces/List.h"
#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "commander/interfaces/CommanderBackdoor.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/outside/interfaces/BasicTime.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/CommanderRegistry.h"
#include "platform/outside/interfaces/CommanderSys.h"
#include "platform/outside/interfaces/Convert.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/interfaces/ProcessProps.h"
#include "runtime/catch.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/monitor.h"

namespace commander {

// One token of a parsed command line.
struct CmdTokenRec {
  ROPE token;    // mode 0 text
  ROPE literal;  // mode 1 text, as written
  Word start;    // INT: index of its first character in the line
  CmdTokenRec* next;
};
using CmdToken = CmdTokenRec*;

}  // namespace commander

// The parse of a handle's command line, cached in its private record.
struct ParseRecordRec {
  commander::CmdToken head;
  Word index;  // INT: tokens the cursor has passed
  commander::CmdToken cursor;
  ROPE line;   // the commandLine rope this parse was made from
};

namespace commander {

using ParseRecord = ParseRecordRec*;

// Character classes of the command line, as IO.ReadToken's classifier answers them.
enum CharClass : uint8_t { kBreak = 0, kSeparator = 1, kOther = 2 };

// The module's global frame.
struct Frame {
  MonitorLock lock;        // guards risCache and every process record
  IO::Stream risCache;     // one rope input stream, reused for parsing
  ROPE quote, lparen, rparen;  // the one-character ropes
  ROPE emptyRope;          // the shared empty text: an empty value that is not NIL
  uint8_t charClass[256];  // from the separator and break sets
  ROPE defaultPrompt;      // "Commander %l%% %l"
  ROPE blank, newline, dollar;

  // ATOM literals
  ATOM aCommanderHandle, aStdIn, aStdOut, aErrOut, aResult, aMsg,
      aCommandFileArgumentVector, aFailure, aPrompt;
  // ROPE and TEXT literals
  ROPE rPreRegister, rRedirectIO, rStackTrace, rAborted;
  ROPE boldOn, boldOff, italicOn, italicOff, onlyItalic;  // looks
  ROPE italicsFormat, statisticsFormat;
  Word debugUncaught;  // the ROPE "DebugUNCAUGHT", a property key that is not an atom

  Word commandFailed;  // CommanderOps.CommandFailed is the address of this word

  KR_TypeIndex handleType, toolDataType, statisticsType, historyEntryType,
      argumentVectorType, processIdType, privateDataType, parseRecordType, cmdTokenType,
      listCellType, ropeRecType, textRecType, atomRecType;

  InterfaceRecord *atom, *basicTime, *list, *commander, *commanderRegistry, *commanderSys,
      *convert, *io, *processProps, *refText, *rope, *uxStrings;
  InterfaceRecord *commanderOps, *commanderBackdoor;
};
extern Frame F;

// ---- small helpers ---------------------------------------------------------------------

inline SignalId CommandFailedId() { return tavro::W(&F.commandFailed); }
[[noreturn]] void Fail(ROPE msg);  // raises CommanderOps.CommandFailed [msg]
bool IsRope(Word ref);
bool IsAtom(Word ref);
inline ROPE Cat(ROPE a, ROPE b) { return Rope::Concat(F.rope, a, b); }
inline int32_t Size(ROPE r) { return Rope::Size(F.rope, r); }
inline ROPE Substr(ROPE r, int32_t start, int32_t len = Rope::kMaxInt) {
  return Rope::Substr(F.rope, r, start, len);
}
// A new rope with the characters of a C string (for messages).
ROPE RopeOf(const char* s);

// Reads the characters of a rope: in place when it is (or flattens to) one flat text,
// else through Rope.Fetch.
class RopeReader {
 public:
  explicit RopeReader(ROPE r);
  int32_t size() const { return n_; }
  CHAR operator[](int32_t i) const { return flat_ != nullptr ? flat_[i] : Rope::Fetch(F.rope, r_, i); }

 private:
  ROPE r_;
  const uint8_t* flat_;
  int32_t n_;
};

// ---- handles (handles.cpp) ------------------------------------------------------------

CommanderHandle CreateFromStreams(IO::Stream in, IO::Stream out, IO::Stream err,
                                  CommanderHandle parent);
CommandToolData GetCommandToolData(CommanderHandle cmd);
CommanderHandle AdamOrEve(CommanderHandle cmd);
void SetProcess(CommanderHandle cmd, const ProcessId* process);
bool AlreadyProtected(CommanderHandle cmd);
PrivateData PrivateOf(CommanderHandle cmd);  // NIL without tool data

// ---- tokens and arguments (parse.cpp) -------------------------------------------------

IO::Stream ObtainRIS(ROPE rope);
void ReleaseRIS(IO::Stream s);
void GetCmdToken(CommanderOps::TokenResult* out, IO::Stream stream);
const ProcDescriptor* Classifier();
int32_t NumArgs(CommanderHandle cmd);
ROPE NextArgument(CommanderHandle cmd, int32_t mode);
ROPE ArgN(CommanderHandle cmd, int32_t n, int32_t mode);
void ParseToList(CommanderOps::ListResult* out, CommanderHandle cmd, int32_t mode);
ArgumentVector Parse(CommanderHandle cmd, int32_t mode);

// ---- properties and substitution (props.cpp) --------------------------------------------

void PutProp(CommanderHandle cmd, Word key, Word value);
Word GetProp(CommanderHandle cmd, Word key);
ROPE DoSubstitutions(CommanderHandle cmd, ROPE line);
int32_t FindTerminator(ROPE line, int32_t maxDepth, const char* set, int32_t start);
void PutMsg(CommanderHandle cmd, ROPE msg);
ROPE EnsureWhitespace(ROPE r);
ROPE RemoveEOL(ROPE r);

// ---- execution (execute.cpp) ------------------------------------------------------------

void ExecuteCommand(CommandResult* out, CommanderHandle cmd, ROPE line);
Word DoCommand(ROPE line, CommanderHandle parent);
void DoCommandRope(CommanderOps::RopeResult* out, ROPE line, ROPE in, CommanderHandle parent);
// The process properties a handle gives its commands: the pairs whose values differ from
// those in force. NIL when none differ.
LIST HandleProcessProps(CommanderHandle cmd);
// Runs f() with the pairs in force as process properties (directly when there are none).
void WithProcessProps(LIST pairs, void (*f)(void* data), void* data);
void BeforeProcessing(CommanderHandle cmd, const CommanderSys::Stamp* start, ROPE line);
void AfterProcessing(CommanderHandle cmd, const CommanderSys::Stamp* start, Word result,
                     ROPE msg);

// Commands nest at most this deep; deeper, the command fails.
constexpr int kMaxNesting = 200;

// ---- the loop (loop.cpp) ---------------------------------------------------------------

bool ReadEvalPrintLoop(CommanderHandle cmd);
void DefaultPrompter(CommanderHandle cmd);
extern ProcDescriptor defaultPrompterDesc;

}  // namespace commander
