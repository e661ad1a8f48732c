// The interpreter's test world, shared by the tests, the fuzz target and the benchmark:
// the world started as the host starts it (core, outside services, ShellPackage), small
// commands of the tests' own, and scripts run through a root commander reading a rope and
// writing into one.
#pragma once

#include <string>

#include "base/interfaces/Atom.h"
#include "base/interfaces/Rope.h"
#include "commander/interfaces/CommanderBackdoor.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/IO.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

extern "C" {
Word KR_install_TavroCore(Word);
Word KR_install_OutsidePackage(Word);
Word KR_run_OutsidePackage(Word);
Word KR_install_ShellPackage(Word);
Word KR_run_ShellPackage(Word);
Word KR_DoCommanderCommands(const char* commands);
}

namespace shelltest {

using tavro::As;
using tavro::W;

struct World {
  InterfaceRecord *ops, *backdoor, *commander, *io, *atom, *rope, *ux, *process;
};

// Starts the world once in this process (each test runs in a process of its own) and
// registers the tests' commands. With `sandboxed`, on the first call only, the outside
// commands that reach files or load packages ("RedirectIO", "|", "PreRegister") are
// replaced by commands that only show what they were given, and no command waits.
World& W0(bool sandboxed = false);

inline ROPE R(const char* s) { return UXStrings::ToRope(W0().ux, s, Rope::kMaxInt); }
inline std::string S(ROPE r) {
  std::string out;
  const int32_t n = Rope::Size(W0().rope, r);
  for (int32_t i = 0; i < n; i++) out += char(Rope::Fetch(W0().rope, r, i));
  return out;
}
inline ATOM A(const char* name) { return Atom::MakeAtom(W0().atom, R(name), 0, Rope::kMaxInt); }

// A root commander reading `input` and writing output, messages and prompts into one rope.
struct Script {
  CommanderHandle root;
  IO::Stream out;
  explicit Script(const std::string& input) {
    World& w = W0();
    out = IO::RopeOutput(w.io, nullptr);
    root = CommanderOps::CreateFromStreams(w.ops, IO::RopeInput(w.io, R(input.c_str()), nullptr),
                                           out, out, nullptr);
  }
  CommandToolData td() const { return CommanderBackdoor::GetCommandToolData(W0().backdoor, root); }
  // Runs the loop to the end of the input; gives the failure flag.
  bool Run() { return CommanderOps::ReadEvalPrintLoop(W0().ops, root); }
  std::string Output() const { return S(IO::OutputRope(W0().io, out, false)); }
};

// Runs a script in a new root commander and gives everything it wrote.
inline std::string RunScript(const std::string& input, bool* failed = nullptr) {
  Script s(input);
  bool f = s.Run();
  if (failed != nullptr) *failed = f;
  return s.Output();
}

constexpr const char* kPrompt = "Commander % ";

}  // namespace shelltest
