// HighlightProof never harms the file -out names: a failed, refused, aborted or abandoned
// command leaves it as it was and no new file behind; a master that would replace one of the
// command's input files is refused; two commands writing one master at once leave it whole.
// A staged decomposer images files named *.staged and, on their second page, fails, aborts
// or waits as their names say.
#include <dirent.h>
#include <gc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <set>

#include "highlight/tests/proof_world.h"
#include "platform/imager/interfaces/DecomposerRegistry.h"
#include "platform/imager/interfaces/Imager.h"
#include "platform/kernel/kernel.h"

namespace prooftest {
namespace {

constexpr const char* kPage =
    "%!\n1 0 0 setrgbcolor 72 72 144 36 rectfill 0 setgray 0 0 36 72 rectfill showpage\n";

ROPE Text(const std::string& s) {
  return UXStrings::ToRope(Started().ux, s.c_str(), int32_t(s.size()));
}

// ---- the staged decomposer ------------------------------------------------------------------

InterfaceRecord* gImager;
std::atomic<bool> gHeld{false}, gReleased{false};

// Polls until flag is set, for about half a minute at most: a test whose other side never
// comes fails on its expectations and does not hang.
void Await(const std::atomic<bool>& flag) {
  for (int i = 0; i < 6000 && !flag.load(); i++) {
    timespec t{0, 5000000};
    nanosleep(&t, nullptr);
  }
}

float StagedGuess(Decomposer, DecomposerInput* in) {
  return S(in->fileName).ends_with(".staged") ? 2.0f : 0.0f;
}

void StagedNothing(DecomposerInstance) {}

// Page 1 is a blank page; page 2 does what the file's name says and is the last.
int32_t StagedPage(DecomposerInstance inst, int32_t page, int32_t) {
  if (page == 1) return int32_t(kDecomposerPageImaged);
  const std::string name = S(inst->input->fileName);
  if (name == "abort.staged") {
    tavro::CallAs<void(Word, Word, Word, Word)>(inst->input->feedback->feedback, tavro::W(inst), 0,
                                                kFeedbackAbort, 0);
  } else if (name == "error.staged") {
    Imager::ErrorArgs args{Imager::kUnimplemented, Text("staged failure")};
    KR_RaiseError(Imager::Error(gImager), &args);
  } else if (name == "uncaught.staged") {
    KR_RaiseUnnamedError();
  } else if (name == "held.staged") {
    gHeld = true;
    Await(gReleased);
  }
  return int32_t(kDecomposerPageImaged | kDecomposerLastPage);
}

const DecomposerInstanceProcs kInstanceProcs{&tavro::ProcOf<StagedNothing>,
                                             &tavro::ProcOf<StagedPage>,
                                             &tavro::ProcOf<StagedNothing>};

DecomposerInstance StagedOpen(Decomposer d, DecomposerInput* in) {
  auto inst = static_cast<DecomposerInstance>(KR_NewObject(sizeof(DecomposerInstanceRep), 0));
  inst->decomposer = d;
  inst->input = in;
  inst->procs = &kInstanceProcs;
  return inst;
}

const DecomposerProcs kProcs{&tavro::ProcOf<StagedGuess>, &tavro::ProcOf<StagedOpen>};

void RegisterStaged() {
  static bool done = [] {
    Started();
    InterfaceRecord* registry = tavro::Import(DecomposerRegistry::kInterface);
    gImager = tavro::Import(Imager::kInterface);
    KR_CommitInstallation();
    auto d = static_cast<Decomposer>(KR_NewObject(sizeof(DecomposerRep), 0));
    *d = {Text("Staged"), 0, &kProcs};
    DecomposerRegistry::Register(registry, d);
    return true;
  }();
  (void)done;
}

// ---- helpers --------------------------------------------------------------------------------

// The names in the working folder.
std::set<std::string> Entries() {
  std::set<std::string> names;
  DIR* d = opendir(".");
  while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  if (d != nullptr) closedir(d);
  return names;
}

// A script run in a process of its own, joined with Join.
struct Elsewhere {
  struct Start {
    Word code;
    Word pad[3];
    Elsewhere* self;
  };
  std::string script, output;
  bool failed = true;
  ProcessId process{};
  explicit Elsewhere(std::string s) : script(std::move(s)) {
    auto start = static_cast<Start*>(GC_malloc(sizeof(Start)));
    start->code = tavro::W(+[](Word record) -> Word {
      Elsewhere* e = reinterpret_cast<Start*>(record)->self;
      e->output = RunScript(e->script, &e->failed);
      return 0;
    });
    start->self = this;
    EXPECT_EQ(KR_Fork(&process, reinterpret_cast<Word*>(start)), 0u);
  }
  void Join() {
    Word result = 0;
    KR_JoinCT(&process, &result);
  }
};

struct MasterTest : ::testing::Test {
  std::string keep;  // the valid master each case must leave as it was
  void SetUp() override {
    Folder();
    RegisterStaged();
    gHeld = false, gReleased = false;
    WriteFile("page.ps", kPage);
    bool failed = true;
    RunScript("HighlightProof -out keep.ox page.ps\n", &failed);
    ASSERT_FALSE(failed);
    keep = ReadFile("keep.ox");
    ASSERT_GT(keep.size(), 100u);
  }
};

// ---- tests ----------------------------------------------------------------------------------

TEST_F(MasterTest, CommandsThatDoNotFinishTheMasterLeaveItsFileAsItWas) {
  WriteFile("plain.txt", "no page description\n");
  WriteFile("short.tbl", std::string(1000, '\x55'));
  for (const char* staged : {"error.staged", "uncaught.staged", "abort.staged"}) WriteFile(staged, "");
  struct Case {
    const char* lines;
    const char* shows;  // a part of the output
    bool failed;
  } cases[] = {
      {"HighlightProof -out keep.ox missing.ps\n", "% missing.ps: no such file\n", true},
      {"HighlightProof -out keep.ox -bogus page.ps\n", "% HighlightProof {switch | filename}\n", true},
      {"HighlightProof -out keep.ox -table short.tbl page.ps\n", "short.tbl: table file is too short\n", true},
      {"HighlightProof -out keep.ox plain.txt\n", "could not guess file type of plain.txt\n", true},
      {"HighlightProof -out keep.ox -height 1e30 page.ps\n", "page.ps not proofed\n", true},
      // A master that receives no file is not written.
      {"HighlightProof -out keep.ox\n", "Commander % Commander % ", false},
      // A page that fails after one was written.
      {"HighlightProof -out keep.ox error.staged\n", "\n** Imager.Error: unimplemented, staged failure\n", true},
      // Errors nobody catches, answered by going back to the prompt (UNWIND through the command).
      {"HighlightProof -debug -out keep.ox error.staged\nn\n", "*** Uncaught ERROR or SIGNAL: ", true},
      {"HighlightProof -out keep.ox uncaught.staged\nn\n", "*** Uncaught ERROR or SIGNAL: ", true},
      // ABORTED from the decomposer's feedback.
      {"HighlightProof -out keep.ox abort.staged\n", "Copy 1:  [1] -- Aborted\n", true},
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    bool failed = !c.failed;
    const std::string out = RunScript(c.lines, &failed);
    EXPECT_NE(out.find(c.shows), std::string::npos) << c.lines << out;
    EXPECT_EQ(failed, c.failed) << c.lines << out;
    EXPECT_TRUE(ReadFile("keep.ox") == keep) << c.lines;
    EXPECT_EQ(Entries(), before) << c.lines;
  }
}

TEST_F(MasterTest, AMasterThatWouldReplaceAnInputFileIsRefused) {
  WriteFile("a.ps", kPage);
  WriteFile("t.tbl", std::string(524288, '\x55'));
  ASSERT_EQ(symlink("a.ps", "link.ps"), 0);
  ASSERT_EQ(link("a.ps", "hard.ps"), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd, folder = here.substr(here.rfind('/') + 1);
  struct Case {
    std::string switches, out;
  } cases[] = {
      {"-out a.ps a.ps", "a.ps"},
      {"-out ./a.ps a.ps", "./a.ps"},
      {"-out ../" + folder + "/a.ps a.ps", "../" + folder + "/a.ps"},
      {"-out " + here + "//a.ps a.ps", here + "//a.ps"},
      {"-out link.ps a.ps", "link.ps"},
      {"-out a.ps link.ps", "a.ps"},
      {"-out hard.ps a.ps", "hard.ps"},
      {"-out a.ps page.ps a.ps", "a.ps"},        // read after the master is done
      {"-out t.tbl -table t.tbl page.ps", "t.tbl"},  // a mapping table
      {"-out new.ps new.ps", "new.ps"},          // no such file yet: the same name
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(RunScript("HighlightProof " + c.switches + "\n", &failed),
              "Commander % " + c.out + ": the master would replace an input file\nCommander % ")
        << c.switches;
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFile("a.ps"), kPage) << c.switches;
    EXPECT_EQ(ReadFile("t.tbl").size(), 524288u) << c.switches;
    EXPECT_TRUE(ReadFile("keep.ox") == keep);
    EXPECT_EQ(Entries(), before) << c.switches;
  }
  // A file before the switch is an input too; its proof has been made when -out refuses.
  bool failed = false;
  const std::string out = RunScript("HighlightProof a.ps -out a.ps page.ps\n", &failed);
  EXPECT_NE(out.find("Copy 1:  [1]\nDone"), std::string::npos) << out;
  EXPECT_NE(out.find(".\n\na.ps: the master would replace an input file\n"), std::string::npos) << out;
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFile("a.ps"), kPage);
}

TEST_F(MasterTest, AFinishedMasterTakesItsFilesPlaceAndPermissions) {
  ASSERT_EQ(chmod("keep.ox", 0640), 0);
  ASSERT_EQ(symlink("keep.ox", "link.ox"), 0);
  const std::set<std::string> before = Entries();
  bool failed = true;
  RunScript("HighlightProof -copies 2 -out keep.ox page.ps\n", &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(RunScript("InspectMaster keep.ox\n").rfind("Commander % keep.ox: 2 pages\n", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat("keep.ox", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Through a link the master replaces the file the link leads to, and the link stays.
  RunScript("HighlightProof -out link.ox page.ps\n", &failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(lstat("link.ox", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(ReadFile("keep.ox") == keep);  // one page again, as at the start
  EXPECT_EQ(Entries(), before);
}

TEST_F(MasterTest, AnAbortDuringARunLeavesTheMasterAsItWas) {
  WriteFile("held.staged", "");
  const std::set<std::string> before = Entries();
  Elsewhere run("HighlightProof -copies 2 -out keep.ox held.staged\n");
  Await(gHeld);
  // Page 1 is written, to a new file beside the master.
  std::set<std::string> during = Entries();
  EXPECT_EQ(during.size(), before.size() + 1);
  EXPECT_TRUE(ReadFile("keep.ox") == keep);
  // As Ctrl-C does: the abort is taken by the next copy's check.
  KR_AbortCT(&run.process);
  gReleased = true;
  run.Join();
  EXPECT_NE(run.output.find("Copy 1:  [1] [2]\nDone"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(".\n\nCopy 2:  -- Aborted\n"), std::string::npos) << run.output;
  EXPECT_TRUE(run.failed);
  EXPECT_TRUE(ReadFile("keep.ox") == keep);
  EXPECT_EQ(Entries(), before);
}

TEST_F(MasterTest, TwoCommandsWritingOneMasterAtOnceEachLeaveItWhole) {
  WriteFile("held.staged", "");
  Elsewhere first("HighlightProof -out m.ox held.staged\n");
  Await(gHeld);
  // The second runs from start to end while the first holds its second page.
  bool failed = true;
  RunScript("HighlightProof -out m.ox page.ps\n", &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(RunScript("InspectMaster m.ox\n").substr(0, 31), "Commander % m.ox: 1 page\npage 1");
  gReleased = true;
  first.Join();
  EXPECT_FALSE(first.failed) << first.output;
  // The first finished last: its two blank pages are the master.
  EXPECT_EQ(RunScript("InspectMaster m.ox\n"),
            "Commander % m.ox: 2 pages\n"
            "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 0 set\n"
            "page 1 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 0 set\n"
            "page 2 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 0 set\n"
            "page 2 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 0 set\n"
            "Commander % ");
  EXPECT_EQ(Entries(), (std::set<std::string>{"held.staged", "keep.ox", "m.ox", "page.ps"}));
}

}  // namespace
}  // namespace prooftest
