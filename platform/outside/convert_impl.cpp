// ConvertImpl: numbers to and from their text in radix 2 to 36, REALs from decimal text,
// and quoted literals. Text that does not convert raises Convert.ConversionFailed with the
// reason and the position where conversion stopped.
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/outside/interfaces/Convert.h"
#include "platform/outside/outside_util.h"
#include "runtime/unit.h"

using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ConvertImpl"};

struct Frame {
  InterfaceRecord* convert;
  InterfaceRecord* rope;
  Word conversionFailed;  // identity of Convert.ConversionFailed
  locale_t cLocale;       // REALs read with a decimal point, whatever the process locale
} F;

[[noreturn]] void Failed(Word reason, size_t index) {
  Convert::ConversionFailedArgs a{reason, Word(index)};
  KR_RaiseError(W(&F.conversionFailed), &a);
}

uint32_t RadixOf(uint32_t base) {
  if (base > 34) Failed(Convert::kBadBase, 0);
  return base + 2;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The text without blanks and tabs around it, with the index of its first character.
struct Trimmed {
  std::string text;
  size_t first;
};
Trimmed Trim(ROPE r) {
  std::string s = outside::RopeString(F.rope, r);
  size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) b++;
  while (e > b && Blank(s[e - 1])) e--;
  if (b == e) Failed(Convert::kEmpty, b);
  return {s.substr(b, e - b), b};
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The magnitude of the digits of t from index i, at most limit.
uint64_t Digits(const Trimmed& t, size_t i, uint32_t radix, uint64_t limit) {
  if (i == t.text.size()) Failed(Convert::kSyntax, t.first + i);
  uint64_t v = 0;
  for (; i < t.text.size(); i++) {
    int d = DigitValue(t.text[i]);
    if (d >= int(radix)) Failed(Convert::kSyntax, t.first + i);
    v = v * radix + uint64_t(d);
    if (v > limit) Failed(Convert::kOverflow, t.first + i);
  }
  return v;
}

uint32_t RopeToCard(ROPE r, uint32_t base) {
  uint32_t radix = RadixOf(base);
  return uint32_t(Digits(Trim(r), 0, radix, UINT32_MAX));
}

int32_t RopeToInt(ROPE r, uint32_t base) {
  uint32_t radix = RadixOf(base);
  Trimmed t = Trim(r);
  bool negative = t.text[0] == '-';
  size_t i = negative || t.text[0] == '+' ? 1 : 0;
  uint64_t m = Digits(t, i, radix, negative ? uint64_t(1) << 31 : INT32_MAX);
  return negative ? int32_t(-int64_t(m)) : int32_t(m);
}

// [sign] (digits [. digits] | . digits) [(e | E) [sign] digits]: the index where that form
// stops, which is the text's size when the whole text has it.
size_t DecimalEnd(const std::string& s) {
  size_t i = 0, n = s.size();
  auto digits = [&] {
    size_t k = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++;
    return i - k;
  };
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  size_t whole = digits(), fraction = 0;
  if (i < n && s[i] == '.') {
    i++;
    fraction = digits();
  }
  if (whole + fraction == 0) return 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t e = i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    if (digits() == 0) return e;
  }
  return i;
}

float RopeToReal(ROPE r) {
  Trimmed t = Trim(r);
  size_t end = DecimalEnd(t.text);
  if (end != t.text.size()) Failed(Convert::kSyntax, t.first + end);
  errno = 0;
  float f = strtof_l(t.text.c_str(), nullptr, F.cLocale);
  if (errno == ERANGE && std::isinf(f)) Failed(Convert::kOverflow, t.first);
  return f;  // a value too small for a REAL rounds to zero or a denormal
}

ROPE CardToRope(uint32_t c, uint32_t base, bool showRadix) {
  uint32_t radix = RadixOf(base);
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[c % radix]);
    c /= radix;
  } while (c != 0);
  if (showRadix && radix != 10)
    digits += radix == 8 ? "B" : radix == 16 ? "H" : "r" + std::to_string(radix);
  return outside::MakeRope(F.rope, digits);
}

[[noreturn]] void TooLong(void*) { KR_RaiseBoundsFault(); }

// The escapes may make the text four times longer: it is escaped and gathered a piece at a
// time, and a result longer than a ROPE holds is the bounds fault a longer rope is.
ROPE QuoteRope(ROPE r, bool quote) {
  outside::RopeBuilder out(F.rope, size_t(Rope::kMaxInt), &TooLong, nullptr);
  if (quote) out.Add('"');
  const int32_t n = outside::RopeSize(F.rope, r);
  std::string chunk, escaped;
  for (int32_t at = 0; at < n;) {
    const int32_t k = std::min<int32_t>(n - at, 65536);
    chunk.resize(size_t(k));
    Rope::ByteBlock b{chunk.data(), 0, k};
    Rope::UnsafeMoveChars(F.rope, &b, r, at);
    escaped.clear();
    outside::AppendEscaped(escaped, chunk);
    out.Add(escaped);
    at += k;
  }
  if (quote) out.Add('"');
  return out.Take();
}

void MainBody() { F.cLocale = newlocale(LC_ALL_MASK, "C", nullptr); }

}  // namespace

extern "C" Word KR_install_ConvertImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Size, Rope::UnsafeMoveChars, Rope::NewText, Rope::Concat>(F.rope);
  F.convert = tavro::Export(Convert::kInterface);
  tavro::ExportVar(F.convert, Convert::ConversionFailed, &F.conversionFailed);
  tavro::ExportProc<Convert::RopeToCard, RopeToCard>(F.convert);
  tavro::ExportProc<Convert::RopeToInt, RopeToInt>(F.convert);
  tavro::ExportProc<Convert::RopeToReal, RopeToReal>(F.convert);
  tavro::ExportProc<Convert::CardToRope, CardToRope>(F.convert);
  tavro::ExportProc<Convert::QuoteRope, QuoteRope>(F.convert);
  return x;
}
TAVRO_MODULE_RUN(ConvertImpl, F)
