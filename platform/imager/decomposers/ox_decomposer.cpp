// OXRegister: a package that registers the reader of the stand-in's own Ombrafax masters
// (docs/ombrafax-master.md) with DecomposerRegistry. Each master page is imaged by adding
// every layer's set samples, with its toner, through the layer's map: a master made by a
// highlight proof re-renders, with the same settings, to the same two separations.
#include <cstdint>
#include <cstring>

#include "platform/imager/core/cxx_failure.h"
#include "platform/imager/core/master_format.h"
#include "platform/imager/core/packbits.h"
#include "platform/imager/decomposers/decomposer_util.h"
#include "platform/imager/interfaces/DecomposerRegistry.h"
#include "platform/imager/interfaces/Imager.h"
#include "platform/imager/interfaces/ImagerPixel.h"
#include "platform/imager/interfaces/ImagerPixelArray.h"
#include "platform/imager/interfaces/ImagerSample.h"
#include "runtime/local_proc.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"OXDecomposerImpl"};
constexpr tavro::UnitTypeString kDecomposerType = kModule.Type(1),
                                kInstanceType = kModule.Type(2), kDataType = kModule.Type(3),
                                kTransformationType = kModule.Type(4);

struct Frame {
  InterfaceRecord *registry, *imager, *sample, *pixel, *pixelArray, *io, *ux;
  KR_TypeIndex decomposerType, instanceType, dataType, transformationType;
} F;

// An instance's own data, all in collected memory: the file's bytes and, per page, its
// layers, whose packed rows stay in the bytes.
struct Layer {
  Word toner;
  float map[6];
  imager::Box box;
  const uint8_t* packed;
  Word packedBytes;
};
struct PageRec {
  Word count;
  Layer* layers;
};
struct Data {
  const uint8_t* bytes;
  Word pages;
  PageRec* page;
};

[[noreturn]] void RaiseError(Imager::ErrorCode code, const std::string& why) {
  Imager::ErrorArgs args{code, decomposers::Text(F.ux, why)};
  KR_RaiseError(Imager::Error(F.imager), &args);
}

float Guess(Decomposer, DecomposerInput* input) {
  std::string head = decomposers::Peek(F.io, reinterpret_cast<IO::Stream>(input->stream), 8);
  return imager::LooksLikeMaster(reinterpret_cast<const uint8_t*>(head.data()), head.size())
             ? 1.0f
             : 0.0f;
}

void Start(DecomposerInstance) {}

// A pixel array over the layer's unpacked samples, its box the layer's. The reader has held
// the box to what the packed rows can fill, so the storage is at most 64 times their size.
Word PixelArrayOf(const Layer& l) {
  const int64_t rowBytes = imager::PackedRowBytes(l.box.Pixels());
  // Whole 32-bit words, so the storage can be named in words.
  const size_t bytes = (size_t(rowBytes * l.box.Lines()) + 3) & ~size_t(3);
  if (bytes / 4 > size_t(INT32_MAX))
    RaiseError(Imager::kBounds, "a layer too large for a sample map");
  auto storage = static_cast<uint8_t*>(KR_NewUntracedObject(bytes == 0 ? 4 : bytes, 0));
  if (!imager::UnpackRows(l.packed, l.packedBytes, l.box.Lines(), rowBytes, storage, rowBytes))
    RaiseError(Imager::kMalformedData, "a layer's packed rows are malformed");
  ImagerBox box{Word(l.box.s0), Word(l.box.f0), Word(l.box.s1), Word(l.box.f1)};
  ImagerBitAddress base{tavro::W(storage), 0};
  ImagerSampleMap m = ImagerSample::ObtainUnsafeDescriptor(
      F.sample, &box, 1, Word(rowBytes * 8), &base, tavro::W(storage), Word(bytes / 4), true);
  Word pm = ImagerPixel::MakePixelMap(F.pixel, m, nullptr, nullptr, nullptr, nullptr);
  return ImagerPixelArray::FromPixelMap(F.pixelArray, pm, &box, Imager::kScanSlowRightFastUp, true);
}

int32_t ImagePage(DecomposerInstance inst, int32_t page, int32_t copy) {
  (void)copy;
  const Data* d = reinterpret_cast<Data*>(inst->data);
  if (page < 1 || Word(page) > d->pages) return int32_t(kDecomposerLastPage);
  const PageRec& p = d->page[page - 1];
  for (Word k = 0; k < p.count; k++) {
    const Layer& l = p.layers[k];
    auto t = static_cast<ImagerTransformation>(
        KR_NewObject(sizeof(ImagerTransformationRep), F.transformationType));
    *t = {tavro::W(l.map[0]), tavro::W(l.map[1]), tavro::W(l.map[2]),
          tavro::W(l.map[3]), tavro::W(l.map[4]), tavro::W(l.map[5])};
    Word pa = PixelArrayOf(l);
    auto mask = [&](Word context) {
      Imager::ConcatT(F.imager, context, t);
      Imager::MaskPixelArray(F.imager, context, pa);
    };
    tavro::LocalProc<void(Word)> action(mask);
    Imager::SetToner(F.imager, inst->context, int32_t(l.toner));
    Imager::DoSave(F.imager, inst->context, action.value());
  }
  return int32_t(kDecomposerPageImaged | (Word(page) == d->pages ? kDecomposerLastPage : 0));
}

void Finish(DecomposerInstance) {}

const DecomposerInstanceProcs kInstanceProcs{&tavro::ProcOf<Start>, &tavro::ProcOf<ImagePage>,
                                             &tavro::ProcOf<Finish>};

// The instance's data: the master's pages, their layers' packed rows left in the file's
// bytes. Allocates only what the pages found in the file need.
Data* DataOf(decomposers::Bytes file, const imager::Master& master) {
  auto data = static_cast<Data*>(KR_NewObject(sizeof(Data), F.dataType));
  data->bytes = file.data;
  data->pages = master.pages.size();
  data->page = static_cast<PageRec*>(KR_NewObject(sizeof(PageRec) * master.pages.size(), 0));
  for (size_t i = 0; i < master.pages.size(); i++) {
    const auto& layers = master.pages[i].layers;
    PageRec& p = data->page[i];
    p.count = layers.size();
    p.layers = static_cast<Layer*>(KR_NewObject(sizeof(Layer) * (layers.empty() ? 1 : layers.size()), 0));
    for (size_t k = 0; k < layers.size(); k++) {
      const imager::MasterLayer& l = layers[k];
      Layer& out = p.layers[k];
      out.toner = l.toner;
      std::copy(l.map, l.map + 6, out.map);
      out.box = l.box;
      out.packed = l.packed;
      out.packedBytes = l.packedBytes;
    }
  }
  return data;
}

// A damaged master (cut short by a full disk, say) still gives the whole pages before the
// damage; what is wrong with it is reported first. One without a whole page does not open,
// and says why.
DecomposerInstance Open(Decomposer d, DecomposerInput* input) {
  decomposers::Bytes file = decomposers::ReadAll(F.io, reinterpret_cast<IO::Stream>(input->stream));
  DecomposerInstance inst = decomposers::NewInstance(d, input, F.instanceType, &kInstanceProcs, 0);
  if (file.tooLarge) {
    decomposers::Feedback(inst, 2, decomposers::Text(F.ux, "damaged master: the file is too large"));
    return nullptr;
  }
  imager::Master master;
  std::string why;
  bool whole = false;
  const std::string failed = imager::CatchCxx([&] {
    whole = imager::ReadMaster(file.data, file.size, &master, &why);
  });
  if (!failed.empty()) {
    why = failed;
    master.pages.clear();
  }
  if (!whole) decomposers::Feedback(inst, 2, decomposers::Text(F.ux, "damaged master: " + why));
  if (master.pages.empty() && !whole) return nullptr;
  inst->data = tavro::W(DataOf(file, master));
  return inst;
}

const DecomposerProcs kProcs{&tavro::ProcOf<Guess>, &tavro::ProcOf<Open>};

void MainBody() {
  auto d = static_cast<Decomposer>(KR_NewObject(sizeof(DecomposerRep), F.decomposerType));
  *d = {decomposers::Text(F.ux, "Ombrafax"), 0, &kProcs};
  DecomposerRegistry::Register(F.registry, d);
}

Word InstallOXDecomposerImpl(Word x) {
  F.decomposerType = KR_GetTypeIndexS(kDecomposerType.get());
  F.instanceType = KR_GetTypeIndexS(kInstanceType.get());
  F.dataType = KR_GetTypeIndexS(kDataType.get());
  F.transformationType = KR_GetTypeIndexS(kTransformationType.get());
  kModule.Declare<MainBody>(&F);
  F.registry = tavro::Import(DecomposerRegistry::kInterface);
  tavro::ImportProcs<DecomposerRegistry::Register>(F.registry);
  F.imager = tavro::Import(Imager::kInterface);
  tavro::ImportProcs<Imager::ConcatT, Imager::MaskPixelArray, Imager::SetToner, Imager::DoSave>(F.imager);
  F.sample = tavro::Import(ImagerSample::kInterface);
  tavro::ImportProcs<ImagerSample::ObtainUnsafeDescriptor>(F.sample);
  F.pixel = tavro::Import(ImagerPixel::kInterface);
  tavro::ImportProcs<ImagerPixel::MakePixelMap>(F.pixel);
  F.pixelArray = tavro::Import(ImagerPixelArray::kInterface);
  tavro::ImportProcs<ImagerPixelArray::FromPixelMap>(F.pixelArray);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::ReadBlock, IO::Position, IO::SetPosition>(F.io);
  F.ux = tavro::Import(UXStrings::kInterface);
  tavro::ImportProcs<UXStrings::ToRope>(F.ux);
  return x;
}

}  // namespace

TAVRO_PACKAGE(OXRegister) {
  return tavro::InstallPackage(
      "OXRegister",
      {"DecomposerRegistry", "Imager", "ImagerPixel", "ImagerPixelArray", "ImagerSample", "IO",
       "UXStrings"},
      {InstallOXDecomposerImpl}, {"OXDecomposerImpl"});
}
