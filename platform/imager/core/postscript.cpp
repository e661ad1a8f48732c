/*
 * Reads a small part of PostScript through a tokenizer over the program text, a fixed operand
 * stack and RunPage, which executes tokens until showpage and turns setgray, setrgbcolor and
 * rectfill into calls on a PsSink. Strings, procedures, hex and base-85 data and literal names are
 * skipped as opaque operands, and numbers may be decimal or radix. Errors go to the sink's
 * Feedback, and a syntax error ends the program by jumping to its end. The position and the stack
 * persist across RunPage calls, so successive calls run successive pages until Rewind resets both.
 */
#include "platform/imager/core/postscript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace imager {

namespace {

bool IsBlank(uint8_t c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// The extra c != 0 is needed because strchr also finds the terminating NUL.
bool IsDelimiter(uint8_t c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

double Unit(double v) { return std::clamp(v, 0.0, 1.0); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The value of an alphanumeric digit, 36 for anything else.
int DigitValue(uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// Whether t[0, n) is a decimal number, in one pass.
bool IsDecimal(const uint8_t* t, size_t n) {
  size_t i = 0, digits = 0;
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  for (; i < n && IsDigit(t[i]); i++) digits++;
  if (i < n && t[i] == '.')
    for (i++; i < n && IsDigit(t[i]); i++) digits++;
  // A lone sign or dot is not a number: at least one digit must appear before or after the point.
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    i++;
    if (i < n && (t[i] == '+' || t[i] == '-')) i++;
    size_t exponent = 0;
    for (; i < n && IsDigit(t[i]); i++) exponent++;
    if (exponent == 0) return false;
  }
  // Every character must be consumed, so 12abc is a name.
  return i == n;
}

// The base of a radix number (2 to 36) and where its digits start, when t[0, n) is one.
bool IsRadix(const uint8_t* t, size_t n, int* base, size_t* digits) {
  size_t i = 0;
  int b = 0;
  // The base saturates at 37, so a long digit run cannot overflow and still fails the 2..36 test.
  for (; i < n && IsDigit(t[i]); i++) b = std::min(b * 10 + (t[i] - '0'), 37);
  // At least one digit must follow #; 16#FF gives base 16 with its digits starting at index 3.
  if (i == 0 || i + 1 >= n || t[i] != '#' || b < 2 || b > 36) return false;
  for (size_t k = i + 1; k < n; k++)
    if (DigitValue(t[k]) >= b) return false;
  *base = b;
  *digits = i + 1;
  return true;
}

}  // namespace

PsNumber ReadPsNumber(const uint8_t* t, size_t n, double* value) {
  int base = 0;
  size_t digits = 0;
  const bool decimal = IsDecimal(t, n);
  // Checked before the length, so any long word that is not a number stays a name.
  if (!decimal && !IsRadix(t, n, &base, &digits)) return PsNumber::kName;
  if (n > kMaxPsNumberChars) return PsNumber::kTooLong;
  double v = 0;
  if (decimal) {
    char text[kMaxPsNumberChars + 1];
    std::memcpy(text, t, n);
    text[n] = 0;
    v = std::strtod(text, nullptr);  // the C locale: the world never sets another
  } else {
    // 8#17 gives 1 * 8 + 7 = 15.
    for (size_t k = digits; k < n; k++) v = v * base + DigitValue(t[k]);
  }
  // Overflows to infinity, such as 1e999 or a very long radix number, are refused.
  if (!std::isfinite(v)) return PsNumber::kOutOfRange;
  *value = v;
  return PsNumber::kNumber;
}

void PsProgram::Rewind() {
  pos_ = 0;
  depth_ = 0;
}

void PsProgram::SkipBlanks() {
  while (pos_ < size_) {
    uint8_t c = text_[pos_];
    if (IsBlank(c)) {
      pos_++;
    } else if (c == '%') {
      while (pos_ < size_ && text_[pos_] != '\n' && text_[pos_] != '\r') pos_++;
    } else {
      return;
    }
  }
}

bool PsProgram::AtEnd() {
  SkipBlanks();
  return pos_ >= size_;
}

// At the character after "(": up to the matching ")", escapes and nesting included.
bool PsProgram::SkipString() {
  int depth = 1;
  while (pos_ < size_) {
    uint8_t c = text_[pos_++];
    if (c == '\\') {
      // Skips the escaped character, so an escaped parenthesis neither opens nor closes the
      // string.
      pos_++;
    } else if (c == '(') {
      depth++;
    } else if (c == ')' && --depth == 0) {
      return true;
    }
  }
  return false;
}

bool PsProgram::SkipUntil(uint8_t close) {
  while (pos_ < size_)
    if (text_[pos_++] == close) return true;
  return false;
}

// At the character after "{": up to the matching "}", strings and comments inside.
bool PsProgram::SkipProcedure() {
  int depth = 1;
  while (pos_ < size_) {
    uint8_t c = text_[pos_++];
    if (c == '%') {
      // Steps back so SkipBlanks sees the % and skips the comment to the end of the line, which
      // keeps braces inside comments from counting.
      pos_--;
      SkipBlanks();
    } else if (c == '(') {
      if (!SkipString()) return false;
    } else if (c == '{') {
      depth++;
    } else if (c == '}' && --depth == 0) {
      return true;
    }
  }
  return false;
}

PsProgram::Tok PsProgram::Next(std::string* name, double* number, PsSink& sink) {
  for (;;) {
    SkipBlanks();
    if (pos_ >= size_) return Tok::kEnd;
    const size_t at = pos_;
    uint8_t c = text_[pos_++];
    bool ok = true;
    switch (c) {
      case '(':
        ok = SkipString();
        break;
      case '{':
        ok = SkipProcedure();
        break;
      case '<':
        if (pos_ < size_ && text_[pos_] == '<') {
          pos_++;
          *name = "<<";
          return Tok::kName;
        }
        if (pos_ < size_ && text_[pos_] == '~') {
          pos_++;  // ASCII base-85 data up to "~>"
          ok = false;
          // Base-85 data ends only at ~>; a ~ followed by anything else keeps the search going.
          while (!ok && SkipUntil('~'))
            if (pos_ < size_ && text_[pos_] == '>') ok = true, pos_++;
        } else {
          ok = SkipUntil('>');
        }
        break;
      case '>':
        if (pos_ < size_ && text_[pos_] == '>') {
          pos_++;
          *name = ">>";
          return Tok::kName;
        }
        ok = false;
        break;
      case '[':
      case ']':
        *name = std::string(1, char(c));
        return Tok::kName;
      case ')':
      case '}':
        // A closing parenthesis or brace without its opener is a syntax error.
        ok = false;
        break;
      case '/':
        // A second slash is taken as part of the same name, and the whole name becomes an opaque
        // operand.
        if (pos_ < size_ && text_[pos_] == '/') pos_++;
        while (pos_ < size_ && !IsBlank(text_[pos_]) && !IsDelimiter(text_[pos_])) pos_++;
        break;
      default: {
        while (pos_ < size_ && !IsBlank(text_[pos_]) && !IsDelimiter(text_[pos_])) pos_++;
        switch (ReadPsNumber(text_ + at, pos_ - at, number)) {
          case PsNumber::kNumber:
            return Tok::kNumber;
          case PsNumber::kName:
            name->assign(text_ + at, text_ + pos_);
            return Tok::kName;
          case PsNumber::kTooLong:
            return SyntaxError(at, ": number too long", sink);
          case PsNumber::kOutOfRange:
            return SyntaxError(at, ": number out of range", sink);
        }
      }
    }
    // An unbalanced string, procedure or bracket: nothing after it can be read reliably.
    if (!ok) return SyntaxError(at, "", sink);
    return Tok::kOperand;
  }
}

// Reports a token that cannot be read and ends the program there.
PsProgram::Tok PsProgram::SyntaxError(size_t at, const std::string& what, PsSink& sink) {
  sink.Feedback(2, "syntax error at byte " + std::to_string(at) + what);
  // Jumping to the end makes every later Next return kEnd.
  pos_ = size_;
  return Tok::kEnd;
}

bool PsProgram::Pop(size_t n, const char* op, double* out, PsSink& sink) {
  if (depth_ < n) {
    sink.Feedback(2, std::string("stackunderflow in ") + op);
    return false;
  }
  for (size_t i = 0; i < n; i++) {
    // The n topmost operands are read deepest first, so out[0] is the deepest; on an error the
    // stack is left unchanged.
    const Operand& o = stack_[depth_ - n + i];
    if (!o.isNumber) {
      sink.Feedback(2, std::string("typecheck in ") + op);
      return false;
    }
    out[i] = o.value;
  }
  depth_ -= n;
  return true;
}

void PsProgram::Report(const std::string& name, PsSink& sink) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  for (size_t i = 0; i < nReported_; i++)
    if (reported_[i] == h) return;
  // Once the table is full, new names are not remembered and are reported every time.
  if (nReported_ < kMaxReported) reported_[nReported_++] = h;
  sink.Feedback(1, "unsupported operator: " + name);
}

bool PsProgram::RunPage(PsSink& sink) {
  sink.SetColour(RGB{0, 0, 0});
  for (;;) {
    std::string name;
    double v = 0, a[4];
    const Tok tok = Next(&name, &v, sink);
    switch (tok) {
      case Tok::kEnd:
        return false;
      case Tok::kNumber:
      case Tok::kOperand:
        if (depth_ >= kMaxOperands) {
          sink.Feedback(2, "stackoverflow");
          // On overflow the whole stack is discarded and the new operand becomes its only entry.
          depth_ = 0;
        }
        stack_[depth_++] = {tok == Tok::kNumber, v};
        break;
      case Tok::kName:
        if (name == "setgray") {
          if (Pop(1, "setgray", a, sink)) sink.SetColour(RGB{float(Unit(a[0])), float(Unit(a[0])), float(Unit(a[0]))});
        } else if (name == "setrgbcolor") {
          if (Pop(3, "setrgbcolor", a, sink)) sink.SetColour(RGB{float(Unit(a[0])), float(Unit(a[1])), float(Unit(a[2]))});
        } else if (name == "rectfill") {
          if (Pop(4, "rectfill", a, sink)) sink.RectFill(a[0], a[1], a[2], a[3]);
        } else if (name == "showpage") {
          // Leaves the position just past showpage, so the next call continues with the next page.
          return true;
        } else {
          Report(name, sink);
        }
        break;
    }
  }
}

}  // namespace imager
