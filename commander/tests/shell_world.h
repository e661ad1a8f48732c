// The interpreter's test world, shared by its tests, the basic commands' tests, the fuzz
// target and the benchmark: the world started as the host starts it (core, outside
// services, ShellPackage with its basic commands), and scripts fed to a root commander
// through a rope input stream, their whole output (prompts, results, messages) collected in
// one rope.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/interfaces/Atom.h"
#include "base/interfaces/List.h"
#include "base/interfaces/Rope.h"
#include "commander/interfaces/CommanderBackdoor.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/IO.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

extern "C" Word KR_DoCommanderCommands(const char* commands);

namespace shelltest {

using tavro::As;
using tavro::W;

struct World {
  InterfaceRecord *ops, *backdoor, *commander, *io, *atom, *list, *rope, *ux, *process;
};

// Starts the world once in this process (each test runs in a process of its own).
World& W0();
// The bound record of a further interface of the started world.
InterfaceRecord* Bind(const tavro::Interface& i);

inline ROPE R(std::string_view s) { return UXStrings::ToRope(W0().ux, s.data(), int32_t(s.size())); }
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
  explicit Script(const std::string& input);
  CommandToolData td() const { return CommanderBackdoor::GetCommandToolData(W0().backdoor, root); }
  // Runs the loop to the end of the input; gives the failure flag.
  bool Run() { return CommanderOps::ReadEvalPrintLoop(W0().ops, root); }
  std::string Output() const { return S(IO::OutputRope(W0().io, out, false)); }
};

// Runs a script in a new root commander and gives everything it wrote.
std::string RunScript(const std::string& input, bool* failed = nullptr);

// The prompt, which comes before each line and once more at the end of the input.
constexpr const char* kPrompt = "Commander % ";

// A script and the whole output expected from it; every prompt is kPrompt, and the last
// one meets the end of the input.
struct Case {
  const char* name;
  std::string script;
  std::string expected;
  bool failed;  // some command of the script failed
};
inline void RunCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(RunScript(c.script, &failed), c.expected) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
  }
}
inline void RunCases(std::initializer_list<Case> cases) { RunCases({cases.begin(), cases.size()}); }

// The whole output of a script whose lines wrote these texts, one after each prompt.
inline std::string Lines(std::initializer_list<std::string> outputs) {
  std::string all;
  for (const std::string& o : outputs) all += kPrompt + o;
  return all + kPrompt;
}

// The registration of a command name, NIL when it has none.
inline CommandProcData Lookup(const char* name) {
  return Commander::Lookup(W0().commander, R(name));
}

}  // namespace shelltest
