// Ropes for the tests of units that take or give ROPEs, with or without the rope package in
// the build. Ropes are made as REF literals (flat texts of the ROPE type) and read back
// through Rope.Length and Rope.Fetch. When the rope package is missing, a stand-in module
// exports the Rope slots the core's units call (Fetch, Length, Map, Cat, Concat, FromChar)
// over flat ropes, and a stand-in creator makes the literals; likewise UXStrings' Create
// and ToRope when the UX-strings package is missing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "base/interfaces/Rope.h"
#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/tests/units_test_util.h"

namespace basetest {

inline constexpr tavro::UnitTypeString kRopeType(tavro::StampOf("Rope"), 1256, true);
inline KR_TypeIndex RopeType() { return KR_GetTypeIndexS(kRopeType.get()); }

namespace standin {
// A flat rope: {length, maxLength} big-endian, then the characters.
inline int32_t Length(Word r) {
  return r == 0 ? 0 : int32_t(tavro::TextLength(tavro::As<const void*>(r)) & 0x7FFF);
}
inline uint8_t Fetch(Word r, int32_t i) {
  if (i < 0 || i >= Length(r)) KR_RaiseBoundsFault();
  return tavro::As<const uint8_t*>(r)[4 + i];
}
inline bool Map(Word r, int32_t start, int32_t len, const ProcDescriptor* action) {
  const int32_t n = Length(r);
  if (start < 0 || start > n) KR_RaiseArithmeticFault();
  const int32_t stop = len > n - start ? n : start + (len < 0 ? 0 : len);
  for (int32_t i = start; i < stop; i++)
    if (tavro::CallDesc(action, Word(Fetch(r, i))) & 1) return true;
  return false;
}
inline Word FromBytes(const void* bytes, Word n) {
  if (n > 0x7FFF) KR_RaiseBoundsFault();
  auto* r = static_cast<uint8_t*>(KR_NewObject(4 + n, RopeType()));
  r[0] = r[2] = uint8_t(n >> 8);
  r[1] = r[3] = uint8_t(n);
  std::memcpy(r + 4, bytes, n);
  return tavro::W(r);
}
inline Word Create(Word literal) {
  if (literal == 0) return 0;
  return FromBytes(tavro::As<const uint8_t*>(literal) + 4,
                   tavro::TextLength(tavro::As<const void*>(literal)));
}
inline std::string Text(Word r) {
  return std::string(reinterpret_cast<const char*>(r + 4), size_t(Length(r)));
}
inline Word Concat(Word a, Word b) {
  const std::string s = (a ? Text(a) : "") + (b ? Text(b) : "");
  return s.empty() ? 0 : FromBytes(s.data(), s.size());
}
inline Word Cat(Word a, Word b, Word c, Word d, Word e) {
  return Concat(Concat(Concat(a, b), Concat(c, d)), e);
}
inline Word FromChar(uint8_t c) { return FromBytes(&c, 1); }
// UXStrings: a collected NUL-terminated copy, and a rope of at most `max` characters.
inline const char* UXCreate(Word rope) {
  const std::string s = rope ? Text(rope) : "";
  auto* copy = static_cast<char*>(KR_NewObject(s.size() + 1, 0));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}
inline Word UXToRope(const char* s, Word max) {
  const Word n = s == nullptr ? 0 : std::min<Word>(std::strlen(s), max);
  return n == 0 ? 0 : FromBytes(s, n);
}
}  // namespace standin

// The core's Rope record, with the stand-ins bound when the rope package is missing.
inline InterfaceRecord* Ropes() {
  KR_install_TavroCore(0);
  InterfaceRecord* r = KR_ImportInterface("Rope", Rope::TypeIndex(), Rope::kSlots);
  if (!KR_IsBound(Rope::Length.value(r))) {
    unittest::DeclareStandIn("RopeStandIn");
    tavro::ExportProc<Rope::Fetch, standin::Fetch>(r);
    tavro::ExportProc<Rope::Length, standin::Length>(r);
    tavro::ExportProc<Rope::Map, standin::Map>(r);
    KR_ExportProcS(r, &tavro::ProcOf<standin::Cat>, tavro::PackedWords(Rope::kCat, 5, 1));
    KR_ExportProcS(r, &tavro::ProcOf<standin::Concat>, tavro::PackedWords(Rope::kConcat, 2, 1));
    KR_ExportProcS(r, &tavro::ProcOf<standin::FromChar>,
                   tavro::PackedWords(Rope::kFromChar, 1, 1));
    KR_CommitInstallation();
    KR_RegisterRefLiteralCreator(&tavro::ProcOf<standin::Create>, RopeType());
  }
  return r;
}

// The core's UXStrings record, with the stand-ins bound when the package is missing.
inline InterfaceRecord* UXStringsRecord() {
  Ropes();
  InterfaceRecord* r = KR_ImportInterface("UXStrings", UXStrings::TypeIndex(), UXStrings::kSlots);
  if (!KR_IsBound(tavro::SlotProc(r, UXStrings::kToRope))) {
    unittest::DeclareStandIn("UXStringsStandIn");
    KR_ExportProcS(r, &tavro::ProcOf<standin::UXCreate>,
                   tavro::PackedWords(UXStrings::kCreate, 1, 1));
    KR_ExportProcS(r, &tavro::ProcOf<standin::UXToRope>,
                   tavro::PackedWords(UXStrings::kToRope, 2, 1));
    KR_CommitInstallation();
  }
  return r;
}

inline Word MakeRope(const std::string& s) {
  Ropes();
  std::string record(4 + s.size(), '\0');
  record[0] = record[2] = char(s.size() >> 8);
  record[1] = record[3] = char(s.size());
  record.replace(4, s.size(), s);
  return KR_GetRefLiteral(RopeType(), record.data());
}

inline std::string RopeText(Word rope) {
  InterfaceRecord* r = Ropes();
  std::string s;
  for (int32_t i = 0, n = Rope::Length(r, rope); i < n; i++) s += char(Rope::Fetch(r, rope, i));
  return s;
}

}  // namespace basetest
