// The basic commands' test world: the world started as the host starts it (core, outside
// services, ShellPackage) with only the commands the packages register, and scripts fed to
// a root commander through a rope input stream, their whole output (prompts, results,
// messages) collected in one rope.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/interfaces/Atom.h"
#include "base/interfaces/List.h"
#include "base/interfaces/Rope.h"
#include "commander/interfaces/CommanderBackdoor.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/outside/interfaces/ProcessProps.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace basictest {

using tavro::As;
using tavro::W;

struct World {
  InterfaceRecord *ops, *backdoor, *commander, *io, *atom, *list, *rope, *ux;
};

// Starts the world once in this process (each test runs in a process of its own).
World& W0();
// The bound record of a further interface of the started world.
InterfaceRecord* Bind(const tavro::Interface& i);

inline ROPE R(const std::string& s) { return UXStrings::ToRope(W0().ux, s.c_str(), Rope::kMaxInt); }
inline std::string S(ROPE r) {
  std::string out;
  const int32_t n = Rope::Size(W0().rope, r);
  for (int32_t i = 0; i < n; i++) out += char(Rope::Fetch(W0().rope, r, i));
  return out;
}
inline ATOM A(const char* name) { return Atom::MakeAtom(W0().atom, R(name), 0, Rope::kMaxInt); }

// A root commander reading `input`; output, messages and prompts go into one rope.
struct Script {
  CommanderHandle root;
  IO::Stream out;
  explicit Script(const std::string& input);
  CommandToolData td() const { return CommanderBackdoor::GetCommandToolData(W0().backdoor, root); }
  bool Run() { return CommanderOps::ReadEvalPrintLoop(W0().ops, root); }  // the failure flag
  std::string Output() const { return S(IO::OutputRope(W0().io, out, false)); }
};

// Runs a script in a new root commander and gives everything it wrote.
std::string RunScript(const std::string& input, bool* failed = nullptr);

// A script and the whole output expected from it; every prompt is "Commander % ", and the
// last one meets the end of the input.
struct Case {
  const char* name;
  std::string script;
  std::string expected;
  bool failed;  // some command of the script failed
};
void RunCases(std::initializer_list<Case> cases);

// The prompt, which comes before each line and once more at the end of the input.
constexpr const char* P = "Commander % ";
// The whole output of a script whose lines wrote these texts, one after each prompt.
inline std::string Lines(std::initializer_list<std::string> outputs) {
  std::string all;
  for (const std::string& o : outputs) all += P + o;
  return all + P;
}

// The registration of a command name, NIL when it has none.
inline CommandProcData Lookup(const char* name) {
  return Commander::Lookup(W0().commander, R(name));
}

}  // namespace basictest
