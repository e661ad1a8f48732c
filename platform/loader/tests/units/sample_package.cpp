// A small package file for the host's tests: one module that exports Sample.Twice and
// prints when it starts.
#include <cstdio>

#include "runtime/unit.h"

namespace Sample {
inline constexpr tavro::Interface kInterface{"Sample", 1};
inline constexpr tavro::ProcSlot<Word(Word a)> Twice{0};
}  // namespace Sample

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"SampleImpl"};
struct Frame {
  InterfaceRecord* sample;
} F;
void MainBody() {
  std::printf("SampleImpl started\n");
  std::fflush(stdout);
}
Word Twice(Word a) { return 2 * a; }

Word InstallSampleImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.sample = tavro::Export(Sample::kInterface);
  tavro::ExportProc<Sample::Twice, Twice>(F.sample);
  return x;
}
}  // namespace

TAVRO_PACKAGE(SamplePackage) {
  return tavro::InstallPackage("SamplePackage", {"Sample"}, {InstallSampleImpl},
                               {"SampleImpl"});
}
