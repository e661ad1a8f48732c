// The PostScript subset the stand-in decomposer images: numbers and the operators
// setgray, setrgbcolor, rectfill and showpage. Every other executed name is reported once
// per program as "unsupported operator: " and the name; strings, literal names, procedure
// bodies and the like are read and pushed as operands that no supported operator takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/imager/core/colour.h"

namespace imager {

// How a token reads as a number: decimal integers and reals with an optional exponent
// ([+-]? (d+ .? d* | . d+) ([eE] [+-]? d+)?) and radix numbers (d+ # alnum+, in a base from
// 2 to 36) are numbers; a number longer than kMaxPsNumberChars or beyond what a double
// holds is a syntax error; anything else is a name.
enum class PsNumber { kName, kNumber, kTooLong, kOutOfRange };
inline constexpr size_t kMaxPsNumberChars = 255;
PsNumber ReadPsNumber(const uint8_t* token, size_t n, double* value);

// Where a PostScript program's effects go.
class PsSink {
 public:
  virtual ~PsSink() = default;
  virtual void SetColour(RGB colour) = 0;
  // A rectangle in points from the page's lower-left corner (w and h may be negative).
  virtual void RectFill(double x, double y, double w, double h) = 0;
  // severity 1: a warning, 2: an error the program goes on after.
  virtual void Feedback(int severity, const std::string& message) = 0;
};

class PsProgram {
 public:
  // The text stays its owner's and must outlive the program.
  PsProgram(const uint8_t* text, size_t n) : text_(text), size_(n) {}

  // Whether the text starts like a PostScript file ("%!").
  static bool HasHeader(const uint8_t* data, size_t n) {
    return n >= 2 && data[0] == '%' && data[1] == '!';
  }

  // Starts the program over: position, operands and colour.
  void Rewind();
  // Runs to the next showpage (true) or to the end of the text (false). A page starts
  // with black as its colour.
  bool RunPage(PsSink& sink);
  // Whether only blanks and comments are left.
  bool AtEnd();

 private:
  enum class Tok { kEnd, kNumber, kName, kOperand };
  Tok Next(std::string* name, double* number, PsSink& sink);
  Tok SyntaxError(size_t at, const std::string& what, PsSink& sink);
  void SkipBlanks();
  bool SkipString();
  bool SkipUntil(uint8_t close);
  bool SkipProcedure();
  bool Pop(size_t n, const char* op, double* out, PsSink& sink);
  void Report(const std::string& name, PsSink& sink);

  // A program owns no storage of its own, so a client may keep one in collected memory.
  static constexpr size_t kMaxOperands = 500;
  static constexpr size_t kMaxReported = 256;
  struct Operand {
    bool isNumber;
    double value;
  };
  const uint8_t* text_;
  size_t size_;
  size_t pos_ = 0;
  Operand stack_[kMaxOperands];
  size_t depth_ = 0;
  // Names already reported, by 64-bit hash; past kMaxReported names every one is reported.
  uint64_t reported_[kMaxReported];
  size_t nReported_ = 0;
};
static_assert(std::is_trivially_destructible_v<PsProgram>);

}  // namespace imager
