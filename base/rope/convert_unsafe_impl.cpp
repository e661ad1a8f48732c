// ConvertUnsafeImpl: conversions between ropes and TEXTs and raw string records reached by
// a plain address. Every character read or written is checked against the capacity of the
// record or text it is in; a NIL record counts as empty with no room. A bounds fault leaves
// the characters before that point stored and the destination's length unchanged.
#include "base/interfaces/ConvertUnsafe.h"
#include "base/interfaces/RefText.h"
#include "runtime/unit.h"

namespace {

using namespace tavro;
using ConvertUnsafe::StringRecord;
using ConvertUnsafe::SubString;

[[gnu::used]] constexpr Module kModule{"ConvertUnsafeImpl"};

struct Frame {
  InterfaceRecord* refText;
  InterfaceRecord* rope;
  InterfaceRecord* convertUnsafe;
} F;

int32_t LengthOf(const TextRec* r) { return r == nullptr ? 0 : r->Length(); }

// Character i of a record, read within its capacity.
uint8_t Read(const TextRec* r, intptr_t i) {
  if (r == nullptr || uintptr_t(i) >= r->MaxLength()) KR_RaiseBoundsFault();
  return r->Chars()[i];
}
void Write(TextRec* r, intptr_t i, uint8_t c) {
  if (r == nullptr || uintptr_t(i) >= r->MaxLength()) KR_RaiseBoundsFault();
  r->Chars()[i] = c;
}

void AppendRefText(StringRecord to, TEXT from) {
  int32_t n = LengthOf(from), at = LengthOf(to);
  for (int32_t i = 0; i < n; i++) Write(to, at + i, Read(from, i));
  if (n > 0) to->SetLength(uint32_t(at + n));
}

void AppendRope(StringRecord to, ROPE from) {
  int32_t n = Rope::Size(F.rope, from), at = LengthOf(to);
  for (int32_t i = 0; i < n; i++) Write(to, at + i, Rope::Fetch(F.rope, from, i));
  if (n > 0) to->SetLength(uint32_t(at + n));
}

// Copies a substring to the end of a record or TEXT; returns the new length.
intptr_t AppendSub(TextRec* to, const SubString* from) {
  if (from->length < 0) KR_RaiseArithmeticFault();
  intptr_t at = LengthOf(to);
  for (intptr_t i = 0; i < from->length; i++)
    Write(to, at + i, Read(from->base, from->offset + i));
  return at + from->length;
}

void AppendSubString(StringRecord to, const SubString* from) {
  intptr_t n = AppendSub(to, from);
  if (from->length > 0) to->SetLength(uint32_t(n));
}

void AppendSubStringToRefText(TEXT to, const SubString* from) {
  intptr_t n = AppendSub(to, from);
  if (n > Rope::kMaxText) KR_RaiseBoundsFault();
  if (from->length > 0) to->SetLength(uint32_t(n));
}

// The n characters of a record, checked against its capacity, into dst.
void CopyOut(uint8_t* dst, const TextRec* from, int32_t n) {
  if (n == 0) return;
  if (n > from->MaxLength()) KR_RaiseBoundsFault();
  std::memcpy(dst, from->Chars(), size_t(n));
}

TEXT ToRefText(const TextRec* from) {
  int32_t n = LengthOf(from);
  if (n > Rope::kMaxText) KR_RaiseBoundsFault();
  TEXT t = RefText::New(F.refText, n);
  CopyOut(t->Chars(), from, n);
  t->SetLength(uint32_t(n));
  return t;
}

ROPE ToRope(const TextRec* from) {
  int32_t n = LengthOf(from);
  if (n > Rope::kMaxText) KR_RaiseBoundsFault();
  TextRope r = Rope::NewText(F.rope, n);
  CopyOut(r->Chars(), from, n);
  return r;
}

ROPE SubStringToRope(const SubString* from) {
  intptr_t n = from->base == nullptr ? 0 : from->length;
  if (n < 0) KR_RaiseArithmeticFault();
  if (n > Rope::kMaxText) KR_RaiseBoundsFault();
  TextRope r = Rope::NewText(F.rope, int32_t(n));
  for (intptr_t i = 0; i < n; i++) r->Chars()[i] = Read(from->base, from->offset + i);
  return r;
}

bool EqualSubStrings(const SubString* s1, const SubString* s2, bool caseMatters) {
  if (s1->length != s2->length) return false;
  for (intptr_t i = 0; i < s1->length; i++) {
    uint8_t a = Read(s1->base, s1->offset + i), b = Read(s2->base, s2->offset + i);
    if (!caseMatters) {
      if (uint8_t(a - 'A') < 26) a += 32;
      if (uint8_t(b - 'A') < 26) b += 32;
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace

extern "C" Word KR_install_ConvertUnsafeImpl(Word x) {
  kModule.Declare(&F);
  F.refText = Import(RefText::kInterface);
  ImportProcs<RefText::New>(F.refText);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Fetch, Rope::Size, Rope::NewText>(F.rope);
  F.convertUnsafe = Export(ConvertUnsafe::kInterface);
  ExportProc<ConvertUnsafe::AppendRefText, AppendRefText>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::AppendRope, AppendRope>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::AppendSubString, AppendSubString>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::AppendSubStringToRefText, AppendSubStringToRefText>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::ToRefText, ToRefText>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::ToRope, ToRope>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::SubStringToRope, SubStringToRope>(F.convertUnsafe);
  ExportProc<ConvertUnsafe::EqualSubStrings, EqualSubStrings>(F.convertUnsafe);
  return x;
}

TAVRO_MODULE_RUN(ConvertUnsafeImpl, F)
