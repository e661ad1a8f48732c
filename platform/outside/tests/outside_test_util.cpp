/*
 * Starts the core and the outside package once per process and installs a small interpreter module
 * that exports the CommanderOps procedures CreateFromStreams and ExecuteCommand. It keeps every
 * imported interface record in one World. Started() must run before anything that touches ropes or
 * streams, and R, S and RootHandle call it themselves. Commands are std::function callables
 * wrapped in closures, which the runtime calls through their descriptor and CallClosure. TempDir,
 * ReadFile and WriteFile work directly on the host file system.
 */
#include "platform/outside/tests/outside_test_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/interfaces/RefText.h"
#include "platform/outside/outside_util.h"
#include "runtime/unit.h"

namespace outsidetest {

namespace {

World gWorld;

// ---- the stand-in interpreter ------------------------------------------------------------

[[gnu::used]] constexpr tavro::Module kInterpreter{"TestInterpreterImpl"};
constexpr tavro::UnitTypeString kHandleType = kInterpreter.Type(1);

// The module's frame. Declare receives it, and KR_Start is given it; it holds the exported record,
// the CommandFailed variable and the type index for handles.
struct Frame {
  InterfaceRecord* ops;
  Word commandFailed;
  Word handleType;
} F;

CommanderHandle CreateFromStreams(IO::Stream in, IO::Stream out, IO::Stream err,
                                  CommanderHandle parent) {
  auto* h = static_cast<CommanderHandle>(KR_NewObject(sizeof(CommanderHandleRec), F.handleType));
  *h = CommanderHandleRec{};
  // A child inherits any stream left null, and also the property list, from its parent.
  if (parent != nullptr) {
    if (in == nullptr) in = parent->in;
    if (out == nullptr) out = parent->out;
    if (err == nullptr) err = parent->err;
    h->propertyList = parent->propertyList;
  }
  // Streams still null fall back to standard input and output, and err falls back to out.
  if (in == nullptr) in = *IO::StandardInput(gWorld.io);
  if (out == nullptr) out = *IO::StandardOutput(gWorld.io);
  h->in = in;
  h->out = out;
  h->err = err == nullptr ? out : err;
  return h;
}

// Splits the line at its first blank run. The first word names the command, and the rest gets a
// leading blank and a trailing line feed, so "echo hi" gives command "echo" and command line "
// hi\n".
void ExecuteCommand(CommandResult* out, CommanderHandle cmd, ROPE line) {
  std::string text = S(line);
  size_t b = text.find_first_not_of(" \t\r\n");
  *out = CommandResult{0, nullptr};
  // A line of blanks only yields the empty result, with no message.
  if (b == std::string::npos) return;
  size_t e = text.find_first_of(" \t\r\n", b);
  if (e == std::string::npos) e = text.size();
  std::string name = text.substr(b, e - b), rest = text.substr(e);
  if (rest.empty() || rest[0] != ' ') rest.insert(0, " ");
  if (rest.back() != '\n') rest += '\n';
  CommandProcData data = Commander::Lookup(gWorld.commander, R(name));
  // An unknown name fails with the atom Failure and a message rather than a raise.
  if (data == nullptr) {
    *out = CommandResult{gWorld.failure, R("Unknown command: " + name)};
  } else {
    cmd->command = R(name);
    cmd->commandLine = R(rest);
    cmd->procData = data;
    *out = CallCommandProc(data->proc, cmd);
  }
  // Any non-empty message goes to the handle's err stream, followed by a line feed.
  if (outside::RopeSize(gWorld.rope, out->msg) != 0) {
    IO::WriteRope(gWorld.io, cmd->err, out->msg, 0, Rope::kMaxInt);
    IO::WriteChar(gWorld.io, cmd->err, '\n');
  }
}

Word InstallInterpreter(Word x) {
  // The handle type index must be looked up before any handle is created.
  F.handleType = KR_GetTypeIndexS(kHandleType.get());
  kInterpreter.Declare(&F);
  F.ops = tavro::Export(CommanderOps::kInterface);
  tavro::ExportVar(F.ops, CommanderOps::CommandFailed, &F.commandFailed);
  tavro::ExportProc<CommanderOps::CreateFromStreams, CreateFromStreams>(F.ops);
  tavro::ExportProc<CommanderOps::ExecuteCommand, ExecuteCommand>(F.ops);
  return x;
}

struct CommandClosure {
  // desc must stay the first member, because CallClosure casts the descriptor address back to the
  // closure.
  ProcDescriptor desc;  // first: the code finds the closure through its descriptor
  CommandFn fn;
};
Word CallClosure(Word out, Word cmd, Word self) {
  auto* c = reinterpret_cast<CommandClosure*>(self);
  *As<CommandResult*>(out) = c->fn(As<CommanderHandle>(cmd));
  return 0;
}

}  // namespace

World& Started() {
  // The static lambda runs only once, on the first call. Installation is committed before the
  // package runs and again after the imports.
  static bool started = [] {
    KR_install_TavroCore(0);
    KR_install_OutsidePackage(0);
    KR_CommitInstallation();
    KR_run_OutsidePackage(0);
    InstallInterpreter(0);
    KR_Start(&F);
    World& w = gWorld;
    w.io = tavro::Import(IO::kInterface);
    w.commander = tavro::Import(Commander::kInterface);
    w.registry = tavro::Import(CommanderRegistry::kInterface);
    w.sys = tavro::Import(CommanderSys::kInterface);
    w.props = tavro::Import(ProcessProps::kInterface);
    w.convert = tavro::Import(Convert::kInterface);
    w.time = tavro::Import(BasicTime::kInterface);
    w.ropeList = tavro::Import(RopeList::kInterface);
    w.version = tavro::Import(SystemVersion::kInterface);
    w.rope = tavro::Import(Rope::kInterface);
    w.atom = tavro::Import(Atom::kInterface);
    w.list = tavro::Import(List::kInterface);
    w.refText = tavro::Import(RefText::kInterface);
    KR_CommitInstallation();
    w.failure = W(Atom::MakeAtom(w.atom, outside::MakeRope(w.rope, "Failure"), 0, 7));
    return true;
  }();
  (void)started;
  return gWorld;
}

ROPE R(std::string_view s) { return outside::MakeRope(Started().rope, s); }
std::string S(ROPE r) { return outside::RopeString(Started().rope, r); }

CommandProc MakeCommand(CommandFn fn) {
  // The closure is never freed, so the procedure stays valid for the rest of the process.
  auto* c = new CommandClosure{{W(&CallClosure), 0}, std::move(fn)};
  return &c->desc;
}

void RegisterCommand(std::string_view name, CommandFn fn, bool interpreted) {
  Commander::Register(Started().commander, R(name), MakeCommand(std::move(fn)), R("doc"), 0,
                      interpreted);
}

CommanderHandle RootHandle(IO::Stream in, IO::Stream out) {
  Started();
  return CreateFromStreams(in, out, nullptr, nullptr);
}

CommandResult Run(CommanderHandle cmd, std::string_view line) {
  CommandResult r{0, nullptr};
  CommanderOps::ExecuteCommand(F.ops, &r, cmd, R(line));
  return r;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/outside_test_XXXXXX";
  const char* p = mkdtemp(tmpl);
  // If mkdtemp fails the path falls back to /tmp itself.
  path = p == nullptr ? "/tmp" : p;
}

// Removes only the folder's direct entries, then the folder; rmdir fails if any entry could not be
// removed.
TempDir::~TempDir() {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") unlink((path + "/" + n).c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

}  // namespace outsidetest
