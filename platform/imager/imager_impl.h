// ImagerImpl, the imaging stand-in's one module over several files: its frame, its own
// records and the helpers its files share. The module exports Imager, ImagerBackdoor,
// ImagerColor, ImagerError, ImagerHighlightContext and its backdoor, ImagerOmbrafax,
// ImagerPixel, ImagerPixelArray, ImagerSample and QuarnCompress (docs/imager-standin.md).
#pragma once

#include <string>
#include <vector>

#include "base/interfaces/Atom.h"
#include "base/interfaces/Rope.h"
#include "platform/imager/core/geometry.h"
#include "platform/imager/core/raster.h"
#include "platform/imager/interfaces/ImagerTypes.h"

namespace imagerimpl {

using imager::Affine;

// A colour: opaque RGB paint, or a toner added to what is there.
inline constexpr Word kOpaque = ~Word(0);
struct ColorRep {
  Word toner;    // kOpaque, or 0 (black) / 1 (highlight)
  Word r, g, b;  // REALs
};

struct PropCell {
  Word key, value;
  PropCell* next;
};

// What DoSave keeps and puts back.
struct State {
  Affine ctm;  // client to device
  ColorRep* color;
  imager::Box clip;  // device pixels marks may reach (highlight contexts)
};

enum ContextKind : Word { kHighlightContext = 1, kMasterPage = 2 };
struct LayerRep;
struct PageRep {
  LayerRep* first;
  LayerRep* last;
  Word count;
};
struct ContextRep {
  Word kind;
  State state;
  Affine view;  // the client map when the context was made
  PropCell* props;
  Word important;
  // Highlight contexts.
  int64_t sizeS, sizeF;
  Word scanMode;
  Word pixelUnits;
  ATOM fontCacheName;
  ColorRep* highlight;
  ImagerSampleMap map;
  const ImagerTableRecord* table;
  // Master pages.
  PageRep* page;
};

struct PixelMapRep {
  ImagerBox box;
  Word count;
  ImagerSampleMap maps[5];
};

// A plain pixel array reads its pixel map's storage; a packed one holds PackBits rows of
// its box (core/packbits.h).
enum PixelArrayKind : Word { kPlain = 1, kPacked = 2 };
struct PixelArrayRep {
  Word kind;
  ImagerBox box;
  Word scanMode;
  Word immutable;
  PixelMapRep* pixelMap;
  const uint8_t* packed;
  Word packedBytes;
};

struct LayerRep {
  Word toner;
  Word r, g, b;    // REALs
  Word map[6];     // REALs: samples to page points
  ImagerBox box;
  const uint8_t* packed;
  Word packedBytes;
  LayerRep* next;
};

enum WriterState : Word { kOpen = 0, kFailed = 1, kClosed = 2 };
struct WriterRep {
  Word fd;
  ROPE name;
  Word state;
  Word pages;
  Word headerWritten;
  ROPE failure;  // the explanation of the failed write
  ATOM failureCode;
  // A master that replaces a file is written to newFile, renamed to target when it closes
  // whole; both NIL for a device or a pipe, written directly.
  const char* target;
  const char* newFile;
};

struct Frame {
  // Exported.
  InterfaceRecord *imager, *backdoor, *color, *error, *highlight, *highlightBackdoor,
      *ombrafax, *pixel, *pixelArray, *sample, *quarn;
  // Imported.
  InterfaceRecord *atom, *rope, *uxStrings, *imagerSys, *process;
  Word errorId, warningId;  // Imager.Error, Imager.Warning
  KR_TypeIndex colorType, propType, contextType, pixelMapType, pixelArrayType, layerType,
      pageType, writerType, transformationType, sampleMapType;
};
extern Frame F;

// Allocation of the module's records, zeroed.
template <typename T>
T* New(KR_TypeIndex type) {
  return static_cast<T*>(KR_NewObject(sizeof(T), type));
}
// Storage without references (packed rows).
uint8_t* NewBytes(size_t n);

ROPE MakeRope(const std::string& s);
[[noreturn]] void RaiseError(Imager::ErrorCode code, const std::string& why);
ATOM AtomOf(const char* name);
// ImagerSys.FileError's arguments for errno `error` on the file `name`, and the raise.
struct FileErrorText {
  ATOM code;
  ROPE explanation;
};
FileErrorText FileErrorOf(int error, ROPE name);
[[noreturn]] void RaiseFileErrorText(ATOM code, ROPE explanation);
[[noreturn]] inline void RaiseFileError(int error, ROPE name) {
  FileErrorText e = FileErrorOf(error, name);
  RaiseFileErrorText(e.code, e.explanation);
}

// The record behind a REF of the expected type, else Imager.Error (wrongType).
template <typename T>
T* Narrow(Word ref, KR_TypeIndex type, const char* what) {
  if (ref == 0 || KR_GetReferentType(reinterpret_cast<void*>(ref)) != type)
    RaiseError(Imager::kWrongType, std::string("not a ") + what);
  return reinterpret_cast<T*>(ref);
}

inline float Real(Word w) { return tavro::As<float>(w); }
inline Word RealWord(double v) { return tavro::W(float(v)); }

ColorRep* NewColor(Word toner, float r, float g, float b);
// A sample map as a raster of its box: line 0 is the box's first line.
imager::Raster RasterOf(ImagerSampleMap m);
// A pixel array's samples as a 1-bit raster and the box in it, plus the map from raster
// coordinates to the array's own space. `bits` holds unpacked rows when the array is packed.
struct MaskView {
  imager::Raster raster;
  imager::Box box;
  Affine toArray;
};
MaskView MaskOf(PixelArrayRep* pa, std::vector<uint8_t>* bits);

ContextRep* NewContext(Word kind);

// Installation of the module's parts (imager_impl_*.cpp).
void ExportObjects();
void ExportContexts();
void ExportOmbrafax();

}  // namespace imagerimpl
