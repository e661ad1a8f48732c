// ImagerImpl: the Ombrafax master writer. A page is drawn into a master-page context that
// records every pixel array masked into it as a layer (its toner, colour, box, packed rows
// and the map from its samples to page points); the page is written when its action
// returns. A master goes to a new file beside the one it replaces, renamed into place when
// it closes whole, so a failed or abandoned master never harms the file named. The file
// format is in docs/ombrafax-master.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imager/core/cxx_failure.h"
#include "platform/imager/core/master_format.h"
#include "platform/imager/core/new_file.h"
#include "platform/imager/core/packbits.h"
#include "platform/imager/imager_impl.h"
#include "platform/imager/interfaces/ImagerOmbrafax.h"
#include "platform/outside/host_files.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace imagerimpl {

void RecordLayer(ContextRep* c, PixelArrayRep* pa) {
  PageRep* page = c->page;
  if (page->count >= imager::kMaxLayers)
    RaiseError(Imager::kBounds, "a master page holds at most 64 layers");
  const Affine& m = c->state.ctm;
  if (!m.Finite() || !m.Invertible())
    RaiseError(Imager::kInvalidTransformation, "the page map cannot be inverted");
  auto l = New<LayerRep>(F.layerType);
  const ColorRep* col = c->state.color;
  const bool black = col->toner == 0 ||
                     (col->toner == kOpaque && Real(col->r) == 0 && Real(col->g) == 0 && Real(col->b) == 0);
  l->toner = black ? imager::kTonerBlack : imager::kTonerHighlight;
  l->r = black ? RealWord(0) : col->r;
  l->g = black ? RealWord(0) : col->g;
  l->b = black ? RealWord(0) : col->b;
  const double map[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int k = 0; k < 6; k++) l->map[k] = RealWord(map[k]);
  l->box = pa->box;
  if (pa->kind == kPacked) {
    l->packed = pa->packed;
    l->packedBytes = pa->packedBytes;
  } else {
    std::vector<uint8_t> unused, rows;
    MaskView v = MaskOf(pa, &unused);
    if (std::string failed = imager::CatchCxx([&] { imager::PackBox(v.raster, v.box, &rows); });
        !failed.empty())
      RaiseError(Imager::kBounds, failed);
    uint8_t* data = NewBytes(rows.size());
    std::memcpy(data, rows.data(), rows.size());
    l->packed = data;
    l->packedBytes = rows.size();
  }
  if (page->last == nullptr) page->first = l;
  else page->last->next = l;
  page->last = l;
  page->count++;
}

namespace {

WriterRep* WriterOf(Word writer) { return Narrow<WriterRep>(writer, F.writerType, "master writer"); }

// The host name of a rope; a name that is no file name raises ImagerSys.FileError.
const char* PathOf(ROPE name) {
  const char* path = UXStrings::Create(F.uxStrings, name);
  if (path == nullptr || std::strlen(path) != size_t(Rope::Length(F.rope, name)) || *path == 0)
    RaiseFileError(EINVAL, name);
  return path;
}

// A copy of s in the collected heap, for a writer's record.
const char* Kept(const std::string& s) {
  auto p = reinterpret_cast<char*>(NewBytes(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

Word Open(ROPE name, Word options) {
  if (options != 0) RaiseError(Imager::kUnimplemented, "master options must be 0");
  const char* path = PathOf(name);
  struct stat st;
  const bool exists = ::stat(path, &st) == 0;
  if (!exists && errno != ENOENT) RaiseFileError(errno, name);
  if (exists && S_ISDIR(st.st_mode)) RaiseFileError(EISDIR, name);
  auto w = New<WriterRep>(F.writerType);
  w->name = name;
  w->state = kOpen;
  if (exists && !S_ISREG(st.st_mode)) {
    // Nothing can take the place of a device or a pipe: the master is written to it. A pipe
    // without a reader is waited for in steps that an abort ends.
    const int fd = outside::OpenInSteps(path, O_WRONLY | O_CLOEXEC, 0,
                                        [] { Process::CheckForAbort(F.process); });
    if (fd < 0) RaiseFileError(-fd, name);
    w->fd = Word(fd);
    return tavro::W(w);
  }
  // A file the user may not write is not replaced either.
  if (exists && ::access(path, W_OK) != 0) RaiseFileError(errno, name);
  // Through a symbolic link the master replaces the file it leads to, and the link stays.
  std::string target = path;
  if (exists) {
    if (char* real = ::realpath(path, nullptr); real != nullptr) {
      target = real;
      std::free(real);
    }
  }
  std::string made;
  const int fd = imager::CreateBeside(target, &made);
  if (fd < 0) RaiseFileError(errno, name);
  if (exists) {
    // The new file keeps the old one's permissions and, where we may give it, its owner;
    // neither failing stops the master.
    [[maybe_unused]] int ignored = ::fchown(fd, st.st_uid, st.st_gid);
    ignored = ::fchmod(fd, st.st_mode & 0777);
  }
  w->fd = Word(fd);
  w->target = Kept(target);
  w->newFile = Kept(made);
  return tavro::W(w);
}

bool Replaces(ROPE name, ROPE other) {
  const char* a = UXStrings::Create(F.uxStrings, name);
  const char* b = UXStrings::Create(F.uxStrings, other);
  if (a == nullptr || b == nullptr) return false;
  struct stat sa, sb;
  if (::stat(b, &sb) != 0) return std::strcmp(a, b) == 0;
  return ::stat(a, &sa) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void DoPage(Word writer, const ProcDescriptor* action, float scale) {
  WriterRep* w = WriterOf(writer);
  if (w->state == kClosed)
    RaiseFileErrorText(AtomOf("Closed"), Rope::Concat(F.rope, w->name, MakeRope(": the master is closed")));
  if (w->state == kFailed) RaiseFileErrorText(w->failureCode, w->failure);
  if (scale != 1.0f) RaiseError(Imager::kUnimplemented, "master pages at scale 1.0 only");
  ContextRep* c = NewContext(kMasterPage);
  c->page = New<PageRep>(F.pageType);
  tavro::CallAs<void(Word)>(action, tavro::W(c));
  std::vector<imager::LayerView> views;
  for (const LayerRep* l = c->page->first; l != nullptr; l = l->next) {
    imager::LayerView v;
    v.toner = uint32_t(l->toner);
    v.colour = {Real(l->r), Real(l->g), Real(l->b)};
    for (int k = 0; k < 6; k++) v.map[k] = Real(l->map[k]);
    v.box = {int32_t(uint32_t(l->box.sMin)), int32_t(uint32_t(l->box.fMin)),
             int32_t(uint32_t(l->box.sMax)), int32_t(uint32_t(l->box.fMax))};
    v.packed = l->packed;
    v.packedBytes = l->packedBytes;
    views.push_back(v);
  }
  std::vector<uint8_t> bytes;
  if (std::string failed = imager::CatchCxx([&] {
        if (!w->headerWritten) imager::AppendMasterHeader(&bytes);
        imager::AppendMasterPage(&bytes, uint32_t(w->pages + 1), views.data(), views.size());
      });
      !failed.empty())
    RaiseError(Imager::kBounds, failed);
  if (int error = imager::WriteAll(int(w->fd), bytes.data(), bytes.size()); error != 0) {
    // The writer keeps the failure and writes nothing more.
    FileErrorText e = FileErrorOf(error, w->name);
    w->state = kFailed;
    w->failureCode = e.code;
    w->failure = e.explanation;
    RaiseFileErrorText(e.code, e.explanation);
  }
  w->headerWritten = true;
  w->pages++;
}

void Close(Word writer) {
  WriterRep* w = WriterOf(writer);
  if (w->state == kClosed) return;
  const bool failed = w->state == kFailed;
  w->state = kClosed;  // whatever happens below, the file is not closed twice
  int error = 0;
  if (!failed) {
    std::vector<uint8_t> bytes;
    if (!w->headerWritten) imager::AppendMasterHeader(&bytes);
    imager::AppendMasterEnd(&bytes, uint32_t(w->pages));
    error = imager::WriteAll(int(w->fd), bytes.data(), bytes.size());
  }
  if (w->newFile != nullptr && error == 0 && !failed) {
    error = imager::PutInPlace(int(w->fd), w->newFile, w->target);
  } else {
    if (::close(int(w->fd)) != 0 && error == 0 && !failed) error = errno;
    if (w->newFile != nullptr) ::unlink(w->newFile);
  }
  if (error != 0) RaiseFileError(error, w->name);
}

void Discard(Word writer) {
  WriterRep* w = WriterOf(writer);
  if (w->state == kClosed) return;
  w->state = kClosed;
  ::close(int(w->fd));
  if (w->newFile != nullptr) ::unlink(w->newFile);
}

}  // namespace

void ExportOmbrafax() {
  tavro::ExportProc<ImagerOmbrafax::Open, Open>(F.ombrafax);
  tavro::ExportProc<ImagerOmbrafax::DoPage, DoPage>(F.ombrafax);
  tavro::ExportProc<ImagerOmbrafax::Close, Close>(F.ombrafax);
  tavro::ExportProc<ImagerOmbrafax::Replaces, Replaces>(F.ombrafax);
  tavro::ExportProc<ImagerOmbrafax::Discard, Discard>(F.ombrafax);
}

}  // namespace imagerimpl
