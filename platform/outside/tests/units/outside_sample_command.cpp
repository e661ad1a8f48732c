// A package file for the tests of "PreRegister": its one module registers the command named
// like the package, which writes a line.
#include "platform/outside/interfaces/Commander.h"
#include "runtime/unit.h"

namespace {

// This name is the module listed in InstallPackage below.
[[gnu::used]] constexpr tavro::Module kModule{"OutsideSampleCommandImpl"};
// Install fills these interface records before MainBody, SampleCommand and Text use them.
struct Frame {
  InterfaceRecord* commander;
  InterfaceRecord* rope;
  InterfaceRecord* io;
} F;

// Starts from the empty rope and concatenates one character at a time.
ROPE Text(const char* s) {
  ROPE r = nullptr;
  for (; *s; ++s) r = Rope::Concat(F.rope, r, Rope::FromChar(F.rope, CHAR(*s)));
  return r;
}

// Writes a fixed line to the command's output and reports result 0.
void SampleCommand(CommandResult* out, CommanderHandle cmd) {
  IO::WriteRope(F.io, cmd->out, Text("sample ran\n"), 0, Rope::kMaxInt);
  *out = CommandResult{0, nullptr};
}

// Registers the command under the package's own name, with SampleCommand as its procedure.
void MainBody() {
  Commander::Register(F.commander, Text("OutsideSampleCommand"), &tavro::ProcOf<SampleCommand>,
                      Text("a sample"), 0, true);
}

// Declares the module and its frame first, then imports each interface and the procedures it uses.
Word Install(Word x) {
  kModule.Declare<MainBody>(&F);
  F.commander = tavro::Import(Commander::kInterface);
  tavro::ImportProcs<Commander::Register>(F.commander);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Concat, Rope::FromChar>(F.rope);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::WriteRope>(F.io);
  return x;
}

}  // namespace

TAVRO_PACKAGE(OutsideSampleCommand) {
  return tavro::InstallPackage("OutsideSampleCommand", {"Commander", "IO", "Rope"},
                               {Install}, {"OutsideSampleCommandImpl"});
}
