// Hostile files through the commands, as a person types them: InspectMaster on things that
// are no masters and on masters whose sizes lie or that are cut short, and HighlightProof on
// the same masters and on a number of 50,000 digits. Every case ends in one clear failure
// and the interpreter goes on with the next line.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "highlight/tests/proof_world.h"
#include "platform/imager/core/master_format.h"
#include "platform/imager/core/packbits.h"
#include "runtime/interfaces/Process.h"

namespace prooftest {
namespace {

using imager::LayerView;

// A layer of lines x pixels samples, all set, and its packed rows.
struct Layer {
  std::vector<uint8_t> rows;
  LayerView view;
  Layer(int64_t lines, int64_t pixels, float scale = 1) {
    const int64_t rowBytes = imager::PackedRowBytes(pixels);
    std::vector<uint8_t> bits(size_t(lines * rowBytes), 0xFF);
    imager::PackBox({bits.data(), lines, pixels, 1, rowBytes}, {0, 0, lines, pixels}, &rows);
    view.box = {0, 0, lines, pixels};
    view.map[0] = view.map[4] = scale;
  }
};

// A master of the pages given, each a list of layers; where each page's record ends.
std::string Master(const std::vector<std::vector<Layer*>>& pages, std::vector<size_t>* ends = nullptr) {
  std::vector<uint8_t> file;
  imager::AppendMasterHeader(&file);
  uint32_t number = 1;
  for (const auto& page : pages) {
    std::vector<LayerView> views;
    for (Layer* l : page) {
      l->view.packed = l->rows.data();
      l->view.packedBytes = l->rows.size();
      views.push_back(l->view);
    }
    imager::AppendMasterPage(&file, number++, views.data(), views.size());
    if (ends != nullptr) ends->push_back(file.size());
  }
  imager::AppendMasterEnd(&file, uint32_t(pages.size()));
  return {file.begin(), file.end()};
}

// The master of one layer that declares a box of lines x pixels and holds two bytes.
std::string LyingMaster(int64_t lines, int64_t pixels) {
  Layer l(1, 8);
  l.rows = {0x80, 0x80};
  l.view.box = {0, 0, lines, pixels};
  return Master({{&l}});
}

struct HostileFiles : ::testing::Test {
  void SetUp() override { Folder(); }
};

TEST_F(HostileFiles, InspectMasterReadsOnlyRegularFiles) {
  ASSERT_EQ(mkdir("pages", 0777), 0);
  ASSERT_EQ(mkfifo("pipe.ox", 0666), 0);
  struct Case {
    const char* name;
    const char* out;
  } cases[] = {
      {"pages", "pages: is a folder, not a file\n"},
      {"/dev/zero", "/dev/zero: is a device, not a file\n"},
      {"pipe.ox", "pipe.ox: is a pipe, not a file\n"},
      {"none.ox", "none.ox: no such file\n"},
  };
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(RunScript(std::string("InspectMaster ") + c.name + "\nEcho next\n", &failed),
              std::string("Commander % ") + c.out + "Commander % next\nCommander % ");
    EXPECT_TRUE(failed) << c.name;
  }
}

// Every size a master declares is held to the bytes that are there before anything is
// allocated for it; what is wrong is said after the whole pages before it.
TEST_F(HostileFiles, InspectMasterOnLyingMasters) {
  Layer small(2, 16), big(40, 300);
  std::vector<size_t> ends;
  const std::string two = Master({{&small, &big}, {&big}}, &ends);
  ASSERT_EQ(ends.size(), 2u);
  std::string extraLayer = Master({{&small}});
  extraLayer[16 + 11] = 2;  // two layers declared, one there
  std::string many = extraLayer;
  many[16 + 11] = 65;
  const std::string page1 =
      "page 1 layer 1: black 0.00 0.00 0.00, 2 x 16, 32 set, box 0 0 2 16\n"
      "page 1 layer 2: black 0.00 0.00 0.00, 40 x 300, 12000 set, box 0 0 40 300\n";
  struct Case {
    const char* what;
    std::string file, out;
  } cases[] = {
      {"a box of 2^20 x 2^20", LyingMaster(1 << 20, 1 << 20),
       "m.ox: 0 pages\nm.ox: 2 bytes of packed rows cannot fill a box of 1048576 x 1048576 at byte 92\n"},
      {"a box of 2^20 x 2^14", LyingMaster(1 << 20, 1 << 14),
       "m.ox: 0 pages\nm.ox: 2 bytes of packed rows cannot fill a box of 1048576 x 16384 at byte 92\n"},
      {"a missing layer", extraLayer, "m.ox: 0 pages\nm.ox: expected a layer record at byte 96\n"},
      {"65 layers", many, "m.ox: 0 pages\nm.ox: page with 65 layers at byte 28\n"},
      {"no master", "%!PS\n", "m.ox: 0 pages\nm.ox: not a master file (no TAVROOX header)\n"},
      {"cut in the header", two.substr(0, 12), "m.ox: 0 pages\nm.ox: master header cut short\n"},
      {"cut in page 1's record", two.substr(0, 22), "m.ox: 0 pages\nm.ox: page record cut short at byte 20\n"},
      {"cut in a layer record", two.substr(0, 40), "m.ox: 0 pages\nm.ox: layer record cut short at byte 32\n"},
      {"cut in page 2's layer data", two.substr(0, ends[1] - 3),
       "m.ox: 1 page\n" + page1 + "m.ox: layer data cut short at byte " + std::to_string(ends[0] + 76) + "\n"},
      {"cut before the end record", two.substr(0, ends[1]),
       "m.ox: 2 pages\n" + page1 +
           "page 2 layer 1: black 0.00 0.00 0.00, 40 x 300, 12000 set, box 0 0 40 300\n"
           "m.ox: master cut short after page 2 (no end record)\n"},
      {"cut in the end record", two.substr(0, two.size() - 1),
       "m.ox: 2 pages\n" + page1 +
           "page 2 layer 1: black 0.00 0.00 0.00, 40 x 300, 12000 set, box 0 0 40 300\n"
           "m.ox: end record cut short at byte " + std::to_string(two.size() - 4) + "\n"},
  };
  for (const Case& c : cases) {
    WriteFile("m.ox", c.file);
    bool failed = false;
    EXPECT_EQ(RunScript("InspectMaster m.ox\nEcho next\n", &failed),
              "Commander % " + c.out + "Commander % next\nCommander % ")
        << c.what;
    EXPECT_TRUE(failed) << c.what;
  }
  // The whole pages before the cut have their pictures; no other page has.
  WriteFile("m.ox", two.substr(0, ends[1] - 3));
  EXPECT_EQ(RunScript("InspectMaster -png pic m.ox\n"),
            "Commander % m.ox: 1 page\n" + page1 + "page 1: pic-1.png\nm.ox: layer data cut short at byte " +
                std::to_string(ends[0] + 76) + "\nCommander % ");
  EXPECT_EQ(ReadFile("pic-1.png").substr(1, 3), "PNG");
  EXPECT_EQ(access("pic-2.png", F_OK), -1);
}

// Two single samples, one mapped 30,000 points away, make no picture of 30,000 by 30,000.
TEST_F(HostileFiles, InspectMasterPictureIsBoundedByTheMaster) {
  Layer one(1, 1), far(1, 1, 29999);
  WriteFile("far.ox", Master({{&one, &far}}));
  bool failed = false;
  EXPECT_EQ(RunScript("InspectMaster -png pic far.ox\n", &failed),
            "Commander % far.ox: 1 page\n"
            "page 1 layer 1: black 0.00 0.00 0.00, 1 x 1, 1 set, box 0 0 1 1\n"
            "page 1 layer 2: black 0.00 0.00 0.00, 1 x 1, 1 set, box 0 0 1 1\n"
            "far.ox: page 1 is too large for a picture (29999 x 29999 pixels for 2 samples)\n"
            "Commander % ");
  EXPECT_TRUE(failed);
  EXPECT_EQ(access("pic-1.png", F_OK), -1);
}

// The read looks for an abort of the command: one already asked for ends it there.
TEST_F(HostileFiles, InspectMasterTakesAnAbort) {
  Layer page(300, 3000);
  WriteFile("m.ox", Master({{&page}}));
  InterfaceRecord* process = tavro::Import(Process::kInterface);
  KR_CommitInstallation();
  ProcessId self;
  Process::GetCurrent(process, &self);
  Process::Abort(process, &self);
  EXPECT_EQ(RunScript("InspectMaster m.ox\nEcho next\n"), "Commander %  -- Aborted\nCommander % next\nCommander % ");
}

// HighlightProof on the same files: the master that lies does not open and says why; the
// number of 50,000 digits is a syntax error that ends the file.
TEST_F(HostileFiles, HighlightProofReportsAndGoesOn) {
  WriteFile("lying.ox", LyingMaster(1 << 20, 1 << 20));
  WriteFile("n.ps", "%!PS\n" + std::string(50000, '1') + " 0 0 10 10 rectfill showpage\n");
  bool failed = false;
  std::string out = RunScript("HighlightProof lying.ox\nEcho next\n", &failed);
  EXPECT_EQ(out,
            "Commander % \n *** damaged master: 2 bytes of packed rows cannot fill a box of "
            "1048576 x 1048576 at byte 92\nFailed to open\nCommander % next\nCommander % ");
  EXPECT_TRUE(failed);
  out = RunScript("HighlightProof n.ps\nEcho next\n", &failed);
  EXPECT_NE(out.find("Copy 1: \n *** syntax error at byte 5: number too long\n\nDone"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Commander % next\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace prooftest
