// Script tests of "?" and Help (the listing's columns and doc lines) and of the line
// filters Indent, PrefixLines and ReadTo, which read the rest of the script as their input.
#include <unistd.h>

#include <gc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "commander/tests/shell_world.h"
#include "platform/kernel/kernel.h"
#include "tests/test_seed.h"

namespace shelltest {
namespace {

// The name in a field of 20 columns, a blank, and the doc's lines.
std::string Entry(const std::string& name, const std::string& docLines) {
  std::string field = name;
  if (field.size() < 20) field.resize(20, ' ');
  return field + " " + docLines + "\n";
}

TEST(Help, Listing) {
  RunCases({
      {"a second pass with a star", "Help Ec\n",
       Lines({Entry("Echo",
                    "Print command line arguments\n    \t-s  supress whitespace\n    \t-n  no "
                    "newline")}),
       false},
      {"several patterns, sorted", "? fail Abort\n",
       Lines({Entry("Abort", "Abort -- Raises ABORTED") +
              Entry("Fail", "This command always fails")}),
       false},
      {"a pattern with a star", "Help *Priority\n",
       Lines({Entry("BackgroundPriority",
                    "(uninterpreted) Execute rest of command line at background priority") +
              Entry("ForegroundPriority",
                    "(uninterpreted) Execute rest of command line at foreground priority") +
              Entry("NormalPriority",
                    "(uninterpreted) Execute rest of command line at normal priority")}),
       false},
      {"a name longer than the field", "Help SetListProcessProperty\n",
       Lines({"SetListProcessProperty bind propertyName in the process property list to the "
              "LIST OF ROPE = [elt, elt, ...]\n"}),
       false},
      {"a doc that ends with blanks after a line feed", "Help map\n",
       Lines({Entry("Map",
                    "maps the first argument as a command over the other arguments\n      -a  "
                    "return failure if any command fails\n      -e  return failure if every "
                    "command fails\n      -q  quit on failure, return failure\n      -s  quit "
                    "on success, return success\n      ")}),
       false},
      {"a doc that ends with a line feed", "Alias hi Echo hi\nHelp hi\n",
       Lines({"", Entry("hi", "Alias  hi Echo hi\n")}), false},
      {"no pattern", "Help\n? \n", Lines({"Usage: Help pattern ...\n", "Usage: ? pattern ...\n"}),
       true},
      {"nothing matches", "Help zzzz*\n", Lines({"No matching commands for  zzzz*\n"}), true},
  });
}

TEST(Help, ACarriageReturnInADocEndsALine) {
  CommandProcData echo = Lookup("Echo");
  Commander::Register(W0().commander, R("Crdoc"), echo->proc, R("one\rtwo\r\nthree"), 0, true);
  RunCases({{"", "Help crdoc\n", Lines({Entry("Crdoc", "one\n    two\n    \n    three")}), false}});
}

TEST(Help, EveryNameSorted) {
  std::istringstream out(RunScript("? *\n"));
  std::vector<std::string> names;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind(kPrompt, 0) == 0) line.erase(0, std::string(kPrompt).size());  // the first line
    if (line.size() > 20 && line[0] != ' ') names.push_back(line.substr(0, line.find(' ')));
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
  };
  for (size_t i = 1; i < names.size(); i++)
    EXPECT_LE(lower(names[i - 1]), lower(names[i])) << names[i - 1] << " before " << names[i];
  for (const char* name : {"GetProperties", "-", "--", "/", "//", "Abort", "Map", "Prop", "Redo",
                           "History", "Version", "NormalPriority", "Echo"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(Filters, Indent) {
  RunCases({
      {"eight blanks by default", "Indent\nline one\n  two\n",
       Lines({"        line one\n          two\n"}), false},
      {"zero copies unchanged", "Indent 0\na\n\nb\n", Lines({"a\n\nb\n"}), false},
      {"80 at most", "Indent 81\n", Lines({"depth should be in [0..80]\n"}), true},
      {"negative as a signed number", "Indent 4294967295\n",
       Lines({"depth should be in [0..80]\n"}), true},
      {"not a number", "Indent x\n", Lines({"Bad arg\n"}), true},
      {"two arguments", "Indent 1 2\n", Lines({"Usage: Indent n -- Indent n spaces\n"}), true},
      {"a line longer than the buffer", "Indent 2\n" + std::string(300, 'x') + "\n",
       Lines({"  " + std::string(300, 'x') + "\n"}), false},
  });
}

TEST(Filters, PrefixLinesAndReadTo) {
  RunCases({
      {"a prefix", "PrefixLines \"> \"\na\nb\n", Lines({"> a\n> b\n"}), false},
      {"PrefixLines needs its argument", "PrefixLines\n",
       Lines({"Usage: PrefixLines <string> - prefix each line of stdin with <string>\n"}), true},
      {"ReadTo stops at the first line that is exactly the terminator",
       "ReadTo END\na\n END\nend\nEND\nEcho after\n", Lines({"a\n END\nend\n", "after\n"}), false},
      {"ReadTo without a terminator line copies to the end", "ReadTo END\na\n", Lines({"a\n"}),
       false},
      {"ReadTo needs its argument", "ReadTo\n",
       Lines({"Usage: ReadTo <string> - Copy stdin to stdout until a line with just <string> "
              "is encountered.\n"}),
       true},
  });
}

// ---- lines of any length --------------------------------------------------------------------

// What a line filter writes for `input`: each line (ended by a line feed, a carriage return,
// both, or the end of the input) after `prefix` and with one line feed, up to the first line
// that is exactly `terminator`; `stopped` tells whether that line came.
std::string Filtered(const std::string& input, const std::string& prefix,
                     const std::string* terminator, bool* stopped = nullptr) {
  std::string out;
  if (stopped != nullptr) *stopped = false;
  for (size_t i = 0; i < input.size();) {
    const size_t end = std::min(input.find_first_of("\r\n", i), input.size());
    const std::string line = input.substr(i, end - i);
    i = end;
    if (i < input.size()) i += input.compare(i, 2, "\r\n") == 0 ? 2 : 1;
    if (terminator != nullptr && line == *terminator) {
      if (stopped != nullptr) *stopped = true;
      break;
    }
    out += prefix + line + "\n";
  }
  return out;
}

// Reports where two long texts first differ instead of printing them whole.
void ExpectSame(const std::string& got, const std::string& want, const std::string& what) {
  if (got == want) return;
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  const size_t from = i < 20 ? 0 : i - 20;
  ADD_FAILURE() << what << ": " << got.size() << " characters, expected " << want.size()
                << "; first difference at " << i << ": got \"" << got.substr(from, 60)
                << "\", expected \"" << want.substr(from, 60) << "\"";
}

// Random letters, so that a piece out of place shows.
std::string Letters(std::mt19937_64& rng, size_t n) {
  std::string s(n, ' ');
  for (char& c : s) c = char('a' + rng() % 26);
  return s;
}

// Each filter against the model on lines around the buffer (200) and a TEXT (32767) and
// beyond, with every kind of line end and without one at the end of the input.
TEST(Filters, LinesOfAnyLengthAreCopiedWhole) {
  const uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE("TAVRO_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const std::string end = "END";
  struct Filter {
    const char* command;
    std::string prefix;
    const std::string* terminator;
  };
  const Filter filters[] = {{"Indent", std::string(8, ' '), nullptr},
                            {"PrefixLines \"> \"", "> ", nullptr},
                            {"ReadTo END", "", &end}};
  for (size_t n : {0, 1, 199, 200, 201, 32766, 32767, 32768, 32769, 40000, 65533, 65534, 65535,
                   65536, 100000}) {
    // The line with each kind of line end, then as the input's last line without one.
    const std::string line = Letters(rng, n);
    const std::string input =
        line + "\n" + line + "\r\n" + line + "\r" + "short\n" + line + "\r\r\n" + line;
    for (const Filter& f : filters) {
      const std::string what = std::string(f.command) + ", lines of " + std::to_string(n);
      ExpectSame(RunScript(std::string(f.command) + "\n" + input),
                 Lines({Filtered(input, f.prefix, f.terminator)}), what);
      // The line with a line end and lines after it; ReadTo stops at its terminator and
      // leaves the rest to the interpreter.
      const std::string more = line + "\nnext\n" + line + "\nEND\nEcho after\n";
      bool stopped = false;
      const std::string copied = Filtered(more, f.prefix, f.terminator, &stopped);
      ExpectSame(RunScript(std::string(f.command) + "\n" + more),
                 stopped ? Lines({copied, "after\n"}) : Lines({copied}), what + ", more lines");
    }
  }
}

TEST(Filters, ReadToComparesWholeLines) {
  const uint64_t seed = unittest::TestSeed();
  SCOPED_TRACE("TAVRO_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const std::string x(32767, 'x');
  RunCases({
      {"a terminator at the end of a long line",
       "ReadTo END\n" + x + "END\nmore\nEND\nEcho after\n",
       Lines({x + "END\nmore\n", "after\n"}), false},
      {"a terminator at the start of a line's second piece",
       "ReadTo END\n" + x + x + "END\nEND\nEcho after\n", Lines({x + x + "END\n", "after\n"}),
       false},
  });
  // Terminators of a TEXT's length and longer, beside lines that share their start or are
  // their start.
  for (size_t n : {32767, 32768, 40000, 70000}) {
    const std::string t = Letters(rng, n);
    std::string changedLast = t;
    changedLast.back() = changedLast.back() == 'a' ? 'b' : 'a';
    const std::string input = (n > 32767 ? t.substr(0, 32767) + "\n" : "") + t.substr(0, n - 1) +
                              "\n" + t + "z\n" + changedLast + "\n" + t + "\r\nEcho after\n";
    const std::string what = "a terminator of " + std::to_string(n);
    bool stopped = false;
    const std::string copied = Filtered(input, "", &t, &stopped);
    ASSERT_TRUE(stopped);
    ExpectSame(RunScript("ReadTo " + t + "\n" + input), Lines({copied, "after\n"}), what);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator reports every block made and freed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, size_t), void (*onFree)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);

std::atomic<long> gHeld{0}, gPeakHeld{0};
void OnMalloc(const volatile void*, size_t n) {
  const long held = gHeld.fetch_add(long(n)) + long(n);
  long peak = gPeakHeld.load();
  while (held > peak && !gPeakHeld.compare_exchange_weak(peak, held)) {
  }
}
void OnFree(const volatile void* p) {
  if (p != nullptr) gHeld.fetch_sub(long(__sanitizer_get_allocated_size(p)));
}
#endif

// The most memory held at once from here on, in bytes, as far as it grew: the growth of the
// peak resident memory (reset first when the system allows it). Under AddressSanitizer the
// resident memory also grows with the shadow and the quarantine of every block freed, so
// there it is the peak of the blocks allocated and not yet freed, plus the growth of the
// collector's heap, which is not the allocator's.
class PeakHeld {
 public:
  PeakHeld() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    EXPECT_TRUE(hooked);
    heap_ = long(KR_GCHeapSize() + GC_get_unmapped_bytes());
    start_ = gHeld.load();
    gPeakHeld = start_;
#else
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = PeakResident();
#endif
  }
  long Grown() const {
#if defined(__SANITIZE_ADDRESS__)
    return gPeakHeld.load() - start_ + long(KR_GCHeapSize() + GC_get_unmapped_bytes()) - heap_;
#else
    return PeakResident() - start_;
#endif
  }

 private:
  // The peak resident memory of this process, in bytes.
  static long PeakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return 0;
  }
  long start_ = 0;
  long heap_ = 0;
};

// An input of 48 MB of NUL characters without a line feed is one line: it is written whole,
// after one prefix and before one line feed, piece by piece as it is read.
TEST(Filters, AnEndlessLineTakesBoundedMemory) {
  const std::string dir = testing::TempDir();
  const std::string in = dir + "filters_endless_in", out = dir + "filters_endless_out";
  constexpr size_t kChunk = 1 << 20, kChunks = 48;
  {
    std::ofstream f(in, std::ios::binary);
    const std::string zeros(kChunk, '\0');
    for (size_t i = 0; i < kChunks; i++) f << zeros;
  }
  W0();
  const PeakHeld held;
  EXPECT_EQ(RunScript("PrefixLines \"> \" < " + in + " > " + out + "\n"), Lines({""}));
  const long grown = held.Grown();
  EXPECT_LT(grown, 16l << 20) << "the memory held grew by " << grown << " bytes";
  std::ifstream f(out, std::ios::binary);
  std::string head(2, '?');
  f.read(head.data(), 2);
  EXPECT_EQ(head, "> ");
  std::vector<char> chunk(kChunk);
  size_t zeros = 0, others = 0;
  while (f.read(chunk.data(), std::streamsize(chunk.size())) || f.gcount() > 0) {
    for (std::streamsize i = 0; i < f.gcount(); i++) (chunk[size_t(i)] == 0 ? zeros : others)++;
  }
  EXPECT_EQ(zeros, kChunk * kChunks);
  EXPECT_EQ(others, 1u);  // the line feed at the end
  std::ifstream last(out, std::ios::binary | std::ios::ate);
  last.seekg(-1, std::ios::end);
  EXPECT_EQ(last.get(), '\n');
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace shelltest
