// HighlightProof through the interpreter: command lines as a person types them, whole
// outputs compared (times blanked), masters inspected and re-rendered.
#include "highlight/tests/proof_world.h"

namespace prooftest {
namespace {

TEST(Scratch, Show) {
  Folder();
  WriteFile("page.ps", "%!\n0 0 72 72 rectfill moveto showpage\n");
  const char* script = getenv("SCRIPT");
  std::printf("%s", RunScript(script ? script : "HighlightProof\n").c_str());
}

}  // namespace
}  // namespace prooftest
