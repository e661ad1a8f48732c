// ProofCommandsImpl: two outside commands for highlight proofs.
//   Require system package [unit]
//       loads the package file lib<package>.so once from the world's package folder (the
//       folder of the core library) and starts its unit (the package's own name unless
//       given). The only system is "Tavro", this world. Every name must be plain (letters,
//       digits and "_"), so a name can never point at another file.
//   InspectMaster [-png prefix] master
//       prints one line per layer of every page of an Ombrafax master: its toner and
//       colour, its size, how many samples are set and their bounding box; with -png it
//       also writes each page as the picture prefix-N.png.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/interfaces/Atom.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/imager/core/master_format.h"
#include "platform/imager/core/png_page.h"
#include "platform/imager/core/raster.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/package_files.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ProofCommandsImpl"};

struct Frame {
  InterfaceRecord *commander, *commanderOps, *io, *atom, *ux;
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

void Require(CommandResult* out, CommanderHandle cmd) {
  std::vector<std::string> a = Args(cmd);
  if (a.size() < 2 || a.size() > 3) {
    *out = Fail("Usage: Require system package [unit]");
    return;
  }
  for (const std::string& name : a)
    if (!outside::PlainName(name)) {
      *out = Fail("Require: not a plain name: " + name);
      return;
    }
  if (a[0] != "Tavro") {
    *out = Fail("Require: unknown system " + a[0]);
    return;
  }
  const std::string unit = a.size() == 3 ? a[2] : a[1];
  std::string why = outside::LoadPackageFile(a[1], unit);
  *out = why.empty() ? CommandResult{0, nullptr} : Fail("Require: " + why);
}

// ---- InspectMaster -------------------------------------------------------------------------

std::string LayerLine(const imager::MasterPage& page, size_t k, std::string* why) {
  const imager::MasterLayer& l = page.layers[k];
  std::vector<uint8_t> bits;
  int64_t bpl;
  if (!l.Unpack(&bits, &bpl)) {
    *why = "page " + std::to_string(page.number) + " layer " + std::to_string(k + 1) +
           ": packed rows are malformed";
    return {};
  }
  imager::Raster r{bits.data(), l.box.Lines(), l.box.Pixels(), 1, bpl};
  imager::BitStats st = imager::CountBits(r, r.Bounds());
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

void InspectMaster(CommandResult* out, CommanderHandle cmd) {
  std::vector<std::string> a = Args(cmd);
  std::string prefix;
  if (a.size() == 3 && a[0] == "-png") {
    prefix = a[1];
    a.erase(a.begin(), a.begin() + 2);
  }
  if (a.size() != 1 || a[0].empty() || a[0][0] == '-') {
    *out = Fail("Usage: InspectMaster [-png prefix] master");
    return;
  }
  std::ifstream in(a[0], std::ios::binary);
  if (!in) {
    *out = Fail(a[0] + ": cannot be read");
    return;
  }
  std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  imager::Master m;
  std::string why;
  bool whole = imager::ReadMaster(file.data(), file.size(), &m, &why);
  Print(cmd, a[0] + ": " + std::to_string(m.pages.size()) + (m.pages.size() == 1 ? " page\n" : " pages\n"));
  for (const imager::MasterPage& page : m.pages) {
    for (size_t k = 0; k < page.layers.size() && why.empty(); k++) {
      std::string line = LayerLine(page, k, &why);
      if (why.empty()) Print(cmd, line);
    }
    if (!why.empty()) break;
    if (!prefix.empty()) {
      std::string png = prefix + "-" + std::to_string(page.number) + ".png";
      std::string pngWhy;
      if (!imager::WritePagePng(page, png, &pngWhy)) {
        why = pngWhy;
        break;
      }
      Print(cmd, "page " + std::to_string(page.number) + ": " + png + "\n");
    }
  }
  *out = why.empty() && whole ? CommandResult{0, nullptr} : Fail(a[0] + ": " + why);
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
  return x;
}
