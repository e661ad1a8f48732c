// Helpers for the tests of the outside package: the core and the package started as the
// world host starts them, a small stand-in interpreter that exports the two CommanderOps
// procedures the outside commands call, commands made from lambdas, and rope shorthands.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/interfaces/Atom.h"
#include "base/tests/base_test_util.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/outside/interfaces/BasicTime.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/CommanderRegistry.h"
#include "platform/outside/interfaces/CommanderSys.h"
#include "platform/outside/interfaces/Convert.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/interfaces/ProcessProps.h"
#include "platform/outside/interfaces/RopeList.h"
#include "platform/outside/interfaces/SystemVersion.h"
#include "runtime/interfaces/RuntimeError.h"

extern "C" Word KR_install_OutsidePackage(Word);
extern "C" Word KR_run_OutsidePackage(Word);

namespace outsidetest {

using tavro::As;
using tavro::W;
using unittest::Catching;

struct World {
  InterfaceRecord *io, *commander, *registry, *sys, *props, *convert, *time, *ropeList,
      *version, *rope, *atom, *list, *refText;
  Word failure;  // the atom "Failure"
};

World& Started();
inline InterfaceRecord* IOr() { return Started().io; }

// Ropes and host strings.
ROPE R(std::string_view s);
std::string S(ROPE r);

// Streams.
inline IO::Stream In(std::string_view text) { return IO::RopeInput(IOr(), R(text), nullptr); }
inline IO::Stream Out() { return IO::RopeOutput(IOr(), nullptr); }
inline std::string Written(IO::Stream out) { return S(IO::OutputRope(IOr(), out, false)); }

// The identities of the package's signals.
inline SignalId StreamEnd() { return IO::StreamEnd(IOr()); }
inline SignalId StreamFailure() { return IO::StreamFailure(IOr()); }
inline SignalId ConversionFailed() { return Convert::ConversionFailed(Started().convert); }
inline SignalId Aborted() { return RuntimeError::StaticId(RuntimeError::Aborted); }
inline SignalId UnnamedError() { return RuntimeError::StaticId(RuntimeError::UnnamedError); }

// A command procedure made from a callable (cmd) -> CommandResult; it lives as long as the
// process.
using CommandFn = std::function<CommandResult(CommanderHandle)>;
CommandProc MakeCommand(CommandFn fn);
void RegisterCommand(std::string_view name, CommandFn fn, bool interpreted = true);

// The stand-in interpreter: a root handle on the given streams, and running a line on it
// (the first word names the command; the rest, with a leading blank and a trailing line
// feed, is its command line; a message is written to err with a line feed).
CommanderHandle RootHandle(IO::Stream in, IO::Stream out);
CommandResult Run(CommanderHandle cmd, std::string_view line);

// A temporary folder removed at the end of the test.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string File(std::string_view name) const { return path + "/" + std::string(name); }
};
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view text);

}  // namespace outsidetest
