// IOImpl, formatted output: the default forms of tagged values and the directives of
// WriteFormat, WriteFormat1, FormatRope1 and WriteValue.
#include <charconv>
#include <cstring>
#include <ctime>

#include "base/interfaces/Atom.h"
#include "platform/outside/io_internal.h"
#include "runtime/unit.h"

using namespace io;
using tavro::As;

namespace {

// A list met at this nesting depth is written "(...)" instead of its elements: the top-level value
// is at depth 0, and each list or DottedPair passes depth + 1 to its parts, so eight lists nested
// inside one another are written in full and a ninth shows as "(...)".
constexpr int kListDepth = 8;       // lists nested deeper are written "(...)"
constexpr int kListElements = 100;  // a longer list ends with "..."
constexpr int kMaxWidth = 1000, kMaxPrecision = 100;

// std::to_chars writes lower-case digits; for upper case each letter is shifted down by 32, so 255
// gives "ff" or "FF".
void AppendHex(std::string& out, uint64_t v, bool upper) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  for (char* p = buf; p != r.ptr; ++p) out += upper && *p >= 'a' ? char(*p - 32) : *p;
}

// std::to_chars with no precision gives the shortest text that reads back to the same float.
void AppendReal(std::string& out, float f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string_view s(buf, size_t(r.ptr - buf));
  out += s;
  // A whole number still reads as a REAL: 3.0, not 3.
  if (s.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

// The format uses the host strftime's %-d, %-I and %P (no padding, lower-case am/pm).
void AppendTime(std::string& out, Word t) {
  time_t tt = time_t(t);
  struct tm tm;
  char buf[96];
  // When the time cannot be broken down, or its text does not fit the 96-byte buffer (strftime
  // gives 0), the raw word is written in decimal.
  if (localtime_r(&tt, &tm) == nullptr ||
      strftime(buf, sizeof buf, "%B %-d, %Y %-I:%M:%S %P %Z", &tm) == 0) {
    out += std::to_string(t);
    return;
  }
  out += buf;
}

void AppendRef(std::string& out, Word ref, int depth);

// Elements are separated by single blanks; after 100 of them " ..." closes the list, so a longer
// list reads "(e1 ... e100 ...)".
void AppendList(std::string& out, const ListCell* c, int depth) {
  if (depth >= kListDepth) {
    out += "(...)";
    return;
  }
  out += '(';
  for (int n = 0; c != nullptr; c = c->rest, n++) {
    if (n == kListElements) {
      out += " ...";
      break;
    }
    if (n != 0) out += ' ';
    AppendRef(out, c->first, depth + 1);
  }
  out += ')';
}

// The default form of any REF, chosen by its referent type.
void AppendRef(std::string& out, Word ref, int depth) {
  // The referent type decides the form. NIL is tested first, so a zero word never reaches the type
  // tests.
  const auto& t = F.types;
  if (ref == 0) {
    out += "NIL";
  } else if (t.IsRope(ref)) {
    outside::AppendRope(F.rope, As<ROPE>(ref), out);
  } else if (t.IsAtom(ref)) {
    out += outside::FlatChars(As<ATOM>(ref)->pName);
  } else if (t.IsList(ref)) {
    AppendList(out, As<const ListCell*>(ref), depth);
  } else if (outside::CoreTypes::Is(ref, t.dottedPair)) {
    auto p = As<const DottedPairRec*>(ref);
    out += '(';
    AppendRef(out, p->key, depth + 1);
    out += " . ";
    AppendRef(out, p->val, depth + 1);
    out += ')';
  } else if (outside::CoreTypes::Is(ref, t.refInt)) {
    // A REF INT is read as a 32-bit signed number.
    out += std::to_string(*As<const int32_t*>(ref));
  } else {
    out += '^';
    AppendHex(out, ref, true);
  }
}

// The default form of a tagged value (what "%g" and WriteValue write).
void AppendValue(std::string& out, const IO::Value& v) {
  // Tags not listed, like kRef, fall to AppendRef, so an unknown tag's word is written as a REF.
  switch (v.tag) {
    case IO::kNone:
      break;
    case IO::kAtom:
      // A zero ATOM word is written "NIL" instead of being dereferenced.
      if (v.value == 0)
        out += "NIL";
      else
        out += outside::FlatChars(As<ATOM>(v.value)->pName);
      break;
    case IO::kInt:
      // INT keeps its value in the low 32 bits of the word; the casts restore the sign, so a word
      // holding 0xFFFFFFFF gives "-1".
      out += std::to_string(int32_t(uint32_t(v.value)));
      break;
    case IO::kCard:
      out += std::to_string(uint32_t(v.value));
      break;
    case IO::kReal:
      AppendReal(out, As<float>(v.value));
      break;
    case IO::kRope:
      outside::AppendRope(F.rope, As<ROPE>(v.value), out);
      break;
    case IO::kTime:
      AppendTime(out, v.value);
      break;
    case IO::kRef:
    default:
      AppendRef(out, v.value, 0);
      break;
  }
}

bool Numeric(const IO::Value& v) {
  return v.tag == IO::kInt || v.tag == IO::kCard || v.tag == IO::kReal;
}

// The text of one directive's value, before padding.
void Convert(std::string& out, char letter, int precision, const IO::Value& v) {
  switch (letter) {
    case 'f': {
      if (!Numeric(v)) return AppendValue(out, v);
      // INT and CARD are widened to double, so "%.2f" of INT 3 gives "3.00".
      double d = v.tag == IO::kReal  ? double(As<float>(v.value))
                 : v.tag == IO::kInt ? double(int32_t(uint32_t(v.value)))
                                     : double(uint32_t(v.value));
      char buf[512];
      // No precision given (-1) means 6. Precision is capped at 100, so even a large float's
      // digits fit the 512-byte buffer.
      int n = std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, d);
      if (n > 0 && size_t(n) < sizeof buf)
        out.append(buf, size_t(n));
      else
        AppendReal(out, As<float>(v.value));
      return;
    }
    case 'x':
    case 'X': {
      // Numbers use only their 32 bits, so INT -1 gives "ffffffff"; a REF is written in all 64
      // bits.
      uint64_t bits = v.tag == IO::kInt || v.tag == IO::kCard || v.tag == IO::kReal
                          ? uint32_t(v.value)
                          : uint64_t(v.value);
      return AppendHex(out, bits, letter == 'X');
    }
    case 'q': {
      // The escapes apply to the value's default form, and no quotes are added.
      std::string text;
      AppendValue(text, v);
      return outside::AppendEscaped(out, text);
    }
    case 'r': {
      if (v.tag != IO::kInt && v.tag != IO::kCard) return AppendValue(out, v);
      // Widening to 64 bits lets the most negative INT be negated without overflow. Hours do not
      // wrap: 3725 gives "01:02:05", 90000 gives "25:00:00", -61 gives "-00:01:01".
      int64_t secs = v.tag == IO::kInt ? int64_t(int32_t(uint32_t(v.value)))
                                       : int64_t(uint32_t(v.value));
      if (secs < 0) {
        out += '-';
        secs = -secs;
      }
      char buf[40];
      int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld",
                            static_cast<long long>(secs / 3600),
                            static_cast<long long>(secs / 60 % 60),
                            static_cast<long long>(secs % 60));
      out.append(buf, size_t(n));
      return;
    }
    default:  // 'g'
      return AppendValue(out, v);
  }
}

// Where formatted output goes: a stream (which shows looks) or a text.
struct Sink {
  // A non-NIL stream takes precedence; text is used only when stream is NIL.
  Stream stream;
  std::string* text;
  void Put(std::string_view s) {
    if (stream != nullptr)
      io::Put(stream, s);
    else
      text->append(s);
  }
  // Looks reach only a stream; formatted text for a ROPE drops them.
  void Looks(std::string_view letters) {
    if (stream != nullptr) io::SetLooks(stream, letters);
  }
};

// Literal text and converted values gather in out, which goes to the sink in one Put at the end,
// or earlier when a looks directive must be shown at the right place. take() hands the values out
// in order; once they run out it gives NIL, and the directive writes nothing.
void Format(Sink& sink, ROPE format, const IO::Value* const* values, int count) {
  std::string fmt = RopeString(format);
  std::string out;
  int next = 0;
  auto take = [&]() -> const IO::Value* { return next < count ? values[next++] : nullptr; };
  size_t i = 0;
  while (i < fmt.size()) {
    size_t pct = fmt.find('%', i);
    if (pct == std::string::npos) pct = fmt.size();
    out.append(fmt, i, pct - i);
    if (pct == fmt.size()) break;
    // "%" [ "-" ] [ "0" ] [ width ] [ "." precision ] letter
    size_t j = pct + 1;
    bool left = false, zero = false;
    int width = 0, precision = -1;
    if (j < fmt.size() && fmt[j] == '-') left = true, j++;
    if (j < fmt.size() && fmt[j] == '0') zero = true, j++;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9')
      width = std::min(width * 10 + (fmt[j++] - '0'), kMaxWidth);
    if (j < fmt.size() && fmt[j] == '.') {
      precision = 0;
      for (j++; j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9'; j++)
        precision = std::min(precision * 10 + (fmt[j] - '0'), kMaxPrecision);
    }
    // A trailing "%" or "%5" is copied as it is: "50%" stays "50%".
    if (j == fmt.size()) {  // a format that ends inside a directive is written as it stands
      out.append(fmt, pct, j - pct);
      break;
    }
    char letter = fmt[j];
    i = j + 1;
    if (letter == '%') {
      out += '%';
      continue;
    }
    if (letter == 'l' || letter == 'L') {
      const IO::Value* v = take();
      // A looks directive uses up its value even when the value is not a non-NIL ROPE or ATOM. The
      // text so far is sent first, so it appears under the old looks.
      if (v != nullptr && (v->tag == IO::kRope || v->tag == IO::kAtom) && v->value != 0) {
        sink.Put(out);
        out.clear();
        std::string letters;
        AppendValue(letters, *v);
        sink.Looks(letters);
      }
      continue;
    }
    // An unknown letter uses up no value, so the next directive still gets it.
    if (std::strchr("gfxXqr", letter) == nullptr) {  // unknown: written as it stands
      out.append(fmt, pct, i - pct);
      continue;
    }
    const IO::Value* v = take();
    // A kNone value is used up and writes nothing, not even padding.
    if (v == nullptr || v->tag == IO::kNone) continue;
    std::string text;
    Convert(text, letter, precision, *v);
    size_t pad = size_t(width) > text.size() ? size_t(width) - text.size() : 0;
    // "-" outranks "0": "%-05g" pads with blanks on the right.
    if (left) {
      out += text;
      out.append(pad, ' ');
    } else if (zero && Numeric(*v) && letter != 'q') {
      size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
      out.append(text, 0, sign);
      out.append(pad, '0');
      out.append(text, sign);
    } else {
      out.append(pad, ' ');
      out += text;
    }
  }
  sink.Put(out);
}

// ---- procedures of IO --------------------------------------------------------------------------

void WriteValue(Stream s, const IO::Value* v) {
  // The stream is checked before the NIL value, so a bad stream still raises kNotAStream. Output
  // goes through io::Put, with no looks.
  Check(s);
  if (v == nullptr) return;
  std::string text;
  AppendValue(text, *v);
  io::Put(s, text);
}

void WriteFormat(Stream s, ROPE format, const IO::Value* v1, const IO::Value* v2,
                 const IO::Value* v3) {
  Sink sink{Check(s), nullptr};
  // A NIL address among the three uses up its place: "%g%g" with v1 NIL writes only v2.
  const IO::Value* values[3] = {v1, v2, v3};
  Format(sink, format, values, 3);
}

void WriteFormat1(Stream s, ROPE format, const IO::Value* v) {
  Sink sink{Check(s), nullptr};
  Format(sink, format, &v, 1);
}

ROPE FormatRope1(ROPE format, const IO::Value* v) {
  std::string text;
  // With no stream the sink collects into text, so an "%l" here uses up its value and has no
  // effect.
  Sink sink{nullptr, &text};
  Format(sink, format, &v, 1);
  return MakeRope(text);
}

}  // namespace

// Called from KR_install_IOImpl to add the four formatting procedures to the IO interface.
void io::ExportFormat(InterfaceRecord* r) {
  tavro::ExportProc<IO::WriteValue, WriteValue>(r);
  tavro::ExportProc<IO::WriteFormat, WriteFormat>(r);
  tavro::ExportProc<IO::WriteFormat1, WriteFormat1>(r);
  tavro::ExportProc<IO::FormatRope1, FormatRope1>(r);
}
