// A small package file for the host's tests: one module that exports Sample.Twice and
// prints when it starts.
#include <cstdio>

#include "runtime/unit.h"

using namespace tavro;

namespace {
struct Frame {
  ProcDescriptor main, twice;
  InterfaceRecord* sample;
} F;
constexpr UnitTypeString kFrameType(StampOf("SampleImpl"), 0);
constexpr UnitTypeString kSampleType(StampOf("Sample"), 0);
Word MainBody(Word) {
  std::printf("SampleImpl started\n");
  std::fflush(stdout);
  return 0;
}
Word Twice(Word a, Word) { return 2 * a; }
ConfigRep* firstControl = nullptr;

Word InstallSampleImpl(Word x) {
  F.main = Proc(&MainBody);
  F.twice = Proc(&Twice);
  KR_DeclareGlobalFrame("SampleImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);
  F.sample = KR_ExportInterface("Sample", KR_GetTypeIndexS(kSampleType.get()), 1);
  KR_ExportProcS(F.sample, &F.twice, PackedWords(0, 1, 1));
  return x;
}
}  // namespace

extern "C" Word KR_install_SamplePackage(Word x) {
  firstControl = InstallPackage("SamplePackage", {"Sample"}, {InstallSampleImpl},
                                {"SampleImpl"});
  return x;
}
TAVRO_PACKAGE_RUN_UNLOAD(SamplePackage)
