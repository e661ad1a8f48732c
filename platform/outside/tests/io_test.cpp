// Contract tests of IO: rope streams, line, token, quoted-literal and value readers, and the
// formatter's directives.
#include <cstring>
#include <vector>

#include "base/interfaces/RefText.h"
#include "platform/outside/tests/outside_test_util.h"

namespace outsidetest {
namespace {

// A rope of the text made of pieces, so that it is a concatenation node (the readers then
// go through the rope interface instead of reading a flat text in place).
ROPE NodeRope(std::string_view s) {
  // Texts under 64 characters stay flat, and longer ones are halved recursively. A 20000-character
  // text therefore becomes a tree of concatenations whose leaves hold 32 to 63 characters.
  if (s.size() < 64) return R(s);
  size_t half = s.size() / 2;
  return Rope::Concat(Started().rope, NodeRope(s.substr(0, half)), NodeRope(s.substr(half)));
}

// The lines of text as the line readers are meant to see them: ended by LF, CR or CR LF.
std::vector<std::string> ModelLines(const std::string& text) {
  // A CR LF pair ends one line, and a lone CR or LF each ends one. So "\n\n" gives two empty
  // lines, and "a\n" gives only "a", with no empty line after it.
  std::vector<std::string> lines;
  std::string cur;
  bool any = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // any is true while characters follow the last line end, so a final unterminated piece is kept
    // only if it is non-empty.
    any = true;
    if (c == '\n' || c == '\r') {
      // Steps over the LF of a CR LF pair so that the pair counts as a single end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      lines.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any) lines.push_back(cur);
  return lines;
}

// Only StreamEnd stops the loop; an empty line is kept like any other.
std::vector<std::string> ReadAllLines(IO::Stream s) {
  std::vector<std::string> lines;
  for (;;) {
    ROPE line = nullptr;
    auto c = Catching(StreamEnd(), [&] { line = IO::ReadLine(IOr(), s); });
    if (c.raised) break;
    lines.push_back(S(line));
  }
  return lines;
}

TEST(IOLines, LineEndsOfEveryKind) {
  const std::string text = "one\ntwo\r\nthree\rfour\n\nlast";
  IO::Stream s = In(text);
  EXPECT_EQ(ReadAllLines(s), (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
  // Once the last line has been read, another read raises StreamEnd with the stream as its one
  // argument.
  auto c = Catching(StreamEnd(), [&] { IO::ReadLine(IOr(), s); }, 1);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], W(s));  // StreamEnd carries the stream
}

TEST(IOLines, RandomTextAgainstModelOnFlatAndNodeRopes) {
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  for (int round = 0; round < 40; round++) {
    std::string text;
    // Half the rounds use short texts and the rest use up to 20000 characters, which gives
    // NodeRope deep trees. LF and CR each come with chance 1/20, so CR LF pairs and empty lines
    // occur.
    size_t n = rng.Below(round < 20 ? 200 : 20000);
    for (size_t i = 0; i < n; i++) {
      uint32_t k = rng.Below(20);
      text += k == 0 ? '\n' : k == 1 ? '\r' : char('a' + rng.Below(26));
    }
    EXPECT_EQ(ReadAllLines(In(text)), ModelLines(text));
    // The same text read through concatenation nodes must give exactly the lines of the flat read.
    EXPECT_EQ(ReadAllLines(IO::RopeInput(IOr(), NodeRope(text), nullptr)), ModelLines(text));
  }
}

TEST(IOLines, ReadLineIntoUsesTheTextWhenItFits) {
  IO::Stream s = In("short\na line longer than the buffer\n");
  // The text has room for 8 characters. "short" fits, so ReadLineInto returns t itself; the longer
  // line does not fit, so a different text is returned.
  TEXT t = RefText::New(Started().refText, 8);
  TEXT got = IO::ReadLineInto(IOr(), s, t);
  EXPECT_EQ(got, t);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got->Chars()), got->Length()), "short");
  TEXT got2 = IO::ReadLineInto(IOr(), s, t);
  EXPECT_NE(got2, t);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got2->Chars()), got2->Length()),
            "a line longer than the buffer");
}

// ---- tokens ------------------------------------------------------------------------------------

// The interpreter's classes: breaks, separators, the rest.
Word CommandLineClass(CHAR c) {
  // strchr also matches the terminating NUL, so c == 0 is ruled out explicitly.
  if (std::strchr("\"@|(,){;}", c) != nullptr && c != 0) return IO::kBreak;
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return IO::kSeparator;
  return IO::kOther;
}

struct Token {
  std::string text;
  int32_t skipped;
  bool operator==(const Token&) const = default;
};

// Collects each token together with the number of separators skipped before it, until StreamEnd.
std::vector<Token> Tokens(IO::Stream s, const ProcDescriptor* classify) {
  std::vector<Token> out;
  for (;;) {
    IO::TokenResult t{};
    if (Catching(StreamEnd(), [&] { IO::ReadToken(IOr(), &t, s, classify); }).raised) break;
    out.push_back({S(t.token), t.skipped});
  }
  return out;
}

TEST(IOTokens, BreaksSeparatorsAndRuns) {
  auto classify = &tavro::ProcOf<CommandLineClass>;
  // skipped counts the separators before a token: 2 for "  ab" and 1 for " ,". Break characters
  // are single-character tokens even when they touch a run, and the trailing newline only leads to
  // StreamEnd.
  EXPECT_EQ(Tokens(In("  ab(cd ,e)  f;g\n"), classify),
            (std::vector<Token>{{"ab", 2}, {"(", 0}, {"cd", 0}, {",", 1}, {"e", 0},
                                {")", 0}, {"f", 2}, {";", 0}, {"g", 0}}));
  // The character that ends a run stays unread.
  IO::Stream s = In("abc;");
  IO::TokenResult t{};
  IO::ReadToken(IOr(), &t, s, classify);
  // The run "abc" stops at ';' without consuming it, so the position is 3 and the next character
  // read is ';'.
  EXPECT_EQ(IO::Position(IOr(), s), 3);
  EXPECT_EQ(IO::ReadChar(IOr(), s), ';');
}

TEST(IOTokens, DefaultClassifierSplitsOnWhiteSpaceOnly) {
  const ProcDescriptor* classify = *IO::TokenClassifier(IOr());
  // With the default classifier punctuation stays inside tokens, so "(a,b)" is one token and "-%"
  // starts at position 0 with nothing skipped.
  EXPECT_EQ(Tokens(In("-% +d\t12 (a,b)\n"), classify),
            (std::vector<Token>{{"-%", 0}, {"+d", 1}, {"12", 1}, {"(a,b)", 1}}));
}

TEST(IOTokens, EndBeforeATokenRaisesStreamEnd) {
  // Only separators remain, so no token can begin and StreamEnd is raised.
  IO::Stream s = In("   \n\t");
  IO::TokenResult t{};
  EXPECT_TRUE(Catching(StreamEnd(), [&] {
                IO::ReadToken(IOr(), &t, s, *IO::TokenClassifier(IOr()));
              }).raised);
}

// ---- quoted literals ----------------------------------------------------------------------------

TEST(IOQuoted, LiteralsAndTheirValues) {
  // end is the stream position just after the closing quote; the second case shows that leading
  // blanks are skipped first.
  const struct {
    const char* literal;
    std::string value;
    int32_t end;  // position after the literal
  } cases[] = {
      {"\"abc\" rest", "abc", 5},
      {"  \"a\"\"b\"", "a\"b", 8},
      {"\"\\n\\r\\t\\b\\f\\l\"", "\n\r\t\b\f\n", 14},
      {"\"\\101\\0001\"", std::string("A\0" "1", 3), 11},
      {"\"\\\"\\\\\\'\\q\"", "\"\\'q", 10},
      {"\"\"", "", 2},
      {"\"two\nlines\"", "two\nlines", 11},
  };
  // The cases cover these rules. A doubled quote inside gives one quote, \l gives a line feed, and
  // three octal digits give one byte ("\101" is 'A', "\000" then '1'). An unknown escape such as
  // \q yields the bare character, and a raw newline is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    IO::Stream s = In(c.literal);
    EXPECT_EQ(S(IO::ReadQuoted(IOr(), s)), c.value);
    EXPECT_EQ(IO::Position(IOr(), s), c.end);
  }
}

TEST(IOQuoted, MalformedLiterals) {
  // Each case raises StreamFailure with four arguments, the first being kSyntax. They are: text
  // not starting with a quote, a non-octal digit, an octal escape cut short by 8, an escape \400
  // beyond one byte, and a stray ')'.
  for (const char* text : {"abc", "\"\\9\"", "\"\\18\"", "\"\\400\"", ")"}) {
    SCOPED_TRACE(text);
    auto c = Catching(StreamFailure(), [&] { IO::ReadQuoted(IOr(), In(text)); }, 4);
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.args[0], Word(IO::kSyntax));
  }
  // Running out of text inside a literal raises StreamEnd instead, including after "a" plus a
  // doubled quote, which continues the literal.
  for (const char* text : {"\"abc", "\"ab\\", "\"a\"\"", ""}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Catching(StreamEnd(), [&] { IO::ReadQuoted(IOr(), In(text)); }).raised);
  }
}

TEST(IOQuoted, QuoteRopeReadsBackForEveryByte) {
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  for (int round = 0; round < 300; round++) {
    std::string text;
    // The first 256 rounds each start with the byte value round, so every byte is quoted at least
    // once; random bytes follow.
    size_t n = rng.Below(round < 256 ? 4 : 200);
    if (round < 256) text += char(round);
    for (size_t i = 0; i < n; i++) text += char(rng.Byte());
    ROPE quoted = Convert::QuoteRope(Started().convert, R(text), true);
    std::string q = S(quoted);
    ASSERT_EQ(q.front(), '"');
    ASSERT_EQ(q.back(), '"');
    // Quoting with true leaves no byte below 32 and no 127 in the output, so every such byte must
    // have been escaped.
    for (unsigned char ch : q) ASSERT_FALSE(ch < 32 || ch == 127) << "a control character in " << q;
    IO::Stream s = IO::RopeInput(IOr(), quoted, nullptr);
    ASSERT_EQ(S(IO::ReadQuoted(IOr(), s)), text) << q;
    // The reader must stop exactly at the closing quote and so consume the whole quoted rope.
    ASSERT_TRUE(IO::AtEnd(IOr(), s));
    // "%q" gives the same escapes without the quotes.
    IO::Value v = IO::RopeValue(R(text));
    // substr drops the first and last characters, the two quotes.
    EXPECT_EQ(S(IO::FormatRope1(IOr(), R("%q"), &v)), q.substr(1, q.size() - 2));
  }
  // With false the text is escaped but not wrapped in quotes.
  EXPECT_EQ(S(Convert::QuoteRope(Started().convert, R("a\"b\n"), false)), "a\\\"b\\n");
}

// ---- values --------------------------------------------------------------------------------------

TEST(IOValues, ListsNamesQuotedStringsAndNumbers) {
  World& w = Started();
  // Names become atoms, quoted strings become ropes, numbers become boxed int32_t, NIL becomes the
  // zero word and $x the atom x; the list has 7 elements.
  Word v = IO::ReadValue(IOr(), In("  (a \"b c\", 12 (d) NIL $x -5) tail"));
  IO::Value tagged = IO::RefValue(v);
  EXPECT_EQ(S(IO::FormatRope1(IOr(), R("%g"), &tagged)), "(a b c 12 (d) NIL x -5)");
  auto l = As<LIST>(v);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->first, W(Atom::MakeAtom(w.atom, R("a"), 0, 1)));
  EXPECT_EQ(S(As<ROPE>(l->rest->first)), "b c");
  EXPECT_EQ(*As<int32_t*>(l->rest->rest->first), 12);
  // The fifth element, NIL, is read as the zero word.
  EXPECT_EQ(l->rest->rest->rest->rest->first, 0u);
  EXPECT_EQ(l->rest->rest->rest->rest->rest->first, W(Atom::MakeAtom(w.atom, R("x"), 0, 1)));
  EXPECT_EQ(List::Length(w.list, l), 7);
}

TEST(IOValues, MalformedValues) {
  EXPECT_TRUE(Catching(StreamFailure(), [&] { IO::ReadValue(IOr(), In(") a")); }).raised);
  EXPECT_TRUE(Catching(StreamFailure(), [&] { IO::ReadValue(IOr(), In("(\x01)")); }).raised);
  // 300 unclosed opening parentheses give StreamFailure, not the StreamEnd that the shorter
  // unclosed list below gives.
  EXPECT_TRUE(Catching(StreamFailure(), [&] {
                IO::ReadValue(IOr(), In(std::string(300, '(')));
              }).raised);
  EXPECT_TRUE(Catching(StreamEnd(), [&] { IO::ReadValue(IOr(), In("(a (b)")); }).raised);
  EXPECT_TRUE(Catching(StreamEnd(), [&] { IO::ReadValue(IOr(), In("  ")); }).raised);
}

TEST(IOValues, SkipBlanksWithAndWithoutComments) {
  IO::Stream s = In("  -- a comment\n  -x");
  // Without comment skipping, the blanks stop at the "--" of the comment. With it, the comment and
  // its line end are skipped as well, and reading stops at "-x".
  IO::SkipBlanks(IOr(), s, false);
  EXPECT_EQ(IO::LookAhead(IOr(), s), '-');
  IO::SkipBlanks(IOr(), s, true);
  EXPECT_EQ(S(IO::ReadChars(IOr(), s, 10, false)), "-x");
}

// ---- rope streams ---------------------------------------------------------------------------------

TEST(IORopeStreams, PositionsUnreadAndRuns) {
  // Every step runs on a flat rope and on a concatenation node, so both read paths are checked.
  for (bool node : {false, true}) {
    SCOPED_TRACE(node ? "node rope" : "flat rope");
    std::string text;
    for (int i = 0; i < 10000; i++) text += char('a' + i % 26);
    IO::Stream s = IO::RopeInput(IOr(), node ? NodeRope(text) : R(text), nullptr);
    EXPECT_EQ(IO::ReadChar(IOr(), s), 'a');
    // Unreading the character just read moves the position back to 0.
    IO::Unread(IOr(), s, 'a');
    EXPECT_EQ(IO::Position(IOr(), s), 0);
    // An unread character is returned ahead of the rope's own text, and the 'a' at position 0
    // follows it.
    IO::Unread(IOr(), s, 'Z');  // a character that was not read comes back first
    EXPECT_EQ(IO::ReadChar(IOr(), s), 'Z');
    EXPECT_EQ(IO::LookAhead(IOr(), s), 'a');
    IO::SetPosition(IOr(), s, 9000);
    EXPECT_EQ(S(IO::ReadChars(IOr(), s, 5, false)), text.substr(9000, 5));
    IO::SetPosition(IOr(), s, 26);
    char buf[8] = {};
    // Six bytes are read into buf from offset 1. Because position 26 restarts the repeating
    // alphabet, they are "abcdef".
    Rope::ByteBlock block{buf, 1, 6};
    EXPECT_EQ(IO::ReadBlock(IOr(), s, &block), 6);
    EXPECT_EQ(std::string(buf + 1, 6), "abcdef");
    // kMaxInt reads up to the end: everything from position 32 on.
    EXPECT_EQ(S(IO::ReadChars(IOr(), s, Rope::kMaxInt, false)), text.substr(32));
    EXPECT_TRUE(IO::AtEnd(IOr(), s));
    IO::SetPosition(IOr(), s, 9998);
    // Only two characters remain at 9998, so asking for three with the flag true raises StreamEnd.
    EXPECT_TRUE(Catching(StreamEnd(), [&] { IO::ReadChars(IOr(), s, 3, true); }).raised);
    // The text is 10000 characters long, so 10001 is refused with kBadIndex.
    auto c = Catching(StreamFailure(), [&] { IO::SetPosition(IOr(), s, 10001); }, 4);
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.args[0], Word(IO::kBadIndex));
  }
}

TEST(IORopeStreams, OutputCollectsEverythingWritten) {
  IO::Stream out = Out();
  std::string model;
  for (int i = 0; i < 5000; i++) {
    std::string piece = "line " + std::to_string(i) + "\n";
    // Start 2 skips the "xx", and the length 1000 runs past the end of each piece, so only the
    // rest of the piece is written.
    IO::WriteRope(IOr(), out, R("xx" + piece), 2, 1000);
    model += piece;
  }
  IO::WriteChar(IOr(), out, '!');
  model += '!';
  EXPECT_EQ(Written(out), model);
  EXPECT_EQ(IO::Position(IOr(), out), int32_t(model.size()));
  IO::WriteRope(IOr(), out, R("more"), 1, 2);
  // Start 1 with length 2 added "or". Passing true closes the stream, which is why the next write
  // fails with kClosed.
  EXPECT_EQ(S(IO::OutputRope(IOr(), out, true)), model + "or");
  auto c = Catching(StreamFailure(), [&] { IO::WriteChar(IOr(), out, 'x'); }, 4);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], Word(IO::kClosed));
  // A reused stream starts empty.
  IO::Stream again = IO::RopeOutput(IOr(), out);
  EXPECT_EQ(again, out);
  IO::WriteRope(IOr(), again, R("new"), 0, 3);
  EXPECT_EQ(Written(again), "new");
}

TEST(IORopeStreams, WrongStreamsAreRefused) {
  // Yields the first StreamFailure argument, or 99 when nothing was raised.
  auto code = [](std::function<void()> f) {
    auto c = Catching(StreamFailure(), f, 4);
    return c.raised ? c.args[0] : Word(99);
  };
  EXPECT_EQ(code([] { IO::ReadChar(IOr(), nullptr); }), Word(IO::kNotAStream));
  // Writing to an input stream or reading from an output stream raises kNotImplemented, while a
  // null stream raises kNotAStream.
  EXPECT_EQ(code([] { IO::WriteChar(IOr(), In("x"), 'a'); }), Word(IO::kNotImplemented));
  EXPECT_EQ(code([] { IO::ReadChar(IOr(), Out()); }), Word(IO::kNotImplemented));
  IO::Stream s = In("abc");
  IO::CloseStream(IOr(), s, false);
  EXPECT_EQ(code([&] { IO::ReadChar(IOr(), s); }), Word(IO::kClosed));
  // A negative start is a bounds fault, not a stream failure.
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [] {
                IO::WriteRope(IOr(), Out(), R("abc"), -1, 2);
              }).raised);
}

// ---- formatted output -----------------------------------------------------------------------------

std::string Format(const char* format, IO::Value v) {
  return S(IO::FormatRope1(IOr(), R(format), &v));
}

TEST(IOFormat, Directives) {
  World& w = Started();
  ATOM atom = Atom::MakeAtom(w.atom, R("Failure"), 0, 7);
  // Reals written with %g keep one fraction digit ("3.0"). Zero padding goes after the sign
  // ("-07") and never truncates ("1234"). %r splits seconds, so 3725 is 1 h 2 min 5 s.
  const struct {
    const char* format;
    IO::Value value;
    const char* expected;
  } cases[] = {
      {"%g", IO::IntValue(-5), "-5"},
      {"%g", IO::CardValue(4000000000u), "4000000000"},
      {"%g", IO::RealValue(2.5f), "2.5"},
      {"%g", IO::RealValue(3.0f), "3.0"},
      {"%g", IO::RealValue(0.05f), "0.05"},
      {"%g", IO::AtomValue(atom), "Failure"},
      {"$%g", IO::AtomValue(atom), "$Failure"},
      {"%g", IO::RopeValue(R("text")), "text"},
      {"%g", IO::RefValue(0), "NIL"},
      {"%g", IO::RefValue(W(atom)), "Failure"},
      {"%g", IO::RefValue(W(R("a rope"))), "a rope"},
      {"%g", IO::NoValue(), ""},
      {"[%6.2f]", IO::RealValue(3.14159f), "[  3.14]"},
      {"%4.2f", IO::RealValue(12.345f), "12.35"},
      {"%3.1f", IO::RealValue(0.25f), "0.2"},
      {"%3.1f", IO::IntValue(7), "7.0"},
      {"%q", IO::RopeValue(R("say \"hi\"\n")), "say \\\"hi\\\"\\n"},
      {"%r", IO::IntValue(3725), "01:02:05"},
      {"%r", IO::IntValue(59), "00:00:59"},
      {"[%-20g]", IO::RopeValue(R("Echo")), "[Echo                ]"},
      {"[%8g]", IO::RopeValue(R("Echo")), "[    Echo]"},
      {"%03g", IO::IntValue(7), "007"},
      {"%03g", IO::IntValue(-7), "-07"},
      {"%03g", IO::IntValue(1234), "1234"},
      {"%08x", IO::IntValue(0xA3F), "00000a3f"},
      {"%08X", IO::IntValue(-1), "FFFFFFFF"},
      {"100%%", IO::IntValue(1), "100%"},
      {"%l[%g]%L", IO::RopeValue(R("b")), "[]"},
      {"%d and %g", IO::IntValue(3), "%d and 3"},
      {"trailing %", IO::IntValue(3), "trailing %"},
      {"%g %g", IO::IntValue(1), "1 "},
  };
  // %l consumes its value and writes nothing here, so %g in "%l[%g]%L" finds no value left. The
  // unknown %d and a trailing % are copied as they are, and a %g left without a value writes
  // nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Format(c.format, c.value), c.expected);
  }
}

TEST(IOFormat, RefsByTheirTypes) {
  World& w = Started();
  Word list = IO::ReadValue(IOr(), In("(a (b \"c d\") 3)"));
  // Nested lists are written with their ropes unquoted.
  EXPECT_EQ(Format("%g", IO::RefValue(list)), "(a (b c d) 3)");
  DottedPair p = List::DotCons(w.list, W(Atom::MakeAtom(w.atom, R("k"), 0, 1)), W(R("v")));
  EXPECT_EQ(Format("%g", IO::RefValue(W(p))), "(k . v)");
  std::string other = Format("%g", IO::RefValue(W(In("x"))));
  // A ref of a type with no written form, here a stream, comes out beginning with '^'.
  EXPECT_EQ(other[0], '^');
}

TEST(IOFormat, TimesAreWrittenAsLocalDates) {
  World& w = Started();
  // The text is checked for the local year and an am/pm marker rather than an exact string, so the
  // test holds in any time zone.
  BasicTime::GMT now = BasicTime::CurrentTime(w.time);
  std::string text = Format("%g", IO::TimeValue(now));
  time_t t = time_t(now);
  struct tm tm;
  localtime_r(&t, &tm);
  EXPECT_NE(text.find(std::to_string(tm.tm_year + 1900)), std::string::npos) << text;
  EXPECT_TRUE(text.find(" am ") != std::string::npos || text.find(" pm ") != std::string::npos)
      << text;
}

TEST(IOFormat, WriteFormatTakesThreeValuesAndStreamsWithoutLooksIgnoreThem) {
  IO::Stream out = Out();
  IO::Value b = IO::RopeValue(R("b")), bb = IO::RopeValue(R("B")), none = IO::NoValue();
  // Each %l consumes its value and writes nothing on this stream, and %% writes one '%'; the third
  // value is unused.
  IO::WriteFormat(IOr(), out, R("Commander %l%% %l"), &b, &bb, &none);
  IO::Value i = IO::RopeValue(R("i")), sec = IO::RealValue(1.5f), ii = IO::RopeValue(R("I"));
  IO::WriteFormat(IOr(), out, R(" %l{ %6.2f sec }%l\n"), &i, &sec, &ii);
  IO::Value five = IO::CardValue(5);
  // WriteValue writes "5", then WriteFormat1 adds ".5".
  IO::WriteValue(IOr(), out, &five);
  IO::WriteFormat1(IOr(), out, R(".%g"), &five);
  EXPECT_EQ(Written(out), "Commander % "
                          " {   1.50 sec }\n"
                          "5.5");
}

}  // namespace
}  // namespace outsidetest
