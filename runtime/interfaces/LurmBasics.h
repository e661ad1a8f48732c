// LurmBasics: the block moves and field operations compiled code calls, as an interface.
#pragma once

#include "runtime/iface.h"

namespace LurmBasics {
constexpr Word kSlots = 13;
constexpr Word kMoveWords = 0;
constexpr Word kMoveWordsDisjoint = 1;
constexpr Word kEqualWords = 2;
constexpr Word kMoveBytes = 3;
constexpr Word kMoveBytesDisjoint = 4;
constexpr Word kExtractField = 5;
constexpr Word kDepositField = 6;
constexpr Word kMoveField = 7;
constexpr Word kEqualFields = 8;
constexpr Word kFillFields = 9;
constexpr Word kFillLongFields = 10;
constexpr Word kFillWords = 11;
constexpr Word kFillLongWords = 12;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("LurmBasics"), 0);
  return KR_GetTypeIndexS(t.get());
}

inline void MoveWords(const InterfaceRecord* r, void* dst, const void* src, Word count) {
  tavro::CallSlot(r, kMoveWords, dst, src, count);
}
inline void MoveWordsDisjoint(const InterfaceRecord* r, void* dst, const void* src,
                              Word count) {
  tavro::CallSlot(r, kMoveWordsDisjoint, dst, src, count);
}
inline bool EqualWords(const InterfaceRecord* r, const void* a, const void* b, Word count) {
  return tavro::CallSlot(r, kEqualWords, a, b, count) != 0;
}
inline void MoveBytes(const InterfaceRecord* r, void* dst, const void* src, Word count) {
  tavro::CallSlot(r, kMoveBytes, dst, src, count);
}
inline void MoveBytesDisjoint(const InterfaceRecord* r, void* dst, const void* src,
                              Word count) {
  tavro::CallSlot(r, kMoveBytesDisjoint, dst, src, count);
}
inline Word ExtractField(const InterfaceRecord* r, const void* base, Word bit, Word count) {
  return tavro::CallSlot(r, kExtractField, base, bit, count);
}
inline void DepositField(const InterfaceRecord* r, void* base, Word bit, Word count,
                         Word value) {
  tavro::CallSlot(r, kDepositField, base, bit, count, value);
}
inline void MoveField(const InterfaceRecord* r, void* dst, Word dstBit, const void* src,
                      Word srcBit, Word count) {
  tavro::CallSlot(r, kMoveField, dst, dstBit, src, srcBit, count);
}
inline bool EqualFields(const InterfaceRecord* r, const void* a, Word aBit, const void* b,
                        Word bBit, Word count) {
  return tavro::CallSlot(r, kEqualFields, a, aBit, b, bBit, count) != 0;
}
inline void FillFields(const InterfaceRecord* r, void* dst, Word dstBit, Word bitCount,
                       Word times, Word value) {
  tavro::CallSlot(r, kFillFields, dst, dstBit, bitCount, times, value);
}
inline void FillLongFields(const InterfaceRecord* r, void* dst, Word dstBit, const void* src,
                           Word srcBit, Word bitCount, Word times) {
  tavro::CallSlot(r, kFillLongFields, dst, dstBit, src, srcBit, bitCount, times);
}
inline void FillWords(const InterfaceRecord* r, void* dst, Word count, Word value) {
  tavro::CallSlot(r, kFillWords, dst, count, value);
}
inline void FillLongWords(const InterfaceRecord* r, void* dst, const void* item,
                          Word wordsPerItem, Word times) {
  tavro::CallSlot(r, kFillLongWords, dst, item, wordsPerItem, times);
}
}  // namespace LurmBasics
