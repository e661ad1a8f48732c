// ImagerImpl: the module's frame and install procedure (its procedures are in
// imager_impl_objects.cpp, imager_impl_context.cpp and imager_impl_ombrafax.cpp).
#include "platform/imager/imager_impl.h"

#include "platform/imager/interfaces/Imager.h"
#include "platform/imager/interfaces/ImagerBackdoor.h"
#include "platform/imager/interfaces/ImagerColor.h"
#include "platform/imager/interfaces/ImagerError.h"
#include "platform/imager/interfaces/ImagerHighlightContext.h"
#include "platform/imager/interfaces/ImagerHighlightContextBackdoor.h"
#include "platform/imager/interfaces/ImagerOmbrafax.h"
#include "platform/imager/interfaces/ImagerPixel.h"
#include "platform/imager/interfaces/ImagerPixelArray.h"
#include "platform/imager/interfaces/ImagerSample.h"
#include "platform/imager/interfaces/ImagerSys.h"
#include "platform/imager/interfaces/QuarnCompress.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/unit.h"

namespace imagerimpl {

// This is the one frame shared by every ImagerImpl file through the extern in imager_impl.h.
// KR_install_ImagerImpl fills it, and each exported procedure reads it.
Frame F;

namespace {
// The ten record types below are numbered within this module's stamp.
[[gnu::used]] constexpr tavro::Module kModule{"ImagerImpl"};
// The module's own record types, each a type of its stamp.
constexpr tavro::UnitTypeString kColorType = kModule.Type(1), kPropType = kModule.Type(2),
                                kContextType = kModule.Type(3), kPixelMapType = kModule.Type(4),
                                kPixelArrayType = kModule.Type(5), kLayerType = kModule.Type(6),
                                kPageType = kModule.Type(7), kWriterType = kModule.Type(8),
                                kTransformationType = kModule.Type(9),
                                kSampleMapType = kModule.Type(10);
}  // namespace

}  // namespace imagerimpl

using namespace imagerimpl;

// Type indices are resolved first because every New<T> in the module's files allocates with them.
// Then come the imports, followed by the interface records being exported. ExportObjects,
// ExportContexts and ExportOmbrafax come last because they bind procedures into those records,
// such as F.imager and F.color, which must already exist.
extern "C" Word KR_install_ImagerImpl(Word x) {
  F.colorType = KR_GetTypeIndexS(kColorType.get());
  F.propType = KR_GetTypeIndexS(kPropType.get());
  F.contextType = KR_GetTypeIndexS(kContextType.get());
  F.pixelMapType = KR_GetTypeIndexS(kPixelMapType.get());
  F.pixelArrayType = KR_GetTypeIndexS(kPixelArrayType.get());
  F.layerType = KR_GetTypeIndexS(kLayerType.get());
  F.pageType = KR_GetTypeIndexS(kPageType.get());
  F.writerType = KR_GetTypeIndexS(kWriterType.get());
  F.transformationType = KR_GetTypeIndexS(kTransformationType.get());
  F.sampleMapType = KR_GetTypeIndexS(kSampleMapType.get());
  // Declare registers F as this module's frame.
  kModule.Declare(&F);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.rope = tavro::Import(Rope::kInterface);
  // Only the Rope procedures named here may be called through F.rope; FileErrorOf uses Concat.
  tavro::ImportProcs<Rope::Concat, Rope::Length>(F.rope);
  F.uxStrings = tavro::Import(UXStrings::kInterface);
  tavro::ImportProcs<UXStrings::Create, UXStrings::ToRope>(F.uxStrings);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::CheckForAbort>(F.process);
  // ImagerSys is imported with no procedures, because RaiseFileErrorText only needs its FileError
  // through the record.
  F.imagerSys = tavro::Import(ImagerSys::kInterface);

  F.imager = tavro::Export(Imager::kInterface);
  // Imager.Error is bound to F.errorId, which is why RaiseError raises with the address of that
  // field.
  tavro::ExportVar(F.imager, Imager::Error, &F.errorId);
  tavro::ExportVar(F.imager, Imager::Warning, &F.warningId);
  F.backdoor = tavro::Export(ImagerBackdoor::kInterface);
  F.color = tavro::Export(ImagerColor::kInterface);
  F.error = tavro::Export(ImagerError::kInterface);
  F.highlight = tavro::Export(ImagerHighlightContext::kInterface);
  F.highlightBackdoor = tavro::Export(ImagerHighlightContextBackdoor::kInterface);
  F.ombrafax = tavro::Export(ImagerOmbrafax::kInterface);
  F.pixel = tavro::Export(ImagerPixel::kInterface);
  F.pixelArray = tavro::Export(ImagerPixelArray::kInterface);
  F.sample = tavro::Export(ImagerSample::kInterface);
  F.quarn = tavro::Export(QuarnCompress::kInterface);
  // ExportObjects installs colours, errors, sample maps, pixel maps, pixel arrays and compression.
  ExportObjects();
  // ExportContexts installs the Imager, backdoor and highlight-context procedures.
  ExportContexts();
  ExportOmbrafax();
  return x;
}
// This binds the module's run to the frame F.
TAVRO_MODULE_RUN(ImagerImpl, F)
