// The world host as a user runs it: loading units of each kind, and refusing bad input
// with a clear message and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct HostRun {
  int status;
  std::string output;
};

HostRun Host(const std::string& args) {
  std::string cmd = std::string(TAVRO_HOST_PATH) + " " + args + " 2>&1";
  HostRun r{0, {}};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 512> buf;
  while (p && fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  int st = p ? pclose(p) : -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Unit(const char* name) {
  return std::string(TAVRO_TEST_UNITS_DIR) + "/lib" + name + ".so";
}

TEST(Host, StartsTheCoreAlone) {
  HostRun r = Host("");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Host, InstallsCommitsAndRunsAPackage) {
  HostRun r = Host(Unit("SamplePackage"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("SampleImpl started"), std::string::npos) << r.output;
}

TEST(Host, RunsATestProgram) {
  HostRun r = Host(Unit("SampleTestProgram"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("SampleTestProgram ran"), std::string::npos) << r.output;
}

TEST(Host, MissingFileIsRefused) {
  HostRun r = Host("/nonexistent/libNothing.so");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("cannot load /nonexistent/libNothing.so"), std::string::npos)
      << r.output;
}

TEST(Host, FileWithoutEntryPointsIsRefused) {
  HostRun r = Host(Unit("NoEntries"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("has no entry point KR_run_NoEntries"), std::string::npos)
      << r.output;
}

TEST(Host, ExplicitUnitName) {
  HostRun r = Host(Unit("SampleTestProgram") + ":SampleTestProgram");
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
