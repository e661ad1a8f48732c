// ImagerSysImpl: files for the imager and its clients. An input file is read whole when it
// is opened, in steps an abort can end, and handed out as a rope input stream (IO.RopeInput)
// over a rope of its bytes, so every IO operation works on it; its full name and length are kept for the last
// streams opened (ImagerSys.FileInfoOf). Failures raise ImagerSys.FileError with the fixed
// texts of core/file_errors.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/interfaces/Atom.h"
#include "base/interfaces/Rope.h"
#include "platform/imager/core/file_errors.h"
#include "platform/imager/interfaces/ImagerSys.h"
#include "platform/outside/host_files.h"
#include "platform/outside/interfaces/IO.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ImagerSysImpl"};
constexpr tavro::UnitTypeString kFileDataType = kModule.Type(1), kFileInfoType = kModule.Type(2);

// How many opened streams FileInfoOf remembers.
constexpr size_t kRemembered = 64;

// A file's bytes, the data of its rope.
struct FileData {
  const uint8_t* bytes;
  Word size;
};

struct Frame {
  InterfaceRecord *imagerSys, *atom, *rope, *io, *uxStrings, *process;
  Word fileError;
  KR_TypeIndex fileDataType, fileInfoType;
  MonitorLock lock;
  Word streams[kRemembered];
  ImagerSys::FileInfo* infos[kRemembered];
  Word next;
} F;

ROPE Text(const char* s) { return UXStrings::ToRope(F.uxStrings, s, int32_t(std::strlen(s))); }

[[noreturn]] void Fail(int error, ROPE name) {
  imager::FileFailure f = imager::FileFailureOf(error);
  ImagerSys::FileErrorArgs args{
      Atom::MakeAtom(F.atom, Text(f.code), 0, int32_t(std::strlen(f.code))),
      Rope::Concat(F.rope, name, Rope::Concat(F.rope, Text(": "), Text(f.text)))};
  KR_RaiseError(tavro::W(&F.fileError), &args);
}

// The rope's procedures over the file's bytes.
CHAR Fetch(FileData* d, int32_t index) { return d->bytes[index]; }
bool Map(FileData* d, int32_t start, int32_t len, Rope::Proc action) {
  int32_t n = std::min<int32_t>(len, int32_t(d->size) - start);
  for (int32_t i = 0; i < n; i++)
    if (tavro::CallDesc(action, Word(d->bytes[start + i])) & 1) return true;
  return false;
}
int32_t Move(const Rope::ByteBlock* block, FileData* d, int32_t start) {
  int32_t n = int32_t(std::min<intptr_t>(block->count, intptr_t(d->size) - start));
  if (n <= 0) return 0;
  std::memcpy(static_cast<uint8_t*>(block->base) + block->startIndex, d->bytes + start, size_t(n));
  return n;
}

void CheckForAbort() { Process::CheckForAbort(F.process); }

// Bytes read (or copied) at most between two looks for an abort.
constexpr Word kReadStep = 65536;

Word OpenInputFile(ROPE name) {
  const char* path = UXStrings::Create(F.uxStrings, name);
  if (path == nullptr || *path == 0 || std::strlen(path) != size_t(Rope::Length(F.rope, name)))
    Fail(EINVAL, name);
  // A named pipe is opened without waiting for a writer; the reads below wait for one.
  int fd = outside::OpenInSteps(path, O_RDONLY | O_CLOEXEC, 0, CheckForAbort);
  if (fd < 0) Fail(-fd, name);
  struct Closer {  // also when an abort unwinds the read
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;
  else if (st.st_size > INT_MAX) error = EFBIG;
  uint8_t* bytes = nullptr;
  Word size = 0;
  if (error == 0) {
    // Read to the end (a pipe or device may hold more than its size says), a step at a time
    // so that an endless device or a silent pipe gives way to an abort.
    const bool waits = !S_ISREG(st.st_mode);
    Word cap = Word(std::max<off_t>(st.st_size, 0)) + 1;
    bytes = static_cast<uint8_t*>(KR_NewUntracedObject(cap, 0));
    for (;;) {
      if (size == cap) {
        if (cap > Word(INT_MAX) / 2) {
          error = EFBIG;
          break;
        }
        auto bigger = static_cast<uint8_t*>(KR_NewUntracedObject(cap * 2, 0));
        for (Word at = 0; at < size; at += kReadStep) {  // hundreds of MiB take a while
          CheckForAbort();
          std::memcpy(bigger + at, bytes + at, std::min(size - at, kReadStep));
        }
        bytes = bigger, cap *= 2;
      }
      ssize_t k = outside::ReadInSteps(fd, waits, bytes + size, std::min(cap - size, kReadStep),
                                       CheckForAbort);
      if (k < 0) error = int(-k);
      if (k <= 0) break;
      size += Word(k);
    }
  }
  if (error != 0) Fail(error, name);
  auto data = static_cast<FileData*>(KR_NewObject(sizeof(FileData), F.fileDataType));
  *data = {bytes, size};
  ROPE contents = Rope::MakeRope(F.rope, data, int32_t(size), &tavro::ProcOf<Fetch>,
                                 &tavro::ProcOf<Map>, &tavro::ProcOf<Move>);
  IO::Stream stream = IO::RopeInput(F.io, contents, nullptr);
  auto info = static_cast<ImagerSys::FileInfo*>(KR_NewObject(sizeof(ImagerSys::FileInfo), F.fileInfoType));
  char* full = realpath(path, nullptr);
  info->fullName = full != nullptr ? Text(full) : name;
  std::free(full);
  info->length = size;
  tavro::WithMonitor(&F.lock, [&] {
    F.streams[F.next] = tavro::W(stream);
    F.infos[F.next] = info;
    F.next = (F.next + 1) % kRemembered;
  });
  return tavro::W(stream);
}

Word FileInfoOf(Word stream) {
  return tavro::WithMonitor(&F.lock, [&]() -> Word {
    for (size_t i = 0; i < kRemembered; i++)
      if (stream != 0 && F.streams[i] == stream) return tavro::W(F.infos[i]);
    return 0;
  });
}

}  // namespace

extern "C" Word KR_install_ImagerSysImpl(Word x) {
  F.fileDataType = KR_GetTypeIndexS(kFileDataType.get());
  F.fileInfoType = KR_GetTypeIndexS(kFileInfoType.get());
  kModule.Declare(&F);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Concat, Rope::Length, Rope::MakeRope>(F.rope);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::RopeInput>(F.io);
  F.uxStrings = tavro::Import(UXStrings::kInterface);
  tavro::ImportProcs<UXStrings::Create, UXStrings::ToRope>(F.uxStrings);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::CheckForAbort>(F.process);
  F.imagerSys = tavro::Export(ImagerSys::kInterface);
  tavro::ExportVar(F.imagerSys, ImagerSys::FileError, &F.fileError);
  tavro::ExportProc<ImagerSys::OpenInputFile, OpenInputFile>(F.imagerSys);
  tavro::ExportProc<ImagerSys::FileInfoOf, FileInfoOf>(F.imagerSys);
  return x;
}
TAVRO_MODULE_RUN(ImagerSysImpl, F)
