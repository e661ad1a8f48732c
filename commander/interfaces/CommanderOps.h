// CommanderOps: the command interpreter's public operations, and the records commands and
// hosts see beside the handle (CommanderTypes.h): a handle's tool data, its statistics and
// history records, and argument vectors. cmd is a CommanderHandle; a mode of 0 selects a
// token's text, 1 its literal source text.
#pragma once

#include "platform/outside/interfaces/CommanderTypes.h"

// A command's statistics: the record of the command being (or last) run.
struct CommandStatisticsRec;
using CommandStatistics = CommandStatisticsRec*;
// One remembered command: the nine words of CommandStatistics and the next older entry.
struct HistoryEntryRec;
using HistoryEntry = HistoryEntryRec*;

struct CommandStatisticsRec {
  Word count;              // INT: commands begun by this commander, from 1
  ROPE commandLine;        // the line as read
  Word result;             // REF
  ROPE msg;
  Word start;              // the first word of the time stamp taken before the command
  Word elapsed;            // REAL seconds, as its bit pattern
  Word reserved[2];        // left zero
  HistoryEntry nestedHistory;  // what nested commanders recorded during this command
};
struct HistoryEntryRec : CommandStatisticsRec {
  HistoryEntry next;
};

// The handle's private record (opaque outside the interpreter).
struct ParseRecordRec;
struct PrivateDataRec {
  ParseRecordRec* parseCache;  // the parse of the current commandLine
  ROPE lastMessage;            // the last message printed for a command of this handle
};
using PrivateData = PrivateDataRec*;

// The per-handle tool data, kept in the handle's own property list under the handle.
struct CommandToolDataRec {
  const ProcDescriptor* prompter;       // (cmd), called before each line is read
  const ProcDescriptor* inheritedProc;  // copied from the parent, read by nobody
  const ProcDescriptor* before;         // (cmd), before each command of the loop
  const ProcDescriptor* after;          // (cmd), after each command of the loop
  const ProcDescriptor* onCreate;       // (newCmd), for every child made under this handle
  ProcessId* process;                   // shared by a root and all its descendants
  Word flags;                           // 32 bits, see below
  CommanderHandle parent;
  CommandStatistics current;
  HistoryEntry history;                 // newest first
  HistoryEntry nestedHistory;           // handed up by a nested commander
  PrivateData priv;
};
using CommandToolData = CommandToolDataRec*;

// The flags word: bit 0 is the most significant of 32.
namespace CommanderFlags {
constexpr uint32_t kVerbose = 0x80000000u;
constexpr uint32_t kStatistics = 0x40000000u;
constexpr uint32_t kHistoryLog = 0x20000000u;
constexpr uint32_t kStopOnFailure = 0x1FFFFFFFu;  // a 29-bit field, tested for nonzero
}  // namespace CommanderFlags

// A sequence of ropes preceded by its length; element 0 is the command name.
struct ArgumentVectorRec {
  Word length;
  ROPE elements[1];  // really `length` elements
};
using ArgumentVector = ArgumentVectorRec*;

namespace CommanderOps {

inline constexpr tavro::Interface kInterface{"CommanderOps", 14};

// Type strings of the records above, as every module that allocates or tests them names
// them.
constexpr tavro::VersionStamp kStamp = tavro::StampOf("CommanderOps");
inline constexpr tavro::UnitTypeString kHandleType(kStamp, 1);
inline constexpr tavro::UnitTypeString kToolDataType(kStamp, 2);
inline constexpr tavro::UnitTypeString kStatisticsType(kStamp, 3);
inline constexpr tavro::UnitTypeString kHistoryEntryType(kStamp, 4);
inline constexpr tavro::UnitTypeString kArgumentVectorType(kStamp, 5);
inline constexpr tavro::UnitTypeString kProcessIdType(kStamp, 6);

// Results of two or three words come back through an address passed first.
struct ListResult {
  LIST list;
  Word count;  // INT
};
struct TokenResult {
  ROPE token;    // NIL at the end of the stream
  ROPE literal;
  Word start;    // INT
};
struct RopeResult {
  ROPE out;
  Word result;
};

inline constexpr tavro::ErrorSlot CommandFailed{0};  // ERROR [msg: ROPE]
struct CommandFailedArgs {
  ROPE msg;
};
inline constexpr tavro::ProcSlot<void(ListResult* out, CommanderHandle cmd, int32_t mode)>
    ParseToList{.index = 1, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<ArgumentVector(CommanderHandle cmd, int32_t mode)> Parse{2};
inline constexpr tavro::ProcSlot<int32_t(CommanderHandle cmd)> NumArgs{3};
inline constexpr tavro::ProcSlot<ROPE(CommanderHandle cmd, int32_t mode)> NextArgument{4};
inline constexpr tavro::ProcSlot<ROPE(CommanderHandle cmd, int32_t n, int32_t mode)> ArgN{5};
inline constexpr tavro::ProcSlot<void(TokenResult* out, IO::Stream stream)> GetCmdToken{
    .index = 6, .resultBytes = 12, .argumentBytes = 4, .parameterCount = 1};
inline constexpr tavro::ProcSlot<Word(ROPE commandLine, CommanderHandle parent)> DoCommand{7};
inline constexpr tavro::ProcSlot<void(RopeResult* out, ROPE commandLine, ROPE in,
                                      CommanderHandle parent)>
    DoCommandRope{.index = 8, .resultBytes = 8, .argumentBytes = 12, .parameterCount = 3};
inline constexpr tavro::ProcSlot<void(CommandResult* out, CommanderHandle cmd, ROPE commandLine)>
    ExecuteCommand{.index = 9, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<void(CommanderHandle cmd, Word key, Word value)> PutProp{10};
inline constexpr tavro::ProcSlot<Word(CommanderHandle cmd, Word key)> GetProp{11};
inline constexpr tavro::ProcSlot<CommanderHandle(IO::Stream in, IO::Stream out, IO::Stream err,
                                                 CommanderHandle parent)>
    CreateFromStreams{12};
inline constexpr tavro::ProcSlot<bool(CommanderHandle cmd)> ReadEvalPrintLoop{13};

}  // namespace CommanderOps
