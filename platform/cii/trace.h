// The test device's trace: one line per call, nested calls indented under the call that
// made them. A call without nested calls is one line, "Name(args) -> result"; a call with
// nested calls opens with "Name(args) {" and closes with "} -> result".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imagingtests/cii.h"

namespace ciidevice {

class Trace {
 public:
  Trace() = default;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // Starts writing to path; false when the file cannot be made (the trace is then lost).
  bool Open(const std::string& path);
  void Begin(std::string line);
  void End(const std::string& result);
  // A line of its own inside the current call (an error, a leak).
  void Note(const std::string& line);
  int Depth() const { return int(open_.size()); }

 private:
  struct Frame {
    std::string line;
    bool opened;
  };
  void OpenTop();
  void Write(size_t indent, const std::string& text);

  std::FILE* file_ = nullptr;
  std::vector<Frame> open_;
};

// Formatting of trace items.
std::string Num(float v);  // shortest text that reads back to the same float
std::string Num(long long v);
inline std::string Num(int v) { return Num(static_cast<long long>(v)); }
std::string Point(float x, float y);               // "(x, y)"
std::string Floats(const float* v, int n);         // "x, y, z" or "NIL"
std::string Matrix(const float* m);                // "[a, b, c, d, e, f]" or "NIL"
std::string Quoted(const char* s);                 // "\"text\"" with escapes, or "NIL"
std::string Hex32(uint32_t v);                     // "0x1234abcd"
std::string ResultName(CII_RES res);               // "ok", "nilFault", ...
uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0);

}  // namespace ciidevice
