// Rope: the system's immutable strings. The shared representation (ROPE, TEXT), the type
// strings of ropes and texts, and the 43 slots of the interface.
//
// Every rope record begins with a head word of two big-endian 16-bit halves, laid out like
// a type string or a TEXT: {length, maxLength} for a flat text; {0, node flag | depth << 2 |
// kind} for a node. So a TEXT, a string record in generated code and a flat rope are one
// format. NIL is the empty rope.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/iface.h"

using CHAR = uint8_t;

// The head every rope record begins with.
struct RopeRec {
  uint8_t head[4];

  uint16_t FirstHalf() const { return uint16_t(head[0] << 8 | head[1]); }
  uint16_t SecondHalf() const { return uint16_t(head[2] << 8 | head[3]); }
  // A node has the top bit of the second half set; a flat text never has.
  bool IsNode() const { return (head[2] & 0x80) != 0; }
};

// A flat text, a TEXT buffer and a string record: {length, maxLength, characters}.
struct TextRec : RopeRec {
  uint16_t Length() const { return FirstHalf(); }
  uint16_t MaxLength() const { return SecondHalf(); }
  void SetLength(uint32_t n) {
    head[0] = uint8_t(n >> 8);
    head[1] = uint8_t(n);
  }
  void SetMaxLength(uint32_t n) {
    head[2] = uint8_t(n >> 8);
    head[3] = uint8_t(n);
  }
  uint8_t* Chars() { return reinterpret_cast<uint8_t*>(this) + 4; }
  const uint8_t* Chars() const { return reinterpret_cast<const uint8_t*>(this) + 4; }
};

using ROPE = const RopeRec*;  // immutable once its constructor has returned
using TEXT = TextRec*;        // a mutable buffer; also a flat rope of its first length chars
using TextRope = TextRec*;    // a flat rope: length = maxLength, filled before it is handed out

namespace Rope {

inline constexpr tavro::Interface kInterface{"Rope", 43};

// Type strings. Every rope object carries kRopeRecType (the referent of ROPE); the REF
// types key the literal creators.
inline constexpr tavro::UnitTypeString kRopeRecType(tavro::StampOf("Rope"), 1256);
inline constexpr tavro::UnitTypeString kRopeType(tavro::StampOf("Rope"), 1256, true);
inline constexpr tavro::UnitTypeString kTextRopeType(tavro::StampOf("Rope"), 1292, true);

// Largest flat text and largest rope.
constexpr int32_t kMaxText = 32767;
constexpr int32_t kMaxInt = 2147483647;

enum Comparison : uint32_t { less = 0, equal = 1, greater = 2 };

// The raw destination of a character move.
struct ByteBlock {
  void* base;            // word-aligned storage
  intptr_t startIndex;   // byte offset from base of the first character to write
  intptr_t count;        // bytes available
};

// Rope.ContainingPiece's result: the flat text or object node holding the character, its
// position there, and how many characters from there on are consecutive in the rope.
struct Piece {
  ROPE piece;
  intptr_t index;
  intptr_t charsThere;
};

// Rope.VerifyStructure's result.
struct Structure {
  intptr_t leaves;
  intptr_t nodes;
  intptr_t maxDepth;
};

// Client procedures are procedure values (the descriptor comes last on every call), of
// these shapes:
using Proc = const ProcDescriptor*;
using ActionProc = bool(CHAR c);                   // Map's action: TRUE stops the walk
using TranslatorProc = CHAR(CHAR c);               // Translate's translator
using CharGeneratorProc = CHAR();                  // FromProc's generator
using PutCharProc = void(CHAR c);                  // the put handed to FromChars' generator
using PutRopeProc = void(ROPE r);                  // the put handed to FromRopes' generator
using GeneratorProc = void(Proc put);              // FromChars' and FromRopes' generators
using FetchProc = CHAR(void* data, int32_t index);  // an object rope's procedures
using MapProc = bool(void* data, int32_t start, int32_t len, Proc action);
using MoveProc = int32_t(const ByteBlock* block, void* data, int32_t start);  // chars moved

inline constexpr tavro::ErrorSlot Malformed{0};
inline constexpr tavro::ProcSlot<ROPE(ROPE r1, ROPE r2, ROPE r3, ROPE r4, ROPE r5)> Cat{1};
inline constexpr tavro::ProcSlot<ROPE(ROPE base, ROPE rest)> Concat{2};
inline constexpr tavro::ProcSlot<Comparison(ROPE s1, ROPE s2, bool caseMatters)> Compare{3};
inline constexpr tavro::ProcSlot<bool(ROPE s1, ROPE s2, bool caseMatters)> Equal{4};
inline constexpr tavro::ProcSlot<CHAR(ROPE base, int32_t index)> Fetch{5};
inline constexpr tavro::ProcSlot<int32_t(ROPE s1, int32_t pos1, ROPE s2, bool caseMatters)>
    Index{6};
inline constexpr tavro::ProcSlot<int32_t(ROPE s1, ROPE s2, int32_t pos1, bool caseMatters)>
    Find{7};
inline constexpr tavro::ProcSlot<int32_t(ROPE s1, ROPE s2, int32_t pos1, bool caseMatters)>
    FindBackward{8};
inline constexpr tavro::ProcSlot<bool(ROPE r)> IsEmpty{9};
inline constexpr tavro::ProcSlot<int32_t(ROPE r)> Length{10};
inline constexpr tavro::ProcSlot<int32_t(ROPE r)> Size{11};
inline constexpr tavro::ProcSlot<ROPE(ROPE base, int32_t start, int32_t len, ROPE with)>
    Replace{12};
inline constexpr tavro::ProcSlot<ROPE(ROPE base, int32_t start, int32_t len)> Substr{13};
inline constexpr tavro::ProcSlot<Comparison(ROPE s1, int32_t start1, int32_t len1, ROPE s2,
                                            int32_t start2, int32_t len2, bool caseMatters)>
    CompareSubstrs{14};
inline constexpr tavro::ProcSlot<bool(ROPE s1, int32_t start1, int32_t len1, ROPE s2,
                                      int32_t start2, int32_t len2, bool caseMatters)>
    EqualSubstrs{15};
inline constexpr tavro::ProcSlot<int32_t(ROPE s1, int32_t pos1, ROPE s2, int32_t pos2,
                                         bool caseMatters, int32_t len)>
    Run{17};
inline constexpr tavro::ProcSlot<bool(ROPE prefix, ROPE subject, bool caseMatters)> IsPrefix{18};
inline constexpr tavro::ProcSlot<bool(ROPE pattern, ROPE object, bool caseMatters)> Match{19};
inline constexpr tavro::ProcSlot<int32_t(ROPE s, int32_t pos, ROPE skip)> SkipTo{20};
inline constexpr tavro::ProcSlot<int32_t(ROPE s, int32_t pos, ROPE skip)> SkipOver{21};
inline constexpr tavro::ProcSlot<bool(ROPE base, int32_t start, int32_t len, Proc action)> Map{22};
inline constexpr tavro::ProcSlot<ROPE(ROPE base, int32_t start, int32_t len, Proc translator)>
    Translate{23};
inline constexpr tavro::ProcSlot<CHAR(CHAR c)> Lower{24};
inline constexpr tavro::ProcSlot<CHAR(CHAR c)> Upper{25};
inline constexpr tavro::ProcSlot<TextRope(ROPE base, int32_t start, int32_t len)> Flatten{26};
inline constexpr tavro::ProcSlot<ROPE(int32_t len, Proc p, int32_t maxPiece)> FromProc{27};
inline constexpr tavro::ProcSlot<ROPE(Proc p)> FromChars{28};
inline constexpr tavro::ProcSlot<ROPE(Proc p)> FromRopes{29};
inline constexpr tavro::ProcSlot<TextRope(int32_t size)> NewText{30};
inline constexpr tavro::ProcSlot<TextRope(TEXT s, int32_t start, int32_t len)> FromRefText{31};
inline constexpr tavro::ProcSlot<TEXT(ROPE base)> ToRefText{32};
inline constexpr tavro::ProcSlot<TextRope(CHAR c)> FromChar{33};
inline constexpr tavro::ProcSlot<ROPE(void* data, int32_t size, Proc fetch, Proc map, Proc move)>
    MakeRope{34};
inline constexpr tavro::ProcSlot<ROPE(CHAR c, int32_t size)> MakeConstantRope{35};
inline constexpr tavro::ProcSlot<int32_t(TEXT buffer, ROPE rope, int32_t start, int32_t len)>
    AppendChars{36};
// The ByteBlock (three words) is passed by address.
inline constexpr tavro::ProcSlot<int32_t(const ByteBlock* block, ROPE rope, int32_t start)>
    UnsafeMoveChars{.index = 37, .argumentBytes = 20, .parameterCount = 3};
// Three-word results come back through an address passed first.
inline constexpr tavro::ProcSlot<void(Piece* out, ROPE rope, int32_t index)> ContainingPiece{
    .index = 38, .resultBytes = 12, .argumentBytes = 8, .parameterCount = 2};
inline constexpr tavro::ProcSlot<ROPE(ROPE base, int32_t start, int32_t len, int32_t flat)>
    Balance{39};
inline constexpr tavro::ProcSlot<void(Structure* out, ROPE rope)> VerifyStructure{
    .index = 40, .resultBytes = 12, .argumentBytes = 4, .parameterCount = 1};
inline constexpr tavro::ErrorSlot InvariantBroken{41};

}  // namespace Rope
