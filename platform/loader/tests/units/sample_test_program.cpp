// A test program file for the host's tests: it has a run entry only.
#include <cstdio>

#include "runtime/kr.h"

extern "C" Word KR_run_SampleTestProgram(Word x) {
  std::printf("SampleTestProgram ran\n");
  std::fflush(stdout);
  return x;
}
