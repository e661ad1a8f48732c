// The world host's root commander. The host reaches the interpreter as any top-level
// importer does: it imports CommanderOps, CommanderBackdoor and IO by name and commits.
// The prompter of the root handle is wrapped so the prompt is flushed before each read.
// On a terminal a watcher process takes SIGINT (held back in every other thread) and
// aborts the root commander's process, whose running command or waiting read then raises
// ABORTED; the loop prints " -- Aborted" and prompts again.
#include "platform/loader/root_commander.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "commander/interfaces/CommanderBackdoor.h"

namespace tavro_host {

namespace {

InterfaceRecord* gOps;
InterfaceRecord* gBackdoor;
InterfaceRecord* gIO;
CommanderHandle gRoot;
const ProcDescriptor* gPrompter;  // the root's own prompter
void (*gClearDeadState)();       // the kernel's KR_ClearDeadState

template <typename F>
F Find(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

// Whether a slot holds a procedure that some module exported (not NIL, not an unbound
// trap).
bool Exported(const InterfaceRecord* r, Word slot) {
  const ProcDescriptor* d = tavro::SlotProc(r, slot);
  return d != nullptr && d->env != 2;
}

// The root's prompter, then the prompt flushed: a person sees it before typing.
Word FlushingPrompter(Word cmd, Word self) {
  (void)self;
  if (gPrompter != nullptr) tavro::CallDesc(gPrompter, cmd);
  IO::FlushOutput(gIO, tavro::As<CommanderHandle>(cmd)->err);
  return 0;
}
ProcDescriptor gFlushingPrompter{tavro::W(&FlushingPrompter), 0};

// The watcher process: every SIGINT aborts the root commander's running command.
Word WatchInterrupts(Word start) {
  (void)start;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  for (;;) {
    int sig = 0;
    // It waits outside the kernel, for as long as nobody types Ctrl-C.
    if (gClearDeadState != nullptr) gClearDeadState();
    if (sigwait(&set, &sig) == 0 && sig == SIGINT)
      CommanderBackdoor::AbortCommander(gBackdoor, gRoot);
  }
}

}  // namespace

bool PrepareInterrupts() {
  if (isatty(0) == 0) return false;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return true;
}

int RunRootCommander(void* coreLib, bool terminal) {
  auto importInterface =
      Find<InterfaceRecord* (*)(const char*, Word, Word)>(coreLib, "KR_ImportInterface");
  auto commit = Find<void (*)()>(coreLib, "KR_CommitInstallation");
  gOps = importInterface(CommanderOps::kInterface.name, 0, CommanderOps::kInterface.slots);
  gBackdoor =
      importInterface(CommanderBackdoor::kInterface.name, 0, CommanderBackdoor::kInterface.slots);
  gIO = importInterface(IO::kInterface.name, 0, IO::kInterface.slots);
  commit();
  if (!Exported(gOps, CommanderOps::ReadEvalPrintLoop.index) ||
      !Exported(gIO, IO::FlushOutput.index)) {
    std::fprintf(stderr, "tavro: the command interpreter is not in this world\n");
    return 2;
  }

  gRoot = CommanderOps::CreateFromStreams(gOps, nullptr, nullptr, nullptr, nullptr);
  if (CommandToolData td = CommanderBackdoor::GetCommandToolData(gBackdoor, gRoot)) {
    gPrompter = td->prompter;
    td->prompter = &gFlushingPrompter;
  }
  if (terminal) {
    auto extensionAlloc = Find<void* (*)(Word)>(coreLib, "KR_ExtensionAlloc");
    auto fork = Find<Word (*)(ProcessId*, Word*)>(coreLib, "KR_Fork");
    gClearDeadState = Find<void (*)()>(coreLib, "KR_ClearDeadState");
    auto start = static_cast<Word*>(extensionAlloc(5));
    start[0] = tavro::W(&WatchInterrupts);
    ProcessId watcher{};
    if (fork(&watcher, start) != 0)
      std::fprintf(stderr, "tavro: no interrupt watcher; Ctrl-C will not abort commands\n");
  }
  const bool failed = CommanderOps::ReadEvalPrintLoop(gOps, gRoot);
  IO::FlushOutput(gIO, *IO::StandardOutput(gIO));
  return failed ? 1 : 0;
}

}  // namespace tavro_host
