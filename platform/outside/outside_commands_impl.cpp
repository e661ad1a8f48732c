// OutsideCommandsImpl: the commands the interpreter runs but does not register.
//   RedirectIO [-from file] [-to file | -append file] [-pipe] command
//       runs the command in a child commander whose input or output is the file; with
//       -pipe its output is kept for the command "|" that follows on the same handle.
//   | command
//       runs the command with what the command before it wrote (RedirectIO -pipe) as input.
//   StackTrace [frames]
//       writes the calling process's stack to the command's output.
//   PreRegister name
//       loads the package file lib<name>.so from the world's own package folder (the folder
//       of the core library) and answers the name when that registered the command. A name
//       is only ever a file name in that folder: anything but letters, digits and "_" is
//       refused, so a name can never point elsewhere.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/interfaces/Atom.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/io_private.h"
#include "platform/outside/outside_util.h"
#include "platform/outside/package_files.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using tavro::As;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"OutsideCommandsImpl"};
constexpr tavro::UnitTypeString kPendingType = kModule.Type(1);

// Output of a RedirectIO -pipe waiting for the "|" that follows on the same handle.
struct Pending {
  Pending* next;
  CommanderHandle cmd;
  ROPE output;
};
constexpr int kMaxPending = 32;  // older entries (a "|" that never came) are dropped

struct Frame {
  InterfaceRecord* commander;
  InterfaceRecord* commanderOps;
  InterfaceRecord* io;
  InterfaceRecord* ioPrivate;
  InterfaceRecord* rope;
  InterfaceRecord* atom;
  MonitorLock lock;  // guards `pending`
  Pending* pending;
  Word pendingType;
  Word failure;  // the atom "Failure"
} F;

ROPE Text(std::string_view s) { return outside::MakeRope(F.rope, s); }

CommandResult Failure(std::string_view msg) { return {F.failure, Text(msg)}; }

// The command's argument text without the white space around it.
std::string Arguments(CommanderHandle cmd) {
  std::string s = outside::RopeString(F.rope, cmd->commandLine);
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

void PutPending(CommanderHandle cmd, ROPE output) {
  auto* p = static_cast<Pending*>(KR_NewObject(sizeof(Pending), F.pendingType));
  tavro::WithMonitor(&F.lock, [&] {
    int n = 0;
    Pending** link = &F.pending;
    while (*link != nullptr) {
      if ((*link)->cmd == cmd || ++n == kMaxPending)
        *link = (*link)->next;
      else
        link = &(*link)->next;
    }
    *p = Pending{F.pending, cmd, output};
    F.pending = p;
  });
}

// The output kept for cmd, taken; false when there is none.
bool TakePending(CommanderHandle cmd, ROPE* output) {
  return tavro::WithMonitor(&F.lock, [&] {
    for (Pending** link = &F.pending; *link != nullptr; link = &(*link)->next)
      if ((*link)->cmd == cmd) {
        *output = (*link)->output;
        *link = (*link)->next;
        return true;
      }
    return false;
  });
}

// Runs commandLine in a child of cmd with the given streams (NIL: cmd's).
CommandResult RunChild(CommanderHandle cmd, IO::Stream in, IO::Stream out, ROPE commandLine) {
  CommanderHandle child = CommanderOps::CreateFromStreams(F.commanderOps, in, out, nullptr, cmd);
  CommandResult r{0, nullptr};
  CommanderOps::ExecuteCommand(F.commanderOps, &r, child, commandLine);
  return r;
}

// ---- RedirectIO ----------------------------------------------------------------------------------

constexpr char kRedirectUsage[] =
    "Usage: RedirectIO [-from file] [-to file | -append file] [-pipe] command";

struct Redirection {
  ROPE from = nullptr, to = nullptr;
  bool append = false, pipe = false;
  ROPE command = nullptr;
  const char* error = nullptr;
};

bool SwitchIs(ROPE token, const char* name) {
  return outside::RopeString(F.rope, token) == name;
}

// Reads the switches and their file names (a quoted name is read as a quoted literal, so a
// name never becomes a switch or a command); the command is the rest of the line.
Redirection ParseRedirection(ROPE line) {
  Redirection r;
  IO::Stream s = IO::RopeInput(F.io, line, nullptr);
  auto word = [&]() -> ROPE {
    IO::SkipBlanks(F.io, s, false);
    if (IO::AtEnd(F.io, s)) return nullptr;
    if (IO::LookAhead(F.io, s) == '"') return IO::ReadQuoted(F.io, s);
    IO::TokenResult t{};
    IO::ReadToken(F.io, &t, s, *IO::TokenClassifier(F.io));
    return t.token;
  };
  for (;;) {
    IO::SkipBlanks(F.io, s, false);
    int32_t start = IO::Position(F.io, s);
    ROPE sw = word();
    if (sw == nullptr) break;
    bool from = SwitchIs(sw, "-from"), to = SwitchIs(sw, "-to"), app = SwitchIs(sw, "-append");
    if (SwitchIs(sw, "-pipe")) {
      if (r.pipe || r.to != nullptr) r.error = "Error: Multiple output redirection";
      r.pipe = true;
    } else if (from || to || app) {
      ROPE file = word();
      if (file == nullptr || outside::RopeSize(F.rope, file) == 0) {
        r.error = "Error: Invalid redirection syntax";
      } else if (from) {
        if (r.from != nullptr) r.error = "Error: Multiple input redirection";
        r.from = file;
      } else {
        if (r.to != nullptr || r.pipe) r.error = "Error: Multiple output redirection";
        r.to = file;
        r.append = app;
      }
    } else {
      r.command = Rope::Substr(F.rope, line, start, Rope::kMaxInt);
      break;
    }
    if (r.error != nullptr) break;
  }
  IO::CloseStream(F.io, s, false);
  return r;
}

IO::Stream Open(ROPE path, Word mode, std::string* error) {
  int32_t err = 0;
  IO::Stream s = IOPrivate::OpenFile(F.ioPrivate, path, mode, &err);
  if (s == nullptr)
    *error = "RedirectIO: cannot open " + outside::RopeString(F.rope, path) + ": " + std::strerror(err);
  return s;
}

void RedirectIO(CommandResult* out, CommanderHandle cmd) {
  Redirection r = ParseRedirection(cmd->commandLine);
  if (r.error != nullptr) {
    *out = Failure(r.error);
    return;
  }
  if (r.command == nullptr) {
    *out = Failure(kRedirectUsage);
    return;
  }
  std::string error;
  IO::Stream in = nullptr, output = nullptr;
  if (r.from != nullptr && (in = Open(r.from, IOPrivate::kRead, &error)) == nullptr) {
    *out = Failure(error);
    return;
  }
  if (r.to != nullptr) {
    // Opening a named pipe waits for its reader and may be aborted: the input goes with it.
    output = tavro::Guarded(
        [&] { return Open(r.to, r.append ? IOPrivate::kAppend : IOPrivate::kWrite, &error); },
        [&] {
          if (in != nullptr) IO::CloseStream(F.io, in, true);
        });
    if (output == nullptr) {
      if (in != nullptr) IO::CloseStream(F.io, in, true);
      *out = Failure(error);
      return;
    }
  } else if (r.pipe) {
    output = IO::RopeOutput(F.io, nullptr);
  }
  // Files are closed when the command returns and when it is unwound; a pipe's output is
  // kept for the "|" that follows.
  auto close = [&](bool abort) {
    if (in != nullptr) IO::CloseStream(F.io, in, abort);
    if (output != nullptr && !r.pipe) IO::CloseStream(F.io, output, abort);
  };
  CommandResult result = tavro::Guarded([&] { return RunChild(cmd, in, output, r.command); },
                                        [&] { close(true); });
  close(false);
  if (r.pipe) PutPending(cmd, IO::OutputRope(F.io, output, true));
  *out = result;
}

// ---- | ------------------------------------------------------------------------------------------

void Pipe(CommandResult* out, CommanderHandle cmd) {
  ROPE input = nullptr;
  bool had = TakePending(cmd, &input);
  if (!had || Arguments(cmd).empty()) {
    *out = Failure("Error: Invalid pipe syntax");
    return;
  }
  *out = RunChild(cmd, IO::RopeInput(F.io, input, nullptr), nullptr, cmd->commandLine);
}

// ---- StackTrace ----------------------------------------------------------------------------------

void StackTrace(CommandResult* out, CommanderHandle cmd) {
  std::string arg = Arguments(cmd);
  int frames = 50;
  if (!arg.empty()) {
    if (arg.size() > 4 || arg.find_first_not_of("0123456789") != std::string::npos) {
      *out = Failure("Usage: StackTrace [frames]");
      return;
    }
    frames = std::atoi(arg.c_str());
  }
  void* pcs[1001];
  int n = backtrace(pcs, std::min(frames + 1, 1001));
  std::string text;
  auto hex = [](const void* from, const void* pc) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "+%#lx",
                  static_cast<unsigned long>(static_cast<const char*>(pc) -
                                             static_cast<const char*>(from)));
    return std::string(buf);
  };
  for (int i = 1; i < n; i++) {  // frame 0 is this command
    char head[48];
    std::snprintf(head, sizeof head, "  #%-3d %p ", i - 1, pcs[i]);
    text += head;
    Dl_info info{};
    if (dladdr(pcs[i], &info) == 0 || info.dli_fname == nullptr) {
      text += "?\n";
      continue;
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    std::string lib = slash != nullptr ? slash + 1 : info.dli_fname;
    if (info.dli_sname != nullptr) {  // name+offset (library)
      int status = 0;
      char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      text += status == 0 && name != nullptr ? name : info.dli_sname;
      std::free(name);
      text += hex(info.dli_saddr, pcs[i]) + " (" + lib + ")\n";
    } else {  // library+offset, for a procedure the library does not export
      text += lib + hex(info.dli_fbase, pcs[i]) + "\n";
    }
  }
  IO::WriteRope(F.io, cmd->out, Text(text), 0, Rope::kMaxInt);
  *out = CommandResult{0, nullptr};
}

// ---- PreRegister ---------------------------------------------------------------------------------

void PreRegister(CommandResult* out, CommanderHandle cmd) {
  std::string name = Arguments(cmd);
  ROPE rope = Text(name);
  if (outside::LoadPackageFile(name, name).empty() &&
      Commander::Lookup(F.commander, rope) != nullptr) {
    *out = CommandResult{W(rope), nullptr};
    return;
  }
  *out = Failure("Unknown command: " + name);
}

// ---- registration ------------------------------------------------------------------------------

void Register(const char* name, CommandProc proc, const char* doc, bool interpreted) {
  Commander::Register(F.commander, Text(name), proc, Text(doc), 0, interpreted);
}

void MainBody() {
  F.failure = W(Atom::MakeAtom(F.atom, Text("Failure"), 0, 7));
  Register("RedirectIO", &tavro::ProcOf<RedirectIO>,
           "Run a command with its input from a file, its output to a file, or its output "
           "kept for a following |\nUsage: RedirectIO [-from file] [-to file | -append file] "
           "[-pipe] command",
           false);
  Register("|", &tavro::ProcOf<Pipe>,
           "Run a command with the output of the command before it as input", false);
  Register("StackTrace", &tavro::ProcOf<StackTrace>,
           "Print the stack of the running process\nUsage: StackTrace [frames]", true);
  Register("PreRegister", &tavro::ProcOf<PreRegister>,
           "Load the package named by an unknown command from the world's package folder",
           true);
}

}  // namespace

extern "C" Word KR_install_OutsideCommandsImpl(Word x) {
  F.pendingType = KR_GetTypeIndexS(kPendingType.get());
  kModule.Declare<MainBody>(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Size, Rope::UnsafeMoveChars, Rope::NewText, Rope::Concat,
                     Rope::Substr>(F.rope);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.commander = tavro::Import(Commander::kInterface);
  tavro::ImportProcs<Commander::Register, Commander::Lookup>(F.commander);
  F.commanderOps = tavro::Import(CommanderOps::kInterface);
  tavro::ImportProcs<CommanderOps::ExecuteCommand, CommanderOps::CreateFromStreams>(
      F.commanderOps);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::RopeInput, IO::RopeOutput, IO::OutputRope, IO::CloseStream,
                     IO::SkipBlanks, IO::AtEnd, IO::LookAhead, IO::ReadQuoted, IO::ReadToken,
                     IO::Position, IO::WriteRope>(F.io);
  F.ioPrivate = tavro::Import(IOPrivate::kInterface);
  tavro::ImportProcs<IOPrivate::OpenFile>(F.ioPrivate);
  return x;
}
TAVRO_MODULE_RUN(OutsideCommandsImpl, F)
