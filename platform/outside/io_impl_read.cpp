// IOImpl, readers: lines, tokens, quoted literals, values, runs of characters and white
// space.
#include <algorithm>
#include <cstring>

#include "base/interfaces/Atom.h"
#include "base/interfaces/RefText.h"
#include "platform/outside/io_impl.h"
#include "runtime/unit.h"

using namespace io;
using tavro::W;

namespace {

constexpr int kDEL = 127;
constexpr int kMaxValueDepth = 200;

bool White(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void SkipWhite(Stream s) {
  while (White(Peek(s))) Skip(s);
}

[[noreturn]] void Syntax(Stream s) { Fail(s, IO::kSyntax, Word(PositionOf(s))); }

// What a reader gathers is held whole while it is read: a line longer than IO::kMaxLine, or
// a token, quoted literal or name that long from a file (which may never end, as /dev/zero
// does not; one from a rope is never longer than the rope), is refused rather than left to
// fill the world's memory.
void CheckLength(Stream s, size_t n) {
  if (n > size_t(IO::kMaxLine) && s->kind == kFileIn) Fail(s, IO::kTooLong);
}
void CheckLineLength(Stream s, size_t n) {
  if (n > size_t(IO::kMaxLine)) Fail(s, IO::kTooLong);
}

// ---- lines ---------------------------------------------------------------------------------

// Consumes a line end (LF, CR or CR LF) if one is next.
bool SkipLineEnd(Stream s) {
  int c = Peek(s);
  if (c != '\n' && c != '\r') return false;
  Skip(s);
  if (c == '\r' && Peek(s) == '\n') Skip(s);
  return true;
}

// Reads the next line's characters into out, at most max of them (the rest of a longer line
// stays unread; a line of exactly max characters takes its end too). False when no
// character and no line end was left.
bool ReadLineChars(Stream s, std::string& out, size_t max) {
  bool terminal = (s->flags & kTerminalFlag) != 0;
  bool any = false;
  for (;;) {
    if (out.size() >= max) {
      SkipLineEnd(s);
      return true;
    }
    if (s->pushed == 0 && s->pos < s->len) {
      // The common case: the run of ordinary characters in the buffer at once.
      any = true;
      const uint8_t* p = s->in + s->pos;
      size_t n = std::min<size_t>(s->len - s->pos, max - out.size());
      size_t k = 0;
      while (k < n && p[k] != '\n' && p[k] != '\r' && !(p[k] == kDEL && terminal)) k++;
      out.append(reinterpret_cast<const char*>(p), k);
      s->pos += k;
      if (k == n) continue;
    }
    int c = Peek(s);
    if (c < 0) return any;
    any = true;
    if (SkipLineEnd(s)) return true;
    Skip(s);
    if (c == kDEL && terminal) {
      out.clear();
      KR_RaiseSignal(W(&F.delTyped), nullptr, nullptr);
      continue;
    }
    out += char(c);
  }
}

ROPE ReadLine(Stream s) {
  Check(s);
  // The common case, a whole line in the buffer: its rope is made from the buffer directly.
  if (s->pushed == 0 && s->pos < s->len) {
    const uint8_t* p = s->in + s->pos;
    size_t n = s->len - s->pos;
    auto* nl = static_cast<const uint8_t*>(std::memchr(p, '\n', n));
    if (nl != nullptr) {
      size_t k = size_t(nl - p);
      bool plain = std::memchr(p, '\r', k) == nullptr &&
                   ((s->flags & kTerminalFlag) == 0 || std::memchr(p, kDEL, k) == nullptr);
      if (plain) {
        s->pos += k + 1;
        return MakeRope({reinterpret_cast<const char*>(p), k});
      }
    }
  }
  std::string line;
  if (!ReadLineChars(s, line, size_t(IO::kMaxLine) + 1)) RaiseEnd(s);
  CheckLineLength(s, line.size());
  return MakeRope(line);
}

TEXT ReadLineInto(Stream s, TEXT t) {
  Check(s);
  std::string line;
  if (!ReadLineChars(s, line, size_t(Rope::kMaxText))) RaiseEnd(s);
  if (t == nullptr || t->MaxLength() < line.size())
    t = RefText::New(F.refText, int32_t(line.size()));
  std::memcpy(t->Chars(), line.data(), line.size());
  t->SetLength(uint32_t(line.size()));
  return t;
}

// ---- tokens ----------------------------------------------------------------------------------

Word ClassOf(const ProcDescriptor* classify, CHAR c) {
  return tavro::CallAs<Word(CHAR)>(classify, c);
}

void ReadToken(IO::TokenResult* out, Stream s, const ProcDescriptor* classify) {
  Check(s);
  if (classify == nullptr) classify = F.tokenClassifier;
  std::string token;
  int32_t skipped = 0;
  for (;;) {
    int c = Peek(s);
    if (c < 0) {
      if (token.empty()) RaiseEnd(s);
      break;
    }
    Word k = ClassOf(classify, CHAR(c));
    if (k == IO::kSeparator) {
      if (!token.empty()) break;
      Skip(s);
      skipped++;
    } else if (k == IO::kBreak) {
      if (token.empty()) {
        Skip(s);
        token += char(c);
      }
      break;
    } else {
      Skip(s);
      token += char(c);
      CheckLength(s, token.size());
    }
  }
  out->token = MakeRope(token);
  out->skipped = skipped;
}

void SkipBlanks(Stream s, bool flushComments) {
  Check(s);
  for (;;) {
    SkipWhite(s);
    if (!flushComments || Peek(s) != '-') return;
    Skip(s);
    if (Peek(s) != '-') {
      Unread(s, '-');
      return;
    }
    for (int c = Next(s); c >= 0 && c != '\n'; c = Next(s)) {
    }
  }
}

// ---- quoted literals --------------------------------------------------------------------------

int OctalDigit(int c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Reads a quoted literal's characters into out. False when the input ended inside it.
bool ReadQuotedChars(Stream s, std::string& out) {
  SkipWhite(s);
  if (Peek(s) < 0) return false;
  if (Peek(s) != '"') Syntax(s);
  Skip(s);
  for (;;) {
    CheckLength(s, out.size());
    int c = Next(s);
    if (c < 0) return false;
    if (c == '"') {
      if (Peek(s) != '"') return true;
      Skip(s);
      out += '"';
      continue;
    }
    if (c != '\\') {
      out += char(c);
      continue;
    }
    int e = Next(s);
    switch (e) {
      case -1: return false;
      case 'n': case 'l': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      default:
        if (e >= '0' && e <= '9') {
          int d1 = OctalDigit(e), d2 = OctalDigit(Peek(s));
          if (d1 < 0 || d1 > 3 || d2 < 0) Syntax(s);
          Skip(s);
          int d3 = OctalDigit(Peek(s));
          if (d3 < 0) Syntax(s);
          Skip(s);
          out += char(d1 * 64 + d2 * 8 + d3);
        } else {
          out += char(e);
        }
    }
  }
}

ROPE ReadQuoted(Stream s) {
  Check(s);
  std::string text;
  if (!ReadQuotedChars(s, text)) RaiseEnd(s);
  return MakeRope(text);
}

// ---- values -------------------------------------------------------------------------------------

bool NameChar(int c) {
  return c > ' ' && c != kDEL && c != '(' && c != ')' && c != ',' && c != '"';
}

void SkipSeparators(Stream s) {
  for (int c = Peek(s); White(c) || c == ','; c = Peek(s)) Skip(s);
}

// The REF INT of a decimal INT, or 0 when text is not one.
Word IntValue(const std::string& text) {
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size() || text.size() - i > 10) return 0;
  int64_t v = 0;
  for (size_t k = i; k < text.size(); k++) {
    if (text[k] < '0' || text[k] > '9') return 0;
    v = v * 10 + (text[k] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  auto* r = static_cast<int32_t*>(KR_NewObject(sizeof(int32_t), F.types.refInt));
  *r = int32_t(v);
  return W(r);
}

Word ReadOne(Stream s, int depth) {
  SkipSeparators(s);
  int c = Peek(s);
  if (c < 0) {
    RaiseEnd(s);
    return 0;
  }
  if (c == ')') Syntax(s);
  if (c == '"') {
    std::string text;
    if (!ReadQuotedChars(s, text)) RaiseEnd(s);
    return W(MakeRope(text));
  }
  if (c == '(') {
    if (depth >= kMaxValueDepth) Syntax(s);
    Skip(s);
    LIST head = nullptr, *tail = &head;
    for (;;) {
      SkipSeparators(s);
      int d = Peek(s);
      if (d < 0) {
        RaiseEnd(s);
        return W(head);
      }
      if (d == ')') {
        Skip(s);
        return W(head);
      }
      Word element = ReadOne(s, depth + 1);
      auto* cell = static_cast<LIST>(KR_NewObject(sizeof(ListCell), F.types.cell));
      cell->first = element;
      cell->rest = nullptr;
      *tail = cell;
      tail = &cell->rest;
    }
  }
  std::string name;
  for (int d = Peek(s); NameChar(d); d = Peek(s)) {
    name += char(d);
    CheckLength(s, name.size());
    Skip(s);
  }
  if (name.empty()) Syntax(s);  // a control character
  if (name == "NIL") return 0;
  if (Word i = IntValue(name)) return i;
  if (name.size() > 1 && name[0] == '$') name.erase(0, 1);
  ROPE r = MakeRope(name);
  return W(Atom::MakeAtom(F.atom, r, 0, int32_t(name.size())));
}

Word ReadValue(Stream s) { return ReadOne(Check(s), 0); }

// ---- runs of characters ------------------------------------------------------------------------

[[noreturn]] void NeverTooLong(void*) { KR_RaiseUnnamedError(); }  // never more than asked for

ROPE ReadChars(Stream s, int32_t len, bool demand) {
  Check(s);
  if (len <= 0) return MakeRope({});
  // A rope input stream gives a piece of its rope without copying it.
  if (s->kind == kRopeIn && s->pushed == 0 && (s->flags & kClosedFlag) == 0) {
    Word at = s->base + s->pos;
    Word n = std::min<Word>(Word(len), s->ropeSize - at);
    if (n < Word(len) && demand) RaiseEnd(s);
    ROPE piece = Rope::Substr(F.rope, s->rope, int32_t(at), int32_t(n));
    if (at + n <= s->base + s->len) {
      s->pos += n;
    } else {
      s->base = at + n;
      s->pos = s->len = 0;
    }
    return piece;
  }
  // Gathered a text at a time: up to a ROPE's worth is held once, not in a growing copy.
  outside::RopeBuilder text(F.rope, size_t(len), &NeverTooLong, nullptr);
  while (text.Size() < size_t(len) && Ready(s)) {
    if (s->pushed != 0) {
      text.Add(char(s->pushback[--s->pushed]));
      continue;
    }
    size_t k = std::min<size_t>(size_t(len) - text.Size(), s->len - s->pos);
    text.Add({reinterpret_cast<const char*>(s->in + s->pos), k});
    s->pos += k;
  }
  if (text.Size() < size_t(len) && demand) RaiseEnd(s);
  return text.Take();
}

}  // namespace

void io::ExportReaders(InterfaceRecord* r) {
  tavro::ExportProc<IO::ReadQuoted, ReadQuoted>(r);
  tavro::ExportProc<IO::ReadValue, ReadValue>(r);
  tavro::ExportProc<IO::SkipBlanks, SkipBlanks>(r);
  tavro::ExportProc<IO::ReadToken, ReadToken>(r);
  tavro::ExportProc<IO::ReadLineInto, ReadLineInto>(r);
  tavro::ExportProc<IO::ReadLine, ReadLine>(r);
  tavro::ExportProc<IO::ReadChars, ReadChars>(r);
}
