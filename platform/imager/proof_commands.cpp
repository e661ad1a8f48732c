// ProofCommandsImpl: two outside commands for highlight proofs.
//   Require system package [unit]
//       loads the package file lib<package>.so once from the world's package folder (the
//       folder of the core library) and starts its unit (the package's own name unless
//       given). The only system is "Tavro", this world. Every name must be plain (letters,
//       digits and "_"), so a name can never point at another file.
//   InspectMaster [-png prefix] master
//       prints one line per layer of every whole page of an Ombrafax master: its toner and
//       colour, its size, how many samples are set and their bounding box; with -png it
//       also writes each page as the picture prefix-N.png. A damaged master shows the
//       pages before the damage and then fails with what is wrong. Only a regular file is
//       read, and an abort is taken while it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/interfaces/Atom.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/imager/core/cxx_failure.h"
#include "platform/imager/core/file_errors.h"
#include "platform/imager/core/master_format.h"
#include "platform/imager/core/png_page.h"
#include "platform/imager/core/raster.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/package_files.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ProofCommandsImpl"};

struct Frame {
  InterfaceRecord *commander, *commanderOps, *io, *atom, *ux, *process;
  ATOM failure;
} F;

ROPE Text(const std::string& s) { return UXStrings::ToRope(F.ux, s.c_str(), int32_t(s.size())); }
std::string String(ROPE r) {
  const char* c = UXStrings::Create(F.ux, r);
  return c == nullptr ? "" : c;
}
CommandResult Fail(const std::string& msg) { return {tavro::W(F.failure), Text(msg)}; }
void Print(CommanderHandle cmd, const std::string& s) {
  IO::WriteRope(F.io, cmd->out, Text(s), 0, Rope::kMaxInt);
}

// The arguments after the command's name.
std::vector<std::string> Args(CommanderHandle cmd) {
  ArgumentVector argv = CommanderOps::Parse(F.commanderOps, cmd, 0);
  std::vector<std::string> out;
  for (Word i = 1; i < argv->length; i++) out.push_back(String(argv->elements[i]));
  return out;
}

// ---- Require -------------------------------------------------------------------------------

// Runs a command's body. A failure of the command's own C++ code (memory running out, say)
// is the command's failure, named by `what`; it never leaves through the interpreter.
template <typename Body>
void Guarded(CommandResult* out, const char* what, Body&& body) {
  if (std::string failed = imager::CatchCxx([&] { *out = body(); }); !failed.empty())
    *out = Fail(what + failed);
}

CommandResult RequireBody(CommanderHandle cmd) {
  std::vector<std::string> a = Args(cmd);
  if (a.size() < 2 || a.size() > 3) return Fail("Usage: Require system package [unit]");
  for (const std::string& name : a)
    if (!outside::PlainName(name)) return Fail("Require: not a plain name: " + name);
  if (a[0] != "Tavro") return Fail("Require: unknown system " + a[0]);
  const std::string unit = a.size() == 3 ? a[2] : a[1];
  std::string why = outside::LoadPackageFile(a[1], unit);
  return why.empty() ? CommandResult{0, nullptr} : Fail("Require: " + why);
}

void Require(CommandResult* out, CommanderHandle cmd) {
  Guarded(out, "Require: ", [&] { return RequireBody(cmd); });
}

// ---- InspectMaster -------------------------------------------------------------------------

// How much is read between two looks for an abort.
constexpr size_t kReadChunk = size_t(64) << 10;

// A descriptor closed on every way out, an abort's unwinding included.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Why a file that is not a regular file is not read: a folder cannot be, and a device or a
// pipe may never end or never answer.
const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return imager::FileFailureOf(EISDIR).text;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISFIFO(mode)) return "is a pipe, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return S_ISREG(mode) ? nullptr : "is not a regular file";
}

// Reads the regular file `name` whole into bytes, looking for an abort of the command after
// every chunk; "" or why it cannot. A file larger than a stream can hold is refused, as
// ImagerSys refuses it.
std::string ReadRegularFile(const std::string& name, std::vector<uint8_t>* bytes) {
  auto failure = [](int code) { return std::string(imager::FileFailureOf(code).text); };
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return failure(errno);
  if (const char* why = NotAFile(st.st_mode)) return why;
  OpenFile f;
  f.fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (f.fd < 0) return failure(errno);
  if (::fstat(f.fd, &st) != 0) return failure(errno);
  if (const char* why = NotAFile(st.st_mode)) return why;  // replaced since the first look
  if (st.st_size > INT32_MAX) return failure(EFBIG);
  bytes->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    Process::CheckForAbort(F.process);
    const ssize_t k = ::read(f.fd, bytes->data() + got, std::min(kReadChunk, bytes->size() - got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return failure(errno);
    if (k == 0) break;  // the file has shrunk since
    got += size_t(k);
  }
  bytes->resize(got);
  return {};
}

std::string LayerLine(const imager::MasterPage& page, size_t k, std::string* why) {
  const imager::MasterLayer& l = page.layers[k];
  imager::BitStats st;
  if (!imager::LayerBits(l, &st)) {
    *why = "page " + std::to_string(page.number) + " layer " + std::to_string(k + 1) +
           ": packed rows are malformed";
    return {};
  }
  char head[160];
  std::snprintf(head, sizeof head, "page %u layer %zu: %s %.2f %.2f %.2f, %lld x %lld, %lld set",
                page.number, k + 1, l.toner == imager::kTonerBlack ? "black" : "highlight",
                double(l.colour.r), double(l.colour.g), double(l.colour.b),
                (long long)l.box.Lines(), (long long)l.box.Pixels(), (long long)st.count);
  std::string line = head;
  if (st.count > 0) {
    char box[96];
    std::snprintf(box, sizeof box, ", box %lld %lld %lld %lld", (long long)(l.box.s0 + st.bounds.s0),
                  (long long)(l.box.f0 + st.bounds.f0), (long long)(l.box.s0 + st.bounds.s1),
                  (long long)(l.box.f0 + st.bounds.f1));
    line += box;
  }
  return line + "\n";
}

// Prints the master's whole pages, with their pictures when prefix is given, and then what
// is wrong with the rest of the file; "" or what stopped it. The file is read twice, a page
// at a time: first for the count of whole pages that heads the listing.
std::string Inspect(CommanderHandle cmd, const std::string& name, const std::string& prefix) {
  std::vector<uint8_t> file;
  if (std::string why = ReadRegularFile(name, &file); !why.empty()) return why;
  imager::MasterPage page;
  std::string damage;
  size_t pages = 0;
  for (imager::MasterReader count(file.data(), file.size()); count.Next(&page, &damage);) pages++;
  Print(cmd, name + ": " + std::to_string(pages) + (pages == 1 ? " page\n" : " pages\n"));
  imager::MasterReader reader(file.data(), file.size());
  for (std::string unused; reader.Next(&page, &unused);) {
    Process::CheckForAbort(F.process);
    for (size_t k = 0; k < page.layers.size(); k++) {
      std::string why, line = LayerLine(page, k, &why);
      if (!why.empty()) return why;
      Print(cmd, line);
    }
    if (!prefix.empty()) {
      std::string png = prefix + "-" + std::to_string(page.number) + ".png", why;
      if (!imager::WritePagePng(page, png, &why)) return why;
      Print(cmd, "page " + std::to_string(page.number) + ": " + png + "\n");
    }
  }
  return damage;
}

CommandResult InspectMasterBody(CommanderHandle cmd) {
  std::vector<std::string> a = Args(cmd);
  std::string prefix;
  if (a.size() == 3 && a[0] == "-png") {
    prefix = a[1];
    a.erase(a.begin(), a.begin() + 2);
  }
  if (a.size() != 1 || a[0].empty() || a[0][0] == '-')
    return Fail("Usage: InspectMaster [-png prefix] master");
  std::string why;
  if (std::string failed = imager::CatchCxx([&] { why = Inspect(cmd, a[0], prefix); }); !failed.empty())
    why = failed;
  return why.empty() ? CommandResult{0, nullptr} : Fail(a[0] + ": " + why);
}

void InspectMaster(CommandResult* out, CommanderHandle cmd) {
  Guarded(out, "InspectMaster: ", [&] { return InspectMasterBody(cmd); });
}

void MainBody() {
  F.failure = Atom::MakeAtom(F.atom, Text("Failure"), 0, 7);
  Commander::Register(F.commander, Text("Require"), &tavro::ProcOf<Require>,
                      Text("Load a package once from the world's package folder\n"
                           "Usage: Require system package [unit]"),
                      0, true);
  Commander::Register(F.commander, Text("InspectMaster"), &tavro::ProcOf<InspectMaster>,
                      Text("Show the pages of an Ombrafax master, layer by layer\n"
                           "Usage: InspectMaster [-png prefix] master"),
                      0, true);
}

}  // namespace

extern "C" Word KR_install_ProofCommandsImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.commander = tavro::Import(Commander::kInterface);
  tavro::ImportProcs<Commander::Register>(F.commander);
  F.commanderOps = tavro::Import(CommanderOps::kInterface);
  tavro::ImportProcs<CommanderOps::Parse>(F.commanderOps);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::WriteRope>(F.io);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.ux = tavro::Import(UXStrings::kInterface);
  tavro::ImportProcs<UXStrings::Create, UXStrings::ToRope>(F.ux);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::CheckForAbort>(F.process);
  return x;
}
