// Small commands of the interpreter's own tests, registered beside the basic commands:
// Args, Tokens, Raise, Say, Set, Loop, Capture, Again, Raw, Line, a StackTrace that shows its
// command line in place of the outside command's stack, and Sleepy (pauses until aborted).
#pragma once

#include "commander/tests/shell_world.h"

namespace shelltest {

// Starts the world and registers the commands, once. With `sandboxed`, on the first call
// only, the commands that reach files, load packages or wait ("RedirectIO", "|",
// "PreRegister", "Sleep") are replaced by commands that only show what they were given, and
// Sleepy is left out: no command line can then wait or touch the machine.
World& WithTestCommands(bool sandboxed = false);

}  // namespace shelltest
