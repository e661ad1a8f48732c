// ImagerImpl: the Ombrafax master writer. A page is drawn into a master-page context that
// records every pixel array masked into it as a layer (its toner, colour, box, packed rows
// and the map from its samples to page points); the page is written when its action
// returns. The file format is in docs/ombrafax-master.md.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/imager/core/master_format.h"
#include "platform/imager/core/packbits.h"
#include "platform/imager/imager_impl.h"
#include "platform/imager/interfaces/ImagerOmbrafax.h"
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
    imager::PackBox(v.raster, v.box, &rows);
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

// Writes all of data; 0 or the errno of the failure.
int WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, data, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += k, n -= size_t(k);
  }
  return 0;
}

Word Open(ROPE name, Word options) {
  if (options != 0) RaiseError(Imager::kUnimplemented, "master options must be 0");
  const char* path = UXStrings::Create(F.uxStrings, name);
  if (path == nullptr || std::strlen(path) != size_t(Rope::Length(F.rope, name)) || *path == 0)
    RaiseFileError(EINVAL, name);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseFileError(errno, name);
  auto w = New<WriterRep>(F.writerType);
  w->fd = Word(fd);
  w->name = name;
  w->state = kOpen;
  return tavro::W(w);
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
  if (!w->headerWritten) imager::AppendMasterHeader(&bytes);
  imager::AppendMasterPage(&bytes, uint32_t(w->pages + 1), views.data(), views.size());
  if (int error = WriteAll(int(w->fd), bytes.data(), bytes.size()); error != 0) {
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
    error = WriteAll(int(w->fd), bytes.data(), bytes.size());
  }
  if (::close(int(w->fd)) != 0 && error == 0 && !failed) error = errno;
  if (error != 0) RaiseFileError(error, w->name);
}

}  // namespace

void ExportOmbrafax() {
  tavro::ExportProc<ImagerOmbrafax::Open, Open>(F.ombrafax);
  tavro::ExportProc<ImagerOmbrafax::DoPage, DoPage>(F.ombrafax);
  tavro::ExportProc<ImagerOmbrafax::Close, Close>(F.ombrafax);
}

}  // namespace imagerimpl
