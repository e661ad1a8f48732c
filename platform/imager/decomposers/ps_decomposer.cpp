// PSRegister: a package that registers the PostScript decomposer with DecomposerRegistry.
// It images the subset of core/postscript.h (setgray, setrgbcolor, rectfill, showpage) and
// reports every other operator it meets through the client's feedback procedure, once per
// file, as "unsupported operator: " and its name.
#include <algorithm>
#include <cmath>
#include <new>

#include "base/interfaces/Rope.h"
#include "platform/imager/core/cxx_failure.h"
#include "platform/imager/core/postscript.h"
#include "platform/imager/decomposers/decomposer_util.h"
#include "platform/imager/interfaces/DecomposerRegistry.h"
#include "platform/imager/interfaces/Imager.h"
#include "platform/imager/interfaces/ImagerColor.h"
#include "runtime/unit.h"

namespace {

// The type strings below are numbered within this module, and Declare in InstallPSDecomposerImpl
// hands it the frame F.
[[gnu::used]] constexpr tavro::Module kModule{"PSDecomposerImpl"};
// These are the decomposer, instance and Data record types. InstallPSDecomposerImpl resolves each
// to a KR_TypeIndex in F before MainBody or Open allocates an object of that type.
constexpr tavro::UnitTypeString kDecomposerType = kModule.Type(1),
                                kInstanceType = kModule.Type(2), kDataType = kModule.Type(3);

struct Frame {
  // These interface records are set only by InstallPSDecomposerImpl, and every procedure here
  // reads them, so none of those procedures may run before install.
  InterfaceRecord *registry, *imager, *color, *io, *rope, *ux;
  KR_TypeIndex decomposerType, instanceType, dataType;
} F;

// An instance's own data, all in collected memory: the file's bytes (kept alive here) and
// the program reading them.
struct Data {
  // Data keeps the bytes reachable because the program keeps only their address.
  const uint8_t* text;
  Word size;
  // Finish sets this to null, and after that ImagePage returns kDecomposerLastPage without
  // imaging.
  imager::PsProgram* program;
};

// The program's marks go to the context of the page being imaged.
struct Sink : imager::PsSink {
  // The instance is kept so each callback reaches the instance's current context at the moment the
  // mark is made.
  DecomposerInstance inst;
  explicit Sink(DecomposerInstance i) : inst(i) {}
  void SetColour(imager::RGB c) override {
    Imager::SetColor(F.imager, inst->context, ImagerColor::ColorFromRGB(F.color, c.r, c.g, c.b));
  }
  // Each coordinate is clamped before narrowing to float, so a width of 1e40 arrives as 1e30 and
  // not as a float overflow to infinity.
  void RectFill(double x, double y, double w, double h) override {
    // Sizes beyond any page are cut to what a REAL holds comfortably.
    auto real = [](double v) { return tavro::W(float(std::clamp(v, -1e30, 1e30))); };
    Imager::Rectangle r{real(x), real(y), real(w), real(h)};
    Imager::MaskRectangle(F.imager, inst->context, &r);
  }
  // The program's severity passes through unchanged, and its message becomes a rope through
  // UXStrings.
  void Feedback(int severity, const std::string& message) override {
    decomposers::Feedback(inst, Word(severity), decomposers::Text(F.ux, message));
  }
};

float Guess(Decomposer, DecomposerInput* input) {
  std::string head = decomposers::Peek(F.io, reinterpret_cast<IO::Stream>(input->stream), 2);
  if (imager::PsProgram::HasHeader(reinterpret_cast<const uint8_t*>(head.data()), head.size()))
    return 1.0f;
  return Rope::Match(F.rope, decomposers::Text(F.ux, "*.ps"), input->fileName, false) ? 0.5f : 0.0f;
}

// Nothing is needed per document, because Open has already built the program.
void Start(DecomposerInstance) {}

// Page 1 rewinds the program so a document can be imaged again. Any other page number continues
// from wherever the previous RunPage stopped, so the page number is not used to seek.
int32_t ImagePage(DecomposerInstance inst, int32_t page, int32_t copy) {
  (void)copy;
  imager::PsProgram* p = reinterpret_cast<Data*>(inst->data)->program;
  if (p == nullptr) return int32_t(kDecomposerLastPage);
  if (page == 1) p->Rewind();
  Sink sink(inst);
  // Both flags start as if nothing was imaged and the document had ended. The lambda overwrites
  // them only when RunPage returns normally.
  bool imaged = false, last = true;
  // A C++ exception escaping RunPage comes back as a non-empty message, which is raised as
  // Imager.Error with code bounds.
  const std::string failed = imager::CatchCxx([&] {
    imaged = p->RunPage(sink);
    last = !imaged || p->AtEnd();
  });
  if (!failed.empty()) {
    Imager::ErrorArgs args{Imager::kBounds, decomposers::Text(F.ux, failed)};
    KR_RaiseError(Imager::Error(F.imager), &args);
  }
  // For example, a page imaged with more text left yields kDecomposerPageImaged alone, and a run
  // that imaged nothing yields kDecomposerLastPage alone.
  return int32_t((imaged ? kDecomposerPageImaged : 0) | (last ? kDecomposerLastPage : 0));
}

// This only clears the program pointer. Later ImagePage calls on this instance then report the
// last page.
void Finish(DecomposerInstance inst) { reinterpret_cast<Data*>(inst->data)->program = nullptr; }

const DecomposerInstanceProcs kInstanceProcs{&tavro::ProcOf<Start>, &tavro::ProcOf<ImagePage>,
                                             &tavro::ProcOf<Finish>};

DecomposerInstance Open(Decomposer d, DecomposerInput* input) {
  // The whole stream is read up front, because the program works on one contiguous block of bytes.
  decomposers::Bytes text = decomposers::ReadAll(F.io, reinterpret_cast<IO::Stream>(input->stream));
  // The instance is made only to carry the severity-2 feedback, and Open then returns null.
  if (text.tooLarge) {
    DecomposerInstance inst = decomposers::NewInstance(d, input, F.instanceType, &kInstanceProcs, 0);
    decomposers::Feedback(inst, 2, decomposers::Text(F.ux, "the file is too large"));
    return nullptr;
  }
  auto data = static_cast<Data*>(KR_NewObject(sizeof(Data), F.dataType));
  data->text = text.data;
  data->size = text.size;
  // The program holds the text's address: traced memory keeps the text alive.
  void* storage = KR_NewObject(sizeof(imager::PsProgram), 0);
  // The program is constructed in place in collected storage, over the same bytes that data->text
  // keeps alive.
  data->program = new (storage) imager::PsProgram(text.data, text.size);
  return decomposers::NewInstance(d, input, F.instanceType, &kInstanceProcs, tavro::W(data));
}

const DecomposerProcs kProcs{&tavro::ProcOf<Guess>, &tavro::ProcOf<Open>};

// This is the module's main body, declared in InstallPSDecomposerImpl. It fills a decomposer
// record named "PostScript" with Guess and Open and registers it.
void MainBody() {
  auto d = static_cast<Decomposer>(KR_NewObject(sizeof(DecomposerRep), F.decomposerType));
  *d = {decomposers::Text(F.ux, "PostScript"), 0, &kProcs};
  DecomposerRegistry::Register(F.registry, d);
}

// Type indices are resolved before Declare, so MainBody can allocate with them. Each import names
// exactly the procedures that this file or decomposer_util calls through that record.
Word InstallPSDecomposerImpl(Word x) {
  F.decomposerType = KR_GetTypeIndexS(kDecomposerType.get());
  F.instanceType = KR_GetTypeIndexS(kInstanceType.get());
  F.dataType = KR_GetTypeIndexS(kDataType.get());
  kModule.Declare<MainBody>(&F);
  F.registry = tavro::Import(DecomposerRegistry::kInterface);
  tavro::ImportProcs<DecomposerRegistry::Register>(F.registry);
  F.imager = tavro::Import(Imager::kInterface);
  tavro::ImportProcs<Imager::SetColor, Imager::MaskRectangle>(F.imager);
  F.color = tavro::Import(ImagerColor::kInterface);
  tavro::ImportProcs<ImagerColor::ColorFromRGB>(F.color);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::ReadBlock, IO::Position, IO::SetPosition>(F.io);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Match>(F.rope);
  F.ux = tavro::Import(UXStrings::kInterface);
  tavro::ImportProcs<UXStrings::ToRope>(F.ux);
  return x;
}

}  // namespace

// The dependency list matches the six interfaces that InstallPSDecomposerImpl imports.
TAVRO_PACKAGE(PSRegister) {
  return tavro::InstallPackage(
      "PSRegister", {"DecomposerRegistry", "Imager", "ImagerColor", "IO", "Rope", "UXStrings"},
      {InstallPSDecomposerImpl}, {"PSDecomposerImpl"});
}
