// Interface UnsafeTile: filling a rectangle with a repeating tile of any size.
#pragma once

#include "runtime/iface.h"

namespace UnsafeTile {

// One tile request, read and never written. 32-bit fields travel in whole words;
// only their low 32 bits count.
struct TileRequest {
  Word dstWord;         // word that holds the first destination bit
  Word dstBit;          // 0..31
  Word dstBitsPerLine;  // destination pitch in bits
  Word width;           // bits per destination line
  Word height;          // destination lines
  Word tileWord;        // word that holds the first bit of tile line 0
  Word tileBit;         // 0..31
  Word tileBitsPerLine; // tile pitch in bits
  Word tileWidth;       // bits per tile line
  Word tileHeight;      // tile lines
  Word phase;           // tile bit on the first bit of the first line, < tileWidth
  Word startLine;       // tile line of the first destination line, < tileHeight
  Word shiftPerRepeat;  // phase decrease each time the tile restarts at line 0
  Word xorMask;         // XORed into every tile word before its bits are used
  Word function;        // 0 replace, 1 AND, 2 OR, 3 XOR
};

constexpr Word kSlots = 5;
constexpr Word kOp = 0;
constexpr Word kFast1 = 1;
constexpr Word kFast2 = 2;
constexpr Word kFast3 = 3;
constexpr Word kDumbOp = 4;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("UnsafeTile"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline void Op(const InterfaceRecord* r, const TileRequest* q) { tavro::CallSlot(r, kOp, q); }
inline void Fast1(const InterfaceRecord* r, const TileRequest* q) {
  tavro::CallSlot(r, kFast1, q);
}
inline void Fast2(const InterfaceRecord* r, const TileRequest* q) {
  tavro::CallSlot(r, kFast2, q);
}
inline void Fast3(const InterfaceRecord* r, const TileRequest* q) {
  tavro::CallSlot(r, kFast3, q);
}
inline void DumbOp(const InterfaceRecord* r, const TileRequest* q) {
  tavro::CallSlot(r, kDumbOp, q);
}

}  // namespace UnsafeTile
