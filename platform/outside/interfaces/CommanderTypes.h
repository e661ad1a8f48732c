// The records shared by the command registry, the outside commands and the interpreter:
// a command's registration (CommandProcData), the handle a command receives
// (CommanderHandle) and the command procedure's type (CommandProc).
#pragma once

#include "base/interfaces/List.h"
#include "base/interfaces/Rope.h"
#include "platform/outside/interfaces/IO.h"

// A command's two results: any REF (the atom "Failure" means failure) and a message.
struct CommandResult {
  Word result;
  ROPE msg;
};

// A command procedure: proc (cmd: CommanderHandle) -> [result, msg], the two results
// written through an address passed first. A module registers &tavro::ProcOf<Fn> for a
// procedure Fn of type CommandProcSig.
struct CommanderHandleRec;
using CommanderHandle = CommanderHandleRec*;
using CommandProcSig = void(CommandResult* out, CommanderHandle cmd);
using CommandProc = const ProcDescriptor*;

// Calls a command procedure.
inline CommandResult CallCommandProc(CommandProc p, CommanderHandle cmd) {
  CommandResult r{0, nullptr};
  tavro::CallAs<CommandProcSig>(p, &r, cmd);
  return r;
}

// A registration, as Commander.Lookup gives it: the fields in this order.
struct CommandProcDataRec {
  CommandProc proc;
  ROPE doc;
  Word clientData;   // any REF
  Word interpreted;  // BOOL: the interpreter cuts and substitutes the line first
};
using CommandProcData = CommandProcDataRec*;

// The record a command receives; every field may be read and written by commands.
struct CommanderHandleRec {
  IO::Stream in;
  IO::Stream out;
  IO::Stream err;          // messages, prompts and echoes
  ROPE command;            // the command name as looked up
  ROPE commandLine;        // the argument text: a leading blank, a trailing line feed
  CommandProcData procData;
  LIST propertyList;       // DottedPairs: the handle's own first, then its parent's list
};

// Commander.Enumerate and CommanderRegistry.Enumerate: the registration at which the
// action answered TRUE (both NIL when none did). action (name, data) -> BOOL.
struct EnumerateResult {
  ROPE name;
  CommandProcData data;
};
