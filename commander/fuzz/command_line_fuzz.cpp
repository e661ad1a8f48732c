// libFuzzer target: whole command lines run through a root commander. Every input must end
// without a crash or a hang: the lines are read from a rope, output and messages go into a
// rope, and the commands that reach files, load packages or wait are stand-ins.
#include <cstddef>
#include <cstdint>

#include "commander/tests/test_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shelltest;
  World& w = WithTestCommands(/*sandboxed=*/true);
  std::string text(reinterpret_cast<const char*>(data), size);
  IO::Stream out = IO::RopeOutput(w.io, nullptr);
  // The rope is made from the bytes themselves: NUL characters included.
  ROPE input = nullptr;
  for (size_t i = 0; i < text.size(); i += 4096) {
    std::string piece = text.substr(i, 4096);
    ROPE r = Rope::NewText(w.rope, int32_t(piece.size()));
    std::copy(piece.begin(), piece.end(), const_cast<TextRope>(static_cast<const TextRec*>(r))->Chars());
    input = Rope::Concat(w.rope, input, r);
  }
  IO::Stream in = IO::RopeInput(w.io, input, nullptr);
  CommanderHandle root = CommanderOps::CreateFromStreams(w.ops, in, out, out, nullptr);
  CommanderOps::ReadEvalPrintLoop(w.ops, root);
  return 0;
}
