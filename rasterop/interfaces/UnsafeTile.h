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

inline constexpr tavro::Interface kInterface{"UnsafeTile", 5};

inline constexpr tavro::ProcSlot<void(const TileRequest* q)> Op{0};
inline constexpr tavro::ProcSlot<void(const TileRequest* q)> Fast1{1};
inline constexpr tavro::ProcSlot<void(const TileRequest* q)> Fast2{2};
inline constexpr tavro::ProcSlot<void(const TileRequest* q)> Fast3{3};
inline constexpr tavro::ProcSlot<void(const TileRequest* q)> DumbOp{4};

}  // namespace UnsafeTile
