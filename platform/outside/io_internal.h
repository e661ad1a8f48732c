// IOImpl's shared parts: the stream record, the module frame and the character primitives
// that io_streams.cpp, io_format.cpp and io_read.cpp build on.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/outside/interfaces/IO.h"
#include "platform/outside/outside_util.h"

struct IO::StreamRep {
  Word kind;   // io::Kind
  Word flags;  // io::Flag bits
  // Input: the characters in[pos, len) are ready; in[0] is at stream position base. `in`
  // points into the rope read (a flat one) or into inBuf.
  const uint8_t* in;
  Word pos, len, base;
  uint8_t* inBuf;
  ROPE rope;  // rope input: the rope and its size
  Word ropeSize;
  Word fd;  // file input
  Word pushed;  // characters given back by Unread that are not in `in`, newest last
  uint8_t pushback[16];
  // Output
  FILE* file;  // file output (stdout for standard output)
  ROPE acc;    // rope output: what was written before outBuf
  uint8_t* outBuf;
  Word outLen, outCap;
  Word written;
  Word looks;  // bit k: the look 'a' + k is on
};

namespace io {

enum Kind : Word { kRopeIn = 1, kRopeOut = 2, kFileIn = 3, kFileOut = 4 };
enum Flag : Word {
  kClosedFlag = 1,
  kTerminalFlag = 2,  // reads from or writes to a terminal
  kStandardFlag = 4,  // a standard stream: closing only flushes
  kEndFlag = 8,       // file input met the end of the file
  kLooksFlag = 16,    // shows looks (a terminal that can)
};
constexpr Word kInBufSize = 4096;

using IO::Stream;

struct Frame {
  InterfaceRecord* io;
  InterfaceRecord* ioPrivate;
  InterfaceRecord* rope;
  InterfaceRecord* refText;
  InterfaceRecord* atom;
  InterfaceRecord* process;
  Word streamEnd, streamFailure, delTyped;  // identity words of the three signals
  Stream stdOut, stdIn;                     // IO.StandardOutput, IO.StandardInput
  const ProcDescriptor* tokenClassifier;    // IO.TokenClassifier
  Word streamType;
  outside::CoreTypes types;
};
extern Frame F;

// The stream s after checking that it is one; StreamFailure kNotAStream otherwise.
Stream Check(Stream s);
[[noreturn]] void Fail(Stream s, Word code, Word detail = 0);
// Raises StreamEnd; returns when a catch resumes it.
void RaiseEnd(Stream s);

// Makes input ready; false at the end. Input operations on an output stream fail.
bool Fill(Stream s);
inline bool Ready(Stream s) { return s->pushed != 0 || s->pos < s->len || Fill(s); }
// The next character or -1 at the end, not consumed.
inline int Peek(Stream s) {
  if (s->pushed != 0) return s->pushback[s->pushed - 1];
  if (s->pos < s->len || Fill(s)) return s->in[s->pos];
  return -1;
}
// Consumes the character Peek gave.
inline void Skip(Stream s) {
  if (s->pushed != 0)
    s->pushed--;
  else
    s->pos++;
}
inline int Next(Stream s) {
  int c = Peek(s);
  if (c >= 0) Skip(s);
  return c;
}
void Unread(Stream s, CHAR c);
// Stream position of the next character to read, or of the next to write.
int32_t PositionOf(Stream s);

// Writes characters; output operations on an input stream fail.
void Put(Stream s, std::string_view chars);
// Applies a ROPE of looks letters (a lower-case letter starts a look, upper case ends it).
void SetLooks(Stream s, std::string_view letters);

ROPE MakeRope(std::string_view chars);
inline std::string RopeString(ROPE r) { return outside::RopeString(F.rope, r); }

// Exports of the other two files, called from the install procedure.
void ExportFormat(InterfaceRecord* io);
void ExportReaders(InterfaceRecord* io);

}  // namespace io
