// HighlightProof through the interpreter, as a person types it: whole outputs compared
// (times taken out), masters inspected layer by layer, re-rendered through the master
// reader, and the failures and messages of the command line.
#include "highlight/tests/proof_world.h"

#include <gtest/gtest.h>

#include <regex>

namespace prooftest {
namespace {

// A black square 36 by 72 points at the corner and a red bar, on one page.
constexpr const char* kPage =
    "%!\n1 0 0 setrgbcolor 72 72 144 36 rectfill 0 setgray 0 0 36 72 rectfill showpage\n";

// Runs the lines; the figures of times and rates are taken out.
std::string Proof(const std::string& lines, bool* failed = nullptr) {
  // Strips each " in <n.n> seconds" and " (ppm: <n.n>)" from the raw output, so lines that report
  // timing or rates compare exactly.
  static const std::regex kRates(R"( in \d+\.\d+ seconds| \(ppm: \d+\.\d+\))");
  // Elapsed times are kept but made constant, so " 0.42 elapsed seconds" becomes " T elapsed
  // seconds", the form OnePage expects.
  static const std::regex kElapsed(R"(\d+\.\d+ elapsed)");
  std::string raw = RunScript(lines, failed), rated, out;
  // Rates are removed first, then elapsed times are replaced; each pass writes a new string
  // through back_inserter instead of editing in place.
  std::regex_replace(std::back_inserter(rated), raw.begin(), raw.end(), kRates, "");
  std::regex_replace(std::back_inserter(out), rated.begin(), rated.end(), kElapsed, "T elapsed");
  return out;
}

// What a one-page proof of `file` prints.
std::string OnePage(const std::string& file, const std::string& copies = "1") {
  // The output starts with a space because it directly follows the prompt "Commander %". A second
  // file proofed by the same command follows without a prompt, so callers drop that space with
  // substr(1).
  return " T elapsed seconds to alloc map and open " + file + "\nfile: " + file +
         ", spi: 300, copies: " + copies + "\nCopy 1:  [1]\nDone.\n\n";
}

// Every test starts in a fresh folder made current by Folder and holding page.ps. Relative names
// such as m.ox therefore land there, while the loaded world from Started is shared by all tests in
// the process.
struct ProofTest : ::testing::Test {
  void SetUp() override {
    Folder();
    WriteFile("page.ps", kPage);
  }
};

// With no file or switch, the command prints its usage and fails.
TEST_F(ProofTest, UsageAndSwitchMessages) {
  bool failed = false;
  std::string usage = Proof("HighlightProof\n", &failed);
  EXPECT_TRUE(failed);
  // rfind with position 0 can only match at the start, so this checks that the usage text is a
  // prefix of the output.
  EXPECT_EQ(usage.rfind("Commander % HighlightProof {switch | filename}\n  -spi      # of spots", 0), 0u)
      << usage;
  EXPECT_NE(usage.find("  -iot ($(cat LIB/IOTSpecific.ps))    use IOT-specific PS setup\n  "),
            std::string::npos);
  // An unknown switch gives the same usage text and also fails, and the file after it is not
  // proofed.
  EXPECT_EQ(Proof("HighlightProof -nosuch page.ps\n", &failed), usage);
  EXPECT_TRUE(failed);

  // Each rejected or unparsable value is reported, and the default is used in its place. The -5
  // copies is shown as 4294967291, which is 2^32 − 5.
  EXPECT_EQ(Proof("HighlightProof -copies 0 -copies 101 -copies x -copies -5 -spi 1201 -spi y "
                  "-spi 1200 -spi 300 -pph 0.05 -pph z -pph 1000 -height abc -width q\n",
                  &failed),
            "Commander % Unacceptable nCopies (0), 1 used\n"
            "Unacceptable nCopies (101), 1 used\n"
            "Can't parse nCopies number, 1 used\n"
            "Unacceptable nCopies (4294967291), 1 used\n"
            "Unacceptable spi (1201), 300 used\n"
            "Can't parse spi number, 300 used\n"
            "Unacceptable pph (0.05), 10.0 used\n"
            "Can't parse pph number, 10.0 used\n"
            "Can't parse height number, 11.0 used\n"
            "Can't parse width number, 8.5 used\n"
            "Commander % ");
  // Bad switch values only warn, so the command does not fail.
  EXPECT_FALSE(failed);
  // Switch names ignore case; accepted switches change nothing; -iot takes its text.
  EXPECT_EQ(Proof("HighlightProof -HB -ps -OX -corlan -auto -monitor -switch -notimes -iot x "
                  "-out m.ox page.ps\nInspectMaster m.ox\n"),
            "Commander %" + OnePage("page.ps") +
                "Commander % m.ox: 1 page\n"
                "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 135000 set, box 0 0 900 450\n"
                "page 1 layer 2: highlight 0.00 0.00 1.00, 2550 x 3328, 0 set\n"
                "Commander % ");
}

// Worked counts at 300 spi, where 72 points are 300 spots. The black square is 36 by 72 points, so
// 150 by 300 spots, 45000 set, box 0 0 150 300. The red bar is 144 by 36 points at 72,72, so 600
// by 150 spots, 90000 set, box 300 300 900 450. Together they give 135000.
TEST_F(ProofTest, CombinedAndSeparateInBothOrientations) {
  // Each layer line begins with its toner name and colour; the case texts are built from these.
  const std::string black = "black 0.00 0.00 0.00, ", red = "highlight 1.00 0.00 0.00, ";
  struct Case {
    const char* switches;
    std::string inspection;
  } cases[] = {
      {"", "m.ox: 1 page\npage 1 layer 1: " + black + "2550 x 3328, 45000 set, box 0 0 150 300\n"
           "page 1 layer 2: " + red + "2550 x 3328, 90000 set, box 300 300 900 450\n"},
      {"-separate ", "m.ox: 2 pages\npage 1 layer 1: " + black + "2550 x 3328, 45000 set, box 0 0 150 300\n"
                     "page 2 layer 1: " + black + "2550 x 3328, 90000 set, box 300 300 900 450\n"},
      {"-portrait ", "m.ox: 1 page\npage 1 layer 1: " + black + "3300 x 2560, 45000 set, box 3000 0 3300 150\n"
                     "page 1 layer 2: " + red + "3300 x 2560, 90000 set, box 2850 300 3000 900\n"},
      {"-portrait -separate ",
       "m.ox: 2 pages\npage 1 layer 1: " + black + "3300 x 2560, 45000 set, box 3000 0 3300 150\n"
       "page 2 layer 1: " + black + "3300 x 2560, 90000 set, box 2850 300 3000 900\n"},
      {"-separate -combined -Hg ", "m.ox: 1 page\npage 1 layer 1: " + black + "2550 x 3328, 135000 set, box 0 0 900 450\n"
                                   "page 1 layer 2: highlight 0.00 1.00 0.00, 2550 x 3328, 0 set\n"},
  };
  // Every case proofs page.ps into m.ox, replacing the master from the previous case, and then
  // inspects it.
  for (const Case& c : cases) {
    // Starting at true means EXPECT_FALSE below passes only if RunScript actually wrote the flag.
    bool failed = true;
    EXPECT_EQ(Proof(std::string("HighlightProof ") + c.switches + "-out m.ox page.ps\nInspectMaster m.ox\n", &failed),
              "Commander %" + OnePage("page.ps") + "Commander % " + c.inspection + "Commander % ")
        << c.switches;
    EXPECT_FALSE(failed);
  }
}

// A table of 524287 bytes is refused, while 524288 and 600000 bytes are accepted. So 524288 is the
// smallest length that passes, and longer tables are used as they are.
TEST_F(ProofTest, MappingTables) {
  WriteFile("short.tbl", std::string(524287, '\xFF'));
  WriteFile("both.tbl", std::string(524288, '\xFF'));             // every colour: both toners
  WriteFile("long.tbl", std::string(600000, '\x55'));             // every colour: highlight
  bool failed = false;
  // A missing table ends the command before any file is proofed, and the command fails.
  EXPECT_EQ(Proof("HighlightProof -table none.tbl page.ps\n", &failed),
            "Commander % none.tbl: no such file\nCommander % ");
  EXPECT_TRUE(failed);
  EXPECT_EQ(Proof("HighlightProof -table short.tbl page.ps\n", &failed),
            "Commander % short.tbl: table file is too short\nCommander % ");
  EXPECT_TRUE(failed);
  // Both layers get all 135000 spots, because both toners take every colour.
  EXPECT_EQ(Proof("HighlightProof -table both.tbl -out m.ox page.ps\nInspectMaster m.ox\n"),
            "Commander %" + OnePage("page.ps") +
                "Commander % m.ox: 1 page\n"
                "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 135000 set, box 0 0 900 450\n"
                "page 1 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 135000 set, box 0 0 900 450\n"
                "Commander % ");
  // The flag from this run is the one checked after the expectation.
  EXPECT_EQ(Proof("HighlightProof -table long.tbl -out m.ox page.ps\nInspectMaster m.ox\n", &failed),
            "Commander %" + OnePage("page.ps") +
                "Commander % m.ox: 1 page\n"
                "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 0 set\n"
                "page 1 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 135000 set, box 0 0 900 450\n"
                "Commander % ");
  EXPECT_FALSE(failed);
}

TEST_F(ProofTest, OutWritesTheNextFileOnly) {
  // -out applies only to the file after it. The second page.ps is proofed without a master, so
  // a.ox holds one page.
  EXPECT_EQ(Proof("HighlightProof -out a.ox page.ps page.ps\nInspectMaster a.ox\n"),
            "Commander %" + OnePage("page.ps") + OnePage("page.ps").substr(1) +
                "Commander % a.ox: 1 page\n"
                "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 45000 set, box 0 0 150 300\n"
                "page 1 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 90000 set, box 300 300 900 450\n"
                "Commander % ");
  // A master named last receives no file: nothing is written.
  EXPECT_EQ(Proof("HighlightProof -out b.ox\n"), "Commander % Commander % ");
  // A nonzero result from access means b.ox was never created.
  EXPECT_NE(access("b.ox", F_OK), 0);
  // One followed by another -out is closed as it stands, without pages.
  EXPECT_EQ(Proof("HighlightProof -out b.ox -out d.ox\nInspectMaster b.ox\n"),
            "Commander % Commander % b.ox: 0 pages\nCommander % ");
  // Copies: each copy is imaged and written again.
  EXPECT_EQ(Proof("HighlightProof -copies 2 -out c.ox page.ps\nInspectMaster c.ox\n"),
            "Commander % T elapsed seconds to alloc map and open page.ps\nfile: page.ps, spi: 300, copies: 2\n"
            "Copy 1:  [1]\nDone.\n\nCopy 2:  [1]\nDone.\n\n"
            "Commander % c.ox: 2 pages\n"
            "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 45000 set, box 0 0 150 300\n"
            "page 1 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 90000 set, box 300 300 900 450\n"
            "page 2 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 45000 set, box 0 0 150 300\n"
            "page 2 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 90000 set, box 300 300 900 450\n"
            "Commander % ");
}

// The page-less file, the operator file and the plain-text file cover three different ways a file
// can be handled.
TEST_F(ProofTest, NoPagesUnsupportedOperatorsAndRefusedFiles) {
  WriteFile("empty.ps", "%!\n% no page here\n");
  WriteFile("ops.ps", "%!\n10 10 moveto 0 0 1 1 rectfill 20 20 lineto stroke showpage moveto\n");
  WriteFile("plain.txt", "no page description\n");
  bool failed = false;
  // A file with no showpage prints no page marker, still writes a master of 0 pages, and does not
  // fail.
  EXPECT_EQ(Proof("HighlightProof -out e.ox empty.ps\nInspectMaster e.ox\n", &failed),
            "Commander % T elapsed seconds to alloc map and open empty.ps\nfile: empty.ps, spi: 300, "
            "copies: 1\nCopy 1: \nDone.\n\nCommander % e.ox: 0 pages\nCommander % ");
  EXPECT_FALSE(failed);
  // Each unsupported operator is reported, but the page still shows as imaged, since rectfill and
  // showpage work.
  EXPECT_EQ(Proof("HighlightProof ops.ps\n"),
            "Commander % T elapsed seconds to alloc map and open ops.ps\nfile: ops.ps, spi: 300, copies: 1\n"
            "Copy 1: \n *** unsupported operator: moveto\n\n *** unsupported operator: lineto\n"
            "\n *** unsupported operator: stroke\n [1]\nDone.\n\nCommander % ");
  // A refused file's master is not written.
  EXPECT_EQ(Proof("HighlightProof -out r.ox plain.txt\n", &failed),
            "Commander % could not guess file type of plain.txt\nCommander % ");
  // A file whose type cannot be guessed makes the command fail, and its master is never opened.
  EXPECT_TRUE(failed);
  EXPECT_NE(access("r.ox", F_OK), 0);
  EXPECT_EQ(Proof("HighlightProof nothing.ps\n", &failed),
            "Commander % nothing.ps: no such file\nCommander % ");
  EXPECT_TRUE(failed);
}

// Writing to /dev/full fails with no space left. The first file is reported as failed, and the
// second -out and file still proceed.
TEST_F(ProofTest, FullDiskFailsTheFileAndGoesOn) {
  bool failed = false;
  EXPECT_EQ(Proof("HighlightProof -out /dev/full page.ps -out m.ox page.ps\nInspectMaster m.ox\n", &failed),
            "Commander % T elapsed seconds to alloc map and open page.ps\nfile: page.ps, spi: 300, copies: 1\n"
            "Copy 1:  [1\n** ImagerSys.FileError inside of master: DiskFull, /dev/full: no space "
            "left on the device\n" + OnePage("page.ps").substr(1) +
                "Not every file was proofed\n"
                "Commander % m.ox: 1 page\n"
                "page 1 layer 1: black 0.00 0.00 0.00, 2550 x 3328, 45000 set, box 0 0 150 300\n"
                "page 1 layer 2: highlight 1.00 0.00 0.00, 2550 x 3328, 90000 set, box 300 300 900 450\n"
                "Commander % ");
  // One failed file is enough to print "Not every file was proofed" and to fail the command.
  EXPECT_TRUE(failed);
  // With -debug the error passes on, and ends the command.
  EXPECT_EQ(Proof("HighlightProof -debug -out /dev/full page.ps page.ps\n", &failed),
            "Commander % T elapsed seconds to alloc map and open page.ps\nfile: page.ps, spi: 300, copies: 1\n"
            "Copy 1:  [1\n** ImagerSys.FileError inside of master: DiskFull, /dev/full: no space "
            "left on the device\n/dev/full: no space left on the device\nCommander % ");
  EXPECT_TRUE(failed);
  // A master that fails as it is closed after its file ends the command: the next file is
  // not proofed.
  WriteFile("empty.ps", "%!PS");
  EXPECT_EQ(Proof("HighlightProof -out /dev/full empty.ps page.ps\n", &failed),
            "Commander % T elapsed seconds to alloc map and open empty.ps\nfile: empty.ps, spi: 300, "
            "copies: 1\nCopy 1: \nDone.\n\n/dev/full: no space left on the device\nCommander % ");
  EXPECT_TRUE(failed);
  // A device is written to directly; one that receives no file is not written.
  EXPECT_EQ(Proof("HighlightProof -out /dev/full\n", &failed), "Commander % Commander % ");
  EXPECT_FALSE(failed);
  EXPECT_EQ(Proof("HighlightProof -out /dev/null page.ps\n", &failed), "Commander %" + OnePage("page.ps") + "Commander % ");
  EXPECT_FALSE(failed);
  // A master in a missing folder is reported as "no such file" and fails the command.
  EXPECT_EQ(Proof("HighlightProof -out /no/such/folder/m.ox page.ps\n", &failed),
            "Commander % /no/such/folder/m.ox: no such file\nCommander % ");
  EXPECT_TRUE(failed);
}

// Each pass proofs page.ps twice into m.ox, then proofs m.ox into r.ox at the same orientation.
// The two files must match byte for byte.
TEST_F(ProofTest, MastersRerenderToTheSameMaster) {
  for (const char* orientation : {"", "-portrait "}) {
    bool failed = true;
    Proof(std::string("HighlightProof ") + orientation + "-copies 2 -out m.ox page.ps\n" +
              "HighlightProof " + orientation + "-out r.ox m.ox\n",
          &failed);
    EXPECT_FALSE(failed);
    std::string m = ReadFile("m.ox"), r = ReadFile("r.ox");
    // The size check keeps two empty or missing files from passing as equal.
    EXPECT_GT(m.size(), 100u);
    EXPECT_EQ(m, r) << orientation;
  }
  // A master cut short gives the pages before the cut and says what is wrong.
  std::string m = ReadFile("m.ox");
  // Cutting off the last 10 bytes damages the second page's data and leaves the first page whole.
  WriteFile("cut.ox", m.substr(0, m.size() - 10));
  std::string out = Proof("HighlightProof cut.ox\n");
  EXPECT_NE(out.find("\n *** damaged master: "), std::string::npos) << out;
  EXPECT_NE(out.find("Copy 1:  [1]\nDone."), std::string::npos) << out;
  // Pictures of the pages.
  EXPECT_EQ(Proof("InspectMaster -png pic m.ox\n").substr(0, 30), "Commander % m.ox: 2 pages\npage");
  // Byte 0 of a PNG signature is not text; bytes 1 to 3 spell "PNG". The -png pic option names the
  // files pic-1.png, pic-2.png and so on.
  EXPECT_EQ(ReadFile("pic-2.png").substr(1, 3), "PNG");
}

// Sizes show that the second figure is rounded up to a multiple of 32 and the first to a whole
// spot. For example, 11 inches at 72 spi is 792, shown as 800. In portrait, 8.5 inches at 300 spi
// is 2550, shown as 2560.
TEST_F(ProofTest, PageSizesAtSeveralResolutions) {
  // A page with nothing drawn gives 0 set spots, so only the size differs between cases.
  WriteFile("blank.ps", "%!\nshowpage\n");
  struct Case {
    const char* switches;
    const char* size;
  } cases[] = {
      {"-spi 1", "9 x 32"},         {"-spi 72", "612 x 800"},
      {"-spi 100", "850 x 1120"},   {"-spi 300", "2550 x 3328"},
      {"-spi 600", "5100 x 6624"},  {"-spi 1200", "10200 x 13216"},
      {"-portrait", "3300 x 2560"}, {"-portrait -spi 600", "6600 x 5120"},
      {"-height 14", "2550 x 4224"}, {"-width 3.3 -height 2.2 -spi 10", "33 x 32"},
  };
  for (const Case& c : cases) {
    std::string out = Proof(std::string("HighlightProof ") + c.switches + " -out m.ox blank.ps\nInspectMaster m.ox\n");
    EXPECT_NE(out.find(std::string("page 1 layer 1: black 0.00 0.00 0.00, ") + c.size + ", 0 set\n"),
              std::string::npos)
        << c.switches << "\n" << out;
  }
  bool failed = false;
  // Switches carry over to later files in the same command. The second page.ps still has height
  // 1e30, and the third is refused at 1200 spi for 100 by 100 inches. Each refusal skips only its
  // own file.
  EXPECT_EQ(Proof("HighlightProof -height 1e30 page.ps -width -2 page.ps -spi 1200 -width 100 "
                  "-height 100 page.ps\n", &failed),
            "Commander % Unacceptable page size (1e+30 by 8.5 inches at 300 spi), page.ps not proofed\n"
            "Unacceptable page size (1e+30 by -2.0 inches at 300 spi), page.ps not proofed\n"
            "Unacceptable page size (100.0 by 100.0 inches at 1200 spi), page.ps not proofed\n"
            "Not every file was proofed\nCommander % ");
  EXPECT_TRUE(failed);
}

// Package and unit names containing a slash or ".." are refused before any loading.
TEST_F(ProofTest, RequireLoadsPlainNamesOnce) {
  bool failed = false;
  struct Case {
    const char* line;
    const char* out;
  } cases[] = {
      {"Require Tavro ../etc x\n", "Require: not a plain name: ../etc\n"},
      {"Require Tavro PSRegister a/b\n", "Require: not a plain name: a/b\n"},
      {"Require Other PSRegister\n", "Require: unknown system Other\n"},
      {"Require\n", "Usage: Require system package [unit]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Proof(c.line, &failed), std::string("Commander % ") + c.out + "Commander % ");
    EXPECT_TRUE(failed);
  }
  // The message continues with an absolute folder path, so only the text before it is compared.
  EXPECT_EQ(Proof("Require Tavro NoSuch\n").substr(0, 43), "Commander % Require: no package NoSuch in /");
  // Naming PSRegister as both package and unit, then requiring it again, prints nothing and
  // succeeds, because a loaded name is not loaded again.
  EXPECT_EQ(Proof("Require Tavro PSRegister PSRegister\nRequire Tavro PSRegister\n", &failed),
            "Commander % Commander % Commander % ");
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace prooftest
