// The world host's root commander on standard input and output.
#pragma once

namespace tavro_host {

// When standard input is a terminal, holds back SIGINT in the calling thread (and so in
// every thread made after it) for the interrupt watcher; gives whether it is a terminal.
// Call before the core starts any thread.
bool PrepareInterrupts();

// Runs a root commander on the standard streams until its input ends, with the prompt
// flushed before every read; on a terminal, Ctrl-C aborts the running command. coreLib is
// the loaded core. Gives the exit status: 1 when some command failed, else 0 (2 when the
// interpreter is not in the world).
int RunRootCommander(void* coreLib, bool terminal);

}  // namespace tavro_host
