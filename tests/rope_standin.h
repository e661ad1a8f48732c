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

// ROPE, the type its literals are registered under, and the type every rope object carries.
inline KR_TypeIndex RopeType() { return KR_GetTypeIndexS(Rope::kRopeType.get()); }
inline KR_TypeIndex RopeRecType() { return KR_GetTypeIndexS(Rope::kRopeRecType.get()); }

namespace standin {
// A flat rope: {length, maxLength} big-endian, then the characters.
inline int32_t Length(ROPE r) {
  return r == nullptr ? 0 : int32_t(tavro::TextLength(r) & 0x7FFF);
}
inline CHAR Fetch(ROPE r, int32_t i) {
  if (i < 0 || i >= Length(r)) KR_RaiseBoundsFault();
  return static_cast<const TextRec*>(r)->Chars()[i];
}
inline bool Map(ROPE r, int32_t start, int32_t len, Rope::Proc action) {
  const int32_t n = Length(r);
  if (start < 0 || start > n) KR_RaiseArithmeticFault();
  const int32_t stop = len > n - start ? n : start + (len < 0 ? 0 : len);
  for (int32_t i = start; i < stop; i++)
    if (tavro::CallDesc(action, Word(Fetch(r, i))) & 1) return true;
  return false;
}
inline TextRope FromBytes(const void* bytes, Word n) {
  if (n > 0x7FFF) KR_RaiseBoundsFault();
  auto* r = static_cast<TextRec*>(KR_NewObject(4 + n, RopeRecType()));
  r->SetLength(uint32_t(n));
  r->SetMaxLength(uint32_t(n));
  std::memcpy(r->Chars(), bytes, n);
  return r;
}
inline ROPE Create(const TextRec* literal) {
  if (literal == nullptr) return nullptr;
  return FromBytes(literal->Chars(), tavro::TextLength(literal));
}
inline std::string Text(ROPE r) {
  return std::string(reinterpret_cast<const char*>(static_cast<const TextRec*>(r)->Chars()),
                     size_t(Length(r)));
}
inline ROPE Concat(ROPE a, ROPE b) {
  const std::string s = (a ? Text(a) : "") + (b ? Text(b) : "");
  return s.empty() ? nullptr : FromBytes(s.data(), s.size());
}
inline ROPE Cat(ROPE a, ROPE b, ROPE c, ROPE d, ROPE e) {
  return Concat(Concat(Concat(a, b), Concat(c, d)), e);
}
inline TextRope FromChar(CHAR c) { return FromBytes(&c, 1); }
// UXStrings: a collected NUL-terminated copy, and a rope of at most `max` characters.
inline char* UXCreate(ROPE rope) {
  const std::string s = rope ? Text(rope) : "";
  auto* copy = static_cast<char*>(KR_NewObject(s.size() + 1, 0));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}
inline ROPE UXToRope(const char* s, int32_t max) {
  const Word n = s == nullptr || max <= 0 ? 0 : std::min<Word>(std::strlen(s), Word(max));
  return n == 0 ? nullptr : FromBytes(s, n);
}
}  // namespace standin

// The core's Rope record, with the stand-ins bound when the rope package is missing.
inline InterfaceRecord* Ropes() {
  KR_install_TavroCore(0);
  InterfaceRecord* r = tavro::Import(Rope::kInterface);
  if (!KR_IsBound(Rope::Length.value(r))) {
    unittest::DeclareStandIn("RopeStandIn");
    tavro::ExportProc<Rope::Fetch, standin::Fetch>(r);
    tavro::ExportProc<Rope::Length, standin::Length>(r);
    tavro::ExportProc<Rope::Map, standin::Map>(r);
    tavro::ExportProc<Rope::Cat, standin::Cat>(r);
    tavro::ExportProc<Rope::Concat, standin::Concat>(r);
    tavro::ExportProc<Rope::FromChar, standin::FromChar>(r);
    KR_CommitInstallation();
    KR_RegisterRefLiteralCreator(&tavro::ProcOf<standin::Create>, RopeType());
  }
  return r;
}

// The core's UXStrings record, with the stand-ins bound when the package is missing.
inline InterfaceRecord* UXStringsRecord() {
  Ropes();
  InterfaceRecord* r = tavro::Import(UXStrings::kInterface);
  if (!KR_IsBound(UXStrings::ToRope.value(r))) {
    unittest::DeclareStandIn("UXStringsStandIn");
    tavro::ExportProc<UXStrings::Create, standin::UXCreate>(r);
    tavro::ExportProc<UXStrings::ToRope, standin::UXToRope>(r);
    KR_CommitInstallation();
  }
  return r;
}

inline ROPE MakeRope(const std::string& s) {
  Ropes();
  std::string record(4 + s.size(), '\0');
  record[0] = record[2] = char(s.size() >> 8);
  record[1] = record[3] = char(s.size());
  record.replace(4, s.size(), s);
  return tavro::As<ROPE>(KR_GetRefLiteral(RopeType(), record.data()));
}

inline std::string RopeText(ROPE rope) {
  InterfaceRecord* r = Ropes();
  std::string s;
  for (int32_t i = 0, n = Rope::Length(r, rope); i < n; i++) s += char(Rope::Fetch(r, rope, i));
  return s;
}

}  // namespace basetest
