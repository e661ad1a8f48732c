#include "platform/imager/core/postscript.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace imager {

namespace {

bool IsBlank(uint8_t c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsDelimiter(uint8_t c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

// Integers, reals with an optional exponent, and radix numbers (base 2 to 36).
bool ParseNumber(const std::string& t, double* out) {
  static const std::regex kDecimal(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
  static const std::regex kRadix(R"((\d+)#([0-9A-Za-z]+))");
  std::smatch m;
  if (std::regex_match(t, kDecimal)) {
    *out = std::strtod(t.c_str(), nullptr);
    return true;
  }
  if (std::regex_match(t, m, kRadix)) {
    int base = std::atoi(m[1].str().c_str());
    if (base < 2 || base > 36) return false;
    double v = 0;
    for (char c : m[2].str()) {
      int d = std::isdigit(uint8_t(c)) ? c - '0' : std::tolower(uint8_t(c)) - 'a' + 10;
      if (d >= base) return false;
      v = v * base + d;
    }
    *out = v;
    return true;
  }
  return false;
}

double Unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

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
        ok = false;
        break;
      case '/':
        if (pos_ < size_ && text_[pos_] == '/') pos_++;
        while (pos_ < size_ && !IsBlank(text_[pos_]) && !IsDelimiter(text_[pos_])) pos_++;
        break;
      default: {
        while (pos_ < size_ && !IsBlank(text_[pos_]) && !IsDelimiter(text_[pos_])) pos_++;
        std::string t(text_ + at, text_ + pos_);
        if (ParseNumber(t, number)) return Tok::kNumber;
        *name = std::move(t);
        return Tok::kName;
      }
    }
    if (!ok) {
      // An unbalanced string, procedure or bracket: nothing after it can be read reliably.
      sink.Feedback(2, "syntax error at byte " + std::to_string(at));
      pos_ = size_;
      return Tok::kEnd;
    }
    return Tok::kOperand;
  }
}

bool PsProgram::Pop(size_t n, const char* op, double* out, PsSink& sink) {
  if (depth_ < n) {
    sink.Feedback(2, std::string("stackunderflow in ") + op);
    return false;
  }
  for (size_t i = 0; i < n; i++) {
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
          return true;
        } else {
          Report(name, sink);
        }
        break;
    }
  }
}

}  // namespace imager
