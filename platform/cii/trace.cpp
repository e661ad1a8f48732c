/*
 * Writes the device's trace file and formats the values that go into its lines. Begin pushes a
 * frame for each call. A frame's header line is written only when a nested Begin or a Note first
 * needs it, and End then writes either "}" or the whole call line with its result. Every line is
 * flushed at once. The formatters render floats, points, matrices, strings, result codes and
 * CRC-32 values.
 */
#include "platform/cii/trace.h"

#include <charconv>
#include <cmath>

namespace ciidevice {

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

// Mode "w" empties any file already at path.
bool Trace::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

// Indents two spaces per open call; with no file, nothing is written.
void Trace::Write(size_t indent, const std::string& text) {
  if (file_ == nullptr) return;
  std::string line(indent * 2, ' ');
  line += text;
  line += '\n';
  std::fputs(line.c_str(), file_);
  std::fflush(file_);  // a crashing client still leaves the trace up to its last call
}

// Writes the innermost call's header with " {" the first time something nests under it. Its indent
// is its own depth, one less than the frame count.
void Trace::OpenTop() {
  if (!open_.empty() && !open_.back().opened) {
    Write(open_.size() - 1, open_.back().line + " {");
    open_.back().opened = true;
  }
}

void Trace::Begin(std::string line) {
  OpenTop();
  open_.push_back(Frame{std::move(line), false});
}

// A call with nothing nested prints as "Show(...) -> ok". One that printed its header closes with
// "} -> ok" at the header's indent. An End with no open call is ignored.
void Trace::End(const std::string& result) {
  if (open_.empty()) return;
  Frame f = std::move(open_.back());
  open_.pop_back();
  Write(open_.size(), (f.opened ? std::string("}") : f.line) + " -> " + result);
}

void Trace::Note(const std::string& line) {
  OpenTop();
  Write(open_.size(), line);
}

// to_chars with no format gives the shortest text that reads back to the same float. 0.6f prints
// as 0.6, and 64 bytes hold any float.
std::string Num(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Num(long long v) { return std::to_string(v); }

std::string Point(float x, float y) { return "(" + Num(x) + ", " + Num(y) + ")"; }

std::string Floats(const float* v, int n) {
  if (v == nullptr) return "NIL";
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? ", " : "") + Num(v[i]);
  return s;
}

std::string Matrix(const float* m) { return m == nullptr ? "NIL" : "[" + Floats(m, 6) + "]"; }

// Stops after 256 bytes with no marker. The quote and backslash are escaped, and bytes outside
// 0x20..0x7E become \xNN.
std::string Quoted(const char* s) {
  if (s == nullptr) return "NIL";
  std::string out = "\"";
  for (size_t i = 0; s[i] != 0 && i < 256; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string ResultName(CII_RES res) {
  switch (res) {
#define CII_NAME(n) \
  case CII_RES_##n: \
    return #n;
    CII_NAME(ok) CII_NAME(bounds) CII_NAME(overflow) CII_NAME(zeroDivide) CII_NAME(nilFault)
    CII_NAME(insufficientMemory) CII_NAME(ioError) CII_NAME(timeout) CII_NAME(eof)
    CII_NAME(numericalInstability) CII_NAME(bug) CII_NAME(fileNotFound)
    CII_NAME(colorModelOperatorNotFound) CII_NAME(colorOperatorNotFound)
    CII_NAME(colorNotFound) CII_NAME(decompressorNotFound) CII_NAME(fontNotFound)
    CII_NAME(operatorNotFound) CII_NAME(resourceNotFound) CII_NAME(accessError)
    CII_NAME(syntax) CII_NAME(undefinedOperation) CII_NAME(invalidCompressedSequence)
    CII_NAME(malformedFont) CII_NAME(invalidEncoding) CII_NAME(invalidHeader)
    CII_NAME(invalidIdentifier) CII_NAME(invalidInstructionProperty) CII_NAME(invalidName)
    CII_NAME(invalidString) CII_NAME(invalidToner) CII_NAME(invalidVersion)
    CII_NAME(nullValue) CII_NAME(illegalAlternateMetrics) CII_NAME(illegalColor)
    CII_NAME(unknownSpecialColor) CII_NAME(unknownSignalType) CII_NAME(wrongShape)
    CII_NAME(wrongSize) CII_NAME(notCardinal) CII_NAME(notInteger) CII_NAME(notNumber)
    CII_NAME(wrongType) CII_NAME(noFont) CII_NAME(illegalArguments)
    CII_NAME(illegalTransformation) CII_NAME(illegalPixelMask)
    CII_NAME(illegalPropertyVector) CII_NAME(illegalRunVector) CII_NAME(undefinedProperty)
    CII_NAME(stackOverflow) CII_NAME(stackUnderflow) CII_NAME(saveRestoreMismatch)
    CII_NAME(markMismatch) CII_NAME(unmarkFailed) CII_NAME(invalidOperationSequence)
    CII_NAME(obsoleteConstruct) CII_NAME(unsupportedColorOperator) CII_NAME(notImplemented)
    CII_NAME(unimplemented) CII_NAME(squareEndOnStrokeOfZeroLength)
    CII_NAME(unableToProperlyAdjustMaskPositions) CII_NAME(noSubstituteColor)
    CII_NAME(fontSubstitution) CII_NAME(appearance) CII_NAME(error) CII_NAME(copySensitive)
#undef CII_NAME
  }
  return "result " + std::to_string(int(res));  // a client may return any number
}

// CRC-32 as in zip and PNG (reflected, polynomial 0xEDB88320), bit by bit: the traces
// checksum a few hundred kilobytes at most.
uint32_t Crc32(const void* data, size_t n, uint32_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // xored in only after a 1 bit shifts out.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace ciidevice
