// IOImpl, streams: the four kinds of stream (rope input, rope output, file input, file
// output), their buffers, character and block operations, stream control, the standard
// streams, the package-private file opening, and the module's install procedure.
//
// File input reads through its own buffer and waits for input with poll, a tenth of a
// second at a time, so a process waiting at a prompt notices an abort. Every refill of an
// input buffer, of a file or a rope, looks for an abort too, so a source that never ends
// (/dev/zero, a pipe that keeps coming) cannot hold a process either; and a named pipe is
// opened without the host's wait for its other end (host_files.h). File output goes through
// stdio, so the standard output keeps its order with everything else the world writes there
// and is flushed when the world ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/interfaces/Atom.h"
#include "base/interfaces/RefText.h"
#include "platform/outside/host_files.h"
#include "platform/outside/io_impl.h"
#include "platform/outside/io_private.h"
#include "runtime/interfaces/Process.h"
#include "runtime/unit.h"

namespace io {
// The module's shared frame: the imported interfaces, the stream type index, the exported signal
// and variable cells, and the standard streams. Every file of the module reads it.
Frame F;
}  // namespace io

using namespace io;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"IOImpl"};
constexpr tavro::UnitTypeString kStreamType = kModule.Type(1);
constexpr tavro::UnitTypeString kBufferType = kModule.Type(2);
// Set at install; NewBuffer tags input and output byte buffers with it.
Word bufferType;

// Set by NewFileInput for a regular file. FillFile then reads without polling, and SetPosition
// accepts the stream.
constexpr Word kRegularFlag = 32;  // file input from a regular file: reads never wait

// The record is zeroed so a new stream starts with NIL buffers, zero counts and no looks.
// FillRope, FillFile and PutRope rely on inBuf being NIL and outCap being zero to allocate on
// first use.
Stream NewStream(Word kind, Word flags) {
  auto* s = static_cast<Stream>(KR_NewObject(sizeof(IO::StreamRep), F.streamType));
  std::memset(s, 0, sizeof(IO::StreamRep));
  s->kind = kind;
  s->flags = flags;
  return s;
}

// Buffers hold only bytes, so they are untraced objects.
uint8_t* NewBuffer(Word n) { return static_cast<uint8_t*>(KR_NewUntracedObject(n, bufferType)); }

bool Input(Stream s) { return s->kind == kRopeIn || s->kind == kFileIn; }

// Looks are shown only on a terminal whose TERM is set, non-empty and not "dumb".
bool ShowsLooks(int fd) {
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != 0 && std::strcmp(term, "dumb") != 0;
}

Stream NewFileInput(int fd, Word flags) {
  struct stat st;
  // fstat failing leaves the flag off, so the stream is treated as one that may wait.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) flags |= kRegularFlag;
  if (isatty(fd)) flags |= kTerminalFlag;
  Stream s = NewStream(kFileIn, flags);
  s->fd = Word(fd);
  return s;
}

Stream NewFileOutput(FILE* f, Word flags) {
  int fd = fileno(f);
  // Only output streams get kLooksFlag; SetLooks checks it before sending escapes.
  if (isatty(fd)) flags |= kTerminalFlag;
  if (ShowsLooks(fd)) flags |= kLooksFlag;
  Stream s = NewStream(kFileOut, flags);
  s->file = f;
  return s;
}

// ---- filling the input ---------------------------------------------------------------------

void CheckForAbort() { Process::CheckForAbort(F.process); }

// next is the index just past the buffered piece. A flat rope's stream is set up by RopeInput with
// len equal to the whole size, so its first refill already returns false and it is read straight
// from its own characters.
bool FillRope(Stream s) {
  Word next = s->base + s->len;
  if (next >= s->ropeSize) return false;
  CheckForAbort();  // a long rope is read a buffer at a time too
  if (s->inBuf == nullptr) s->inBuf = NewBuffer(kInBufSize);
  Rope::ByteBlock b{s->inBuf, 0, intptr_t(kInBufSize)};
  // Copies up to kInBufSize characters starting at next. A negative count is treated as zero,
  // which reports the end.
  int32_t n = Rope::UnsafeMoveChars(F.rope, &b, s->rope, int32_t(next));
  s->in = s->inBuf;
  s->base = next;
  s->pos = 0;
  s->len = Word(std::max(n, 0));
  return s->len != 0;
}

bool FillFile(Stream s) {
  // Once end is seen on a non-terminal it sticks, and later reads do not touch the descriptor.
  if ((s->flags & kEndFlag) != 0) return false;
  std::fflush(stdout);  // a prompt written before a read is seen before the read waits
  if (s->inBuf == nullptr) s->inBuf = NewBuffer(kInBufSize);
  const bool waits = (s->flags & kRegularFlag) == 0;
  // A negative result is the host's errno negated. It is raised before base moves, so Position is
  // unchanged.
  ssize_t n = outside::ReadInSteps(int(s->fd), waits, s->inBuf, kInBufSize, CheckForAbort);
  if (n < 0) Fail(s, IO::kSystemError, Word(-n));
  // base moves past the buffer being replaced, so base + pos stays the count of characters read.
  s->base += s->len;
  s->in = s->inBuf;
  s->pos = 0;
  s->len = Word(n);
  // A zero read on a terminal is not made permanent, so a later read waits for new typing.
  if (n == 0 && (s->flags & kTerminalFlag) == 0) s->flags |= kEndFlag;
  return n != 0;
}

// ---- output ----------------------------------------------------------------------------------

// Moves what a rope output stream holds in its buffer into its rope.
void FlushPiece(Stream s) {
  if (s->outLen == 0) return;
  ROPE piece = MakeRope({reinterpret_cast<const char*>(s->outBuf), s->outLen});
  // The first piece becomes the rope itself; later pieces are concatenated after it.
  s->acc = s->acc == nullptr ? piece : Rope::Concat(F.rope, s->acc, piece);
  s->outLen = 0;
}

void PutRope(Stream s, std::string_view chars) {
  while (!chars.empty()) {
    // The buffer doubles from 64 up to Rope::kMaxText, keeping what it holds: 64, 128, 256 and so
    // on. At that size a full buffer is moved into the rope as a piece and refilled from empty.
    if (s->outLen == s->outCap) {
      if (s->outCap < Word(Rope::kMaxText)) {
        Word cap = std::min<Word>(std::max<Word>(64, 2 * s->outCap), Rope::kMaxText);
        uint8_t* b = NewBuffer(cap);
        if (s->outLen != 0) std::memcpy(b, s->outBuf, s->outLen);
        s->outBuf = b;
        s->outCap = cap;
      } else {
        FlushPiece(s);
      }
    }
    size_t k = std::min<size_t>(chars.size(), s->outCap - s->outLen);
    std::memcpy(s->outBuf + s->outLen, chars.data(), k);
    s->outLen += k;
    chars.remove_prefix(k);
  }
}

void PutFile(Stream s, std::string_view chars) {
  if (chars.empty()) return;
  // A short write raises kSystemError with errno as the detail.
  if (std::fwrite(chars.data(), 1, chars.size(), s->file) != chars.size())
    Fail(s, IO::kSystemError, Word(errno));
}

// Sets the terminal's rendition to the looks b and i of `looks`.
void ShowLooks(Stream s, Word looks) {
  // The rendition is reset first, then bold and italic added as set, so turning a look off needs
  // no sequence of its own. The escapes go through PutFile, not Put, so they are not counted in
  // written and Position ignores them.
  std::string seq = "\x1b[0m";
  if (looks & (1u << ('b' - 'a'))) seq += "\x1b[1m";
  if (looks & (1u << ('i' - 'a'))) seq += "\x1b[3m";
  PutFile(s, seq);
}

// ---- procedures of IO ------------------------------------------------------------------------

CHAR ReadChar(Stream s) {
  // Next gives a negative value at the end. StreamEnd is a signal, so if it is resumed the read
  // returns NUL.
  int c = Next(Check(s));
  if (c < 0) {
    RaiseEnd(s);
    return 0;
  }
  return CHAR(c);
}

CHAR LookAhead(Stream s) {
  int c = Peek(Check(s));
  if (c < 0) {
    RaiseEnd(s);
    return 0;
  }
  return CHAR(c);
}

bool AtEnd(Stream s) { return !Ready(Check(s)); }

void UnreadProc(Stream s, CHAR c) { Unread(Check(s), c); }

int32_t ReadBlock(Stream s, const Rope::ByteBlock* block) {
  Check(s);
  if (block->count <= 0) return 0;
  uint8_t* dst = static_cast<uint8_t*>(block->base) + block->startIndex;
  intptr_t want = block->count, got = 0;
  // Ready may refill the buffer on each pass. Characters pushed back come out first, the last
  // pushed first; then whole runs are copied from the buffer. The count falls short only at the
  // end.
  while (got < want && Ready(s)) {
    if (s->pushed != 0) {
      dst[got++] = s->pushback[--s->pushed];
      continue;
    }
    size_t k = std::min<size_t>(size_t(want - got), s->len - s->pos);
    std::memcpy(dst + got, s->in + s->pos, k);
    s->pos += k;
    got += intptr_t(k);
  }
  return int32_t(got);
}

void WriteChar(Stream s, CHAR c) {
  char ch = char(c);
  Put(Check(s), {&ch, 1});
}

// The part [start, start + len) of n characters, cut to n; negative numbers are refused.
std::pair<Word, Word> Cut(int32_t start, int32_t len, Word n) {
  if (start < 0 || len < 0) KR_RaiseBoundsFault();
  if (Word(start) >= n) return {0, 0};
  return {Word(start), std::min<Word>(Word(len), n - Word(start))};
}

void WriteText(Stream s, TEXT t, int32_t start, int32_t len) {
  Check(s);
  // A NIL TEXT writes nothing, but only after the stream is checked.
  if (t == nullptr) return;
  auto [from, n] = Cut(start, len, t->Length());
  Put(s, {reinterpret_cast<const char*>(t->Chars()) + from, n});
}

void WriteRefText(Stream s, TEXT t) {
  Check(s);
  if (t != nullptr) Put(s, {reinterpret_cast<const char*>(t->Chars()), t->Length()});
}

void WriteRope(Stream s, ROPE r, int32_t start, int32_t len) {
  Check(s);
  if (r == nullptr) return;
  // A flat rope is written straight from its characters.
  if (!r->IsNode()) {
    auto [from, n] = Cut(start, len, static_cast<const TextRec*>(r)->Length());
    Put(s, outside::FlatChars(r).substr(from, n));
    return;
  }
  // A rope of nodes is copied out 64 KiB at a time, so it is never made flat as a whole.
  auto [from, n] = Cut(start, len, Word(Rope::Size(F.rope, r)));
  std::string chunk;
  while (n != 0) {
    Word k = std::min<Word>(n, 65536);
    chunk.resize(k);
    Rope::ByteBlock b{chunk.data(), 0, intptr_t(k)};
    Rope::UnsafeMoveChars(F.rope, &b, r, int32_t(from));
    Put(s, chunk);
    from += k;
    n -= k;
  }
}

void FlushOutput(Stream s) {
  Check(s);
  // Only an open file output stream has anything to flush; other streams return quietly.
  if (s->kind == kFileOut && (s->flags & kClosedFlag) == 0 && std::fflush(s->file) != 0)
    Fail(s, IO::kSystemError, Word(errno));
}

void DiscardInput(Stream s) {
  Check(s);
  // Only terminal input is discarded: the pushback, the rest of the buffer, and the host's pending
  // input.
  if (!Input(s) || (s->flags & kTerminalFlag) == 0) return;
  s->pushed = 0;
  s->pos = s->len;
  tcflush(int(s->fd), TCIFLUSH);
}

void CloseStream(Stream s, bool abort) {
  Check(s);
  // Closing twice does nothing. The standard streams are only flushed and stay usable.
  if ((s->flags & kClosedFlag) != 0) return;
  if ((s->flags & kStandardFlag) != 0) {
    if (s->kind == kFileOut) std::fflush(s->file);
    return;
  }
  s->flags |= kClosedFlag;
  // Emptying the buffer sends the next read to Fill, which raises kClosed.
  s->pos = s->len;  // later reads meet the closed stream
  s->pushed = 0;
  switch (s->kind) {
    case kRopeOut:
      // The buffered output is moved into the rope, so OutputRope still returns everything
      // written.
      FlushPiece(s);
      break;
    case kFileIn:
      close(int(s->fd));
      break;
    case kFileOut:
      // With abort TRUE a failing fclose is ignored, so closing while unwinding raises nothing
      // new.
      if (std::fclose(s->file) != 0 && !abort) Fail(s, IO::kSystemError, Word(errno));
      break;
    default:
      break;
  }
}

int32_t Position(Stream s) { return PositionOf(Check(s)); }

void SetPosition(Stream s, int32_t i) {
  Check(s);
  if ((s->flags & kClosedFlag) != 0) Fail(s, IO::kClosed);
  bool seekable = s->kind == kRopeIn || (s->kind == kFileIn && (s->flags & kRegularFlag) != 0);
  if (!seekable) Fail(s, IO::kNotImplemented);
  // Only a rope stream is range-checked here; a rope position may equal its size, which means at
  // the end.
  if (i < 0 || (s->kind == kRopeIn && Word(i) > s->ropeSize)) Fail(s, IO::kBadIndex, Word(i));
  s->pushed = 0;
  // A position inside the current buffer, its end included, only moves pos. A flat rope always
  // lands here, since its buffer covers the whole rope.
  if (Word(i) >= s->base && Word(i) <= s->base + s->len) {
    s->pos = Word(i) - s->base;
    return;
  }
  if (s->kind == kFileIn) {
    if (lseek(int(s->fd), off_t(i), SEEK_SET) < 0) Fail(s, IO::kBadIndex, Word(i));
    // The seek clears a sticky end so reads resume from the new place.
    s->flags &= ~kEndFlag;
  }
  s->base = Word(i);
  // An empty buffer based at i makes the next Fill read from i: FillRope uses base + len, and
  // FillFile reads at the seeked offset.
  s->pos = s->len = 0;
}

Stream RopeInput(ROPE r, Stream old) {
  Stream s = old;
  // old is reused only when it is a rope input stream, and it keeps its refill buffer. Clearing
  // flags reopens a closed one.
  if (s == nullptr || KR_GetReferentType(s) != F.streamType || s->kind != kRopeIn)
    s = NewStream(kRopeIn, 0);
  s->flags = 0;
  s->rope = r;
  s->ropeSize = Word(outside::RopeSize(F.rope, r));
  s->base = s->pos = s->pushed = 0;
  if (r == nullptr || !r->IsNode()) {
    s->in = r == nullptr ? nullptr : static_cast<const TextRec*>(r)->Chars();
    s->len = s->ropeSize;
  } else {
    s->in = nullptr;
    s->len = 0;
  }
  return s;
}

Stream RopeOutput(Stream old) {
  Stream s = old;
  // A reused rope output stream keeps its buffer and capacity; what it held before is dropped.
  if (s == nullptr || KR_GetReferentType(s) != F.streamType || s->kind != kRopeOut)
    s = NewStream(kRopeOut, 0);
  s->flags = 0;
  s->acc = nullptr;
  s->outLen = s->written = s->looks = 0;
  return s;
}

ROPE OutputRope(Stream s, bool close) {
  Check(s);
  if (s->kind != kRopeOut) Fail(s, IO::kNotImplemented);
  FlushPiece(s);
  if (close) s->flags |= kClosedFlag;
  // NIL when nothing was written. With close TRUE a later write raises kClosed.
  return s->acc;
}

// ---- IOPrivate -------------------------------------------------------------------------------

Stream OpenFile(ROPE path, Word mode, int32_t* error) {
  // Failures are reported by setting *error to an errno value and returning NIL, not by raising.
  // An empty name gives ENOENT; a name containing NUL gives EINVAL, since a C path cannot hold
  // one.
  std::string name = RopeString(path);
  *error = 0;
  if (name.empty() || name.find('\0') != std::string::npos) {
    *error = name.empty() ? ENOENT : EINVAL;
    return nullptr;
  }
  // Any mode but read or append creates the file or empties it.
  int flags = O_CLOEXEC | (mode == IOPrivate::kRead     ? O_RDONLY
                           : mode == IOPrivate::kAppend ? O_WRONLY | O_CREAT | O_APPEND
                                                        : O_WRONLY | O_CREAT | O_TRUNC);
  // A negative result is the errno negated.
  int fd = outside::OpenInSteps(name.c_str(), flags, 0666, CheckForAbort);
  if (fd < 0) {
    *error = -fd;
    return nullptr;
  }
  struct stat st;
  // A directory opens for reading on the host, so it is refused here with EISDIR and its
  // descriptor closed.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = EISDIR;
    return nullptr;
  }
  if (mode == IOPrivate::kRead) return NewFileInput(fd, 0);
  FILE* f = fdopen(fd, mode == IOPrivate::kAppend ? "a" : "w");
  // When fdopen fails the descriptor is closed here, since no FILE owns it.
  if (f == nullptr) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  return NewFileOutput(f, 0);
}

bool IsTerminal(Stream s) {
  // NIL or a non-stream gives FALSE instead of raising, unlike Check.
  return s != nullptr && KR_GetReferentType(s) == F.streamType &&
         (s->flags & kTerminalFlag) != 0;
}

// ---- the default token classifier -----------------------------------------------------------

Word WhiteSpaceClassify(CHAR c) { return c <= ' ' || c == 127 ? IO::kSeparator : IO::kOther; }

void MainBody() {
  // Both standard streams carry kStandardFlag, so CloseStream flushes them but never closes
  // descriptor 0 or stdout.
  F.stdIn = NewFileInput(0, kStandardFlag);
  F.stdOut = NewFileOutput(stdout, kStandardFlag);
}

}  // namespace

// ---- primitives shared by the module's files -------------------------------------------------

namespace io {

// Raises the StreamFailure error with the four-word argument record; it never returns.
[[noreturn]] void Fail(Stream s, Word code, Word detail) {
  IO::StreamFailureArgs a{code, s, detail, 0};
  KR_RaiseError(W(&F.streamFailure), &a);
}

void RaiseEnd(Stream s) {
  IO::StreamEndArgs a{s};
  // StreamEnd is a signal and may be resumed, so callers go on to return what they have.
  KR_RaiseSignal(W(&F.streamEnd), nullptr, &a);
}

Stream Check(Stream s) {
  if (s == nullptr || KR_GetReferentType(s) != F.streamType) Fail(s, IO::kNotAStream);
  return s;
}

// A closed stream is checked before its kind, so reading it raises kClosed. An output stream
// raises kNotImplemented.
bool Fill(Stream s) {
  if ((s->flags & kClosedFlag) != 0) Fail(s, IO::kClosed);
  if (s->kind == kRopeIn) return FillRope(s);
  if (s->kind == kFileIn) return FillFile(s);
  Fail(s, IO::kNotImplemented);
}

void Unread(Stream s, CHAR c) {
  if (!Input(s)) Fail(s, IO::kNotImplemented);
  // When nothing is pushed back and c is the character just read from the buffer, pos simply steps
  // back. Example: after reading 'a', Unread('a') moves pos back one. Any other character goes on
  // the pushback stack, and a full stack raises kNotImplemented.
  if (s->pushed == 0 && s->pos > 0 && s->in[s->pos - 1] == c) {
    s->pos--;
    return;
  }
  if (s->pushed == sizeof s->pushback) Fail(s, IO::kNotImplemented);
  s->pushback[s->pushed++] = c;
}

int32_t PositionOf(Stream s) {
  if (!Input(s)) return int32_t(s->written);
  Word p = s->base + s->pos;
  // Pushed-back characters count as unread: base 4096, pos 10 and one pushed give 4105. The result
  // is clamped at 0.
  return int32_t(p >= s->pushed ? p - s->pushed : 0);
}

void Put(Stream s, std::string_view chars) {
  if ((s->flags & kClosedFlag) != 0) Fail(s, IO::kClosed);
  if (s->kind == kRopeOut)
    PutRope(s, chars);
  else if (s->kind == kFileOut)
    PutFile(s, chars);
  else
    Fail(s, IO::kNotImplemented);
  // written grows only after a write succeeds; Position reports it for output streams.
  s->written += chars.size();
}

void SetLooks(Stream s, std::string_view letters) {
  Word looks = s->looks;
  for (char c : letters) {
    // A lower-case letter sets its look bit and an upper-case one clears it, so "bI" turns bold on
    // and italic off.
    if (c >= 'a' && c <= 'z') looks |= Word(1) << (c - 'a');
    if (c >= 'A' && c <= 'Z') looks &= ~(Word(1) << (c - 'A'));
  }
  constexpr Word kShown = (1u << ('b' - 'a')) | (1u << ('i' - 'a'));
  // All letters are tracked, but an escape is sent only when b or i changes on an open stream that
  // shows looks.
  if ((s->flags & kLooksFlag) != 0 && (s->flags & kClosedFlag) == 0 &&
      ((looks ^ s->looks) & kShown) != 0)
    ShowLooks(s, looks);
  s->looks = looks;
}

ROPE MakeRope(std::string_view chars) { return outside::MakeRope(F.rope, chars); }

}  // namespace io

extern "C" Word KR_install_IOImpl(Word x) {
  // The type indexes are set first, because NewStream, NewBuffer and Check compare against them.
  F.streamType = KR_GetTypeIndexS(kStreamType.get());
  bufferType = KR_GetTypeIndexS(kBufferType.get());
  F.types.Register();
  kModule.Declare<MainBody>(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Size, Rope::UnsafeMoveChars, Rope::NewText, Rope::Concat,
                     Rope::Substr>(F.rope);
  F.refText = tavro::Import(RefText::kInterface);
  tavro::ImportProcs<RefText::New>(F.refText);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::CheckForAbort>(F.process);

  F.io = tavro::Export(IO::kInterface);
  tavro::ExportVar(F.io, IO::StreamEnd, &F.streamEnd);
  tavro::ExportVar(F.io, IO::StreamFailure, &F.streamFailure);
  tavro::ExportVar(F.io, IO::DelTyped, &F.delTyped);
  tavro::ExportVar(F.io, IO::StandardOutput, &F.stdOut);
  tavro::ExportVar(F.io, IO::StandardInput, &F.stdIn);
  // The default classifier makes codes up to 32 and 127 separators and every other character part
  // of a token.
  F.tokenClassifier = &tavro::ProcOf<WhiteSpaceClassify>;
  tavro::ExportVar(F.io, IO::TokenClassifier, &F.tokenClassifier);
  tavro::ExportProc<IO::ReadChar, ReadChar>(F.io);
  tavro::ExportProc<IO::ReadBlock, ReadBlock>(F.io);
  tavro::ExportProc<IO::AtEnd, AtEnd>(F.io);
  tavro::ExportProc<IO::Unread, UnreadProc>(F.io);
  tavro::ExportProc<IO::LookAhead, LookAhead>(F.io);
  tavro::ExportProc<IO::WriteChar, WriteChar>(F.io);
  tavro::ExportProc<IO::WriteText, WriteText>(F.io);
  tavro::ExportProc<IO::FlushOutput, FlushOutput>(F.io);
  tavro::ExportProc<IO::DiscardInput, DiscardInput>(F.io);
  tavro::ExportProc<IO::CloseStream, CloseStream>(F.io);
  tavro::ExportProc<IO::Position, Position>(F.io);
  tavro::ExportProc<IO::SetPosition, SetPosition>(F.io);
  tavro::ExportProc<IO::RopeInput, RopeInput>(F.io);
  tavro::ExportProc<IO::RopeOutput, RopeOutput>(F.io);
  tavro::ExportProc<IO::OutputRope, OutputRope>(F.io);
  tavro::ExportProc<IO::WriteRope, WriteRope>(F.io);
  tavro::ExportProc<IO::WriteRefText, WriteRefText>(F.io);
  // The formatting and reader procedures are added to the same IO interface record.
  ExportFormat(F.io);
  ExportReaders(F.io);

  F.ioPrivate = tavro::Export(IOPrivate::kInterface);
  tavro::ExportProc<IOPrivate::OpenFile, OpenFile>(F.ioPrivate);
  tavro::ExportProc<IOPrivate::IsTerminal, IsTerminal>(F.ioPrivate);
  return x;
}
TAVRO_MODULE_RUN(IOImpl, F)
