// The world of the HighlightProof script tests: the core, the outside services, the
// interpreter, the imager package and HighlightProof, loaded as the world host loads them;
// scripts run through a root commander reading a rope and writing into one, in a folder of
// the test's own. The benchmark runs in the same world.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commander/interfaces/CommanderOps.h"
#include "platform/outside/interfaces/IO.h"
#include "platform/imager/tests/load_package.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

extern "C" Word KR_install_TavroCore(Word);

namespace prooftest {

struct World {
  InterfaceRecord *ops, *io, *ux, *rope;
};

[[noreturn]] inline void Die(const std::string& why) {
  std::fprintf(stderr, "proof world: %s\n", why.c_str());
  std::abort();
}

inline World& Started() {
  static World w = [] {
    KR_install_TavroCore(0);
    for (const char* p : {"OutsidePackage", "ShellPackage", "ImagerPackage", "HighlightProof"})
      unittest::LoadUnitFile(p);
    World x;
    x.ops = tavro::Import(CommanderOps::kInterface);
    x.io = tavro::Import(IO::kInterface);
    x.ux = tavro::Import(UXStrings::kInterface);
    x.rope = tavro::Import(Rope::kInterface);
    KR_CommitInstallation();
    return x;
  }();
  return w;
}

inline std::string S(ROPE r) {
  std::string out;
  const int32_t n = Rope::Size(Started().rope, r);
  for (int32_t i = 0; i < n; i++) out += char(Rope::Fetch(Started().rope, r, i));
  return out;
}

// Runs the script's lines in a root commander; everything written, prompts included.
inline std::string RunScript(const std::string& script, bool* failed = nullptr) {
  World& w = Started();
  IO::Stream out = IO::RopeOutput(w.io, nullptr);
  ROPE text = UXStrings::ToRope(w.ux, script.c_str(), int32_t(script.size()));
  CommanderHandle root =
      CommanderOps::CreateFromStreams(w.ops, IO::RopeInput(w.io, text, nullptr), out, out, nullptr);
  bool f = CommanderOps::ReadEvalPrintLoop(w.ops, root);
  if (failed != nullptr) *failed = f;
  return S(IO::OutputRope(w.io, out, false));
}

// A fresh working folder for the test, made current.
inline std::string Folder() {
  Started();
  char tmpl[] = "/tmp/proof-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr || chdir(dir) != 0) Die("no working folder");
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace prooftest
