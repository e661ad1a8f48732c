// The Ombrafax master file of the imaging stand-in (docs/ombrafax-master.md): pages of
// toner layers, each a PackBits-packed box of 1-bit samples with the map from its samples
// to page points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imager/core/colour.h"
#include "platform/imager/core/geometry.h"
#include "platform/imager/core/raster.h"

namespace imager {

inline constexpr char kMasterMagic[8] = {'T', 'A', 'V', 'R', 'O', 'O', 'X', '\n'};
inline constexpr uint32_t kMasterVersion = 1;
inline constexpr size_t kMasterHeaderBytes = 16;
// Limits a reader holds a file to: the largest box side and the most layers on a page.
inline constexpr int64_t kMaxLayerSide = int64_t(1) << 20;
inline constexpr uint32_t kMaxLayers = 64;

enum : uint32_t { kTonerBlack = 0, kTonerHighlight = 1 };

// One layer as the writer sees it: the packed rows stay where they are.
struct LayerView {
  uint32_t toner = kTonerBlack;
  RGB colour;
  float map[6] = {1, 0, 0, 0, 1, 0};  // a b c d e f of Affine
  Box box;
  const uint8_t* packed = nullptr;
  size_t packedBytes = 0;
};

void AppendMasterHeader(std::vector<uint8_t>* out);
void AppendMasterPage(std::vector<uint8_t>* out, uint32_t number, const LayerView* layers,
                      size_t count);
void AppendMasterEnd(std::vector<uint8_t>* out, uint32_t pages);

// One layer as a reader sees it: its packed rows stay in the file's bytes.
struct MasterLayer : LayerView {
  Affine Map() const { return {map[0], map[1], map[2], map[3], map[4], map[5]}; }
  // The layer's samples as a 1-bit raster whose line 0 is the box's first line and whose
  // sample 0 is the box's first sample; false when the packed rows are malformed.
  bool Unpack(std::vector<uint8_t>* bits, int64_t* bytesPerLine) const;
};
struct MasterPage {
  uint32_t number = 0;
  std::vector<MasterLayer> layers;
};
struct Master {
  std::vector<MasterPage> pages;
};

// The set samples of a layer, in its box's own coordinates, counted a row at a time so that
// no more than a row is ever unpacked; false when the packed rows are malformed.
bool LayerBits(const MasterLayer& l, BitStats* out);

// Whether data starts like a master file.
bool LooksLikeMaster(const uint8_t* data, size_t n);
// Reads a master a page at a time, so that a reader need hold no more than a page besides
// the file's bytes; the layers point into those bytes, which must outlive them. Every size
// the file declares is checked against the bytes that are there, and every layer's packed
// rows against its box, before a page is given.
class MasterReader {
 public:
  MasterReader(const uint8_t* data, size_t n) : data_(data), n_(n) {}
  // The next whole page: true. False at the end record, with error "", or at the first
  // thing wrong, with error saying what and where; no page comes after either.
  bool Next(MasterPage* page, std::string* error);

 private:
  const uint8_t* data_;
  size_t n_;
  size_t at_ = 0;  // where the next page record starts; 0 before the header
  uint32_t pages_ = 0;
  bool done_ = false;
  std::string failure_;
};

// Reads a whole master with a MasterReader. On a malformed or cut-short file it keeps the
// whole pages read before the fault and answers false with the reason.
bool ReadMaster(const uint8_t* data, size_t n, Master* out, std::string* error);

}  // namespace imager
