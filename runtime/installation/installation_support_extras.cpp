// InstallationSupportExtras: the compact linker entry points generated code calls, namely
// the packed-word forms of procedure export and import, declaration forms of interface
// import and export, raise helpers with up to three argument words, call helpers with up to
// five arguments, and the short form of type registration.
#include "runtime/unit.h"

using namespace tavro;

namespace {
[[gnu::used]] constexpr Module kModule{"InstallationSupportExtras"};

struct Unpacked {
  Word resultBytes, argumentBytes, slot, parameterCount;
};
// The packed word is 32 bits: result bytes, argument bytes, slot, parameter count, from the
// most significant byte down.
constexpr Unpacked Unpack(Word packed) {
  uint32_t w = uint32_t(packed);
  return {w >> 24, (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF};
}
static_assert(Unpack(0x04080202).resultBytes == 4 && Unpack(0x04080202).argumentBytes == 8 &&
              Unpack(0x04080202).slot == 2 && Unpack(0x04080202).parameterCount == 2);
}  // namespace

extern "C" {

void KR_ImportProcS(InterfaceRecord* r, Word packed) {
  Unpacked u = Unpack(packed);
  KR_ImportProc(r, u.slot, u.resultBytes, u.argumentBytes, u.parameterCount);
}

InterfaceRecord* KR_ExportProcS(InterfaceRecord* r, ProcDescriptor* d, Word packed) {
  Unpacked u = Unpack(packed);
  return KR_ExportProc(r, u.slot, d, u.resultBytes, u.argumentBytes, u.parameterCount);
}

void KR_ImportInterfaceX(const char* name, Word unused, Word type, Word slotCount) {
  (void)unused;
  KR_ImportInterface(name, type, slotCount);
}
void KR_ImportProgramX(const char* name, Word unused, Word type, Word slotCount) {
  (void)unused;
  KR_ImportInterface(name, type, slotCount);
}
void KR_ExportInterfaceX(const char* name, Word unused, Word type, Word slotCount) {
  (void)unused;
  KR_ExportInterface(name, type, slotCount);
}

void KR_RaiseSignal0(SignalId s) { KR_RaiseSignal(s, nullptr, nullptr); }
void KR_RaiseSignal1(SignalId s, Word a) {
  Word args[1] = {a};
  KR_RaiseSignal(s, nullptr, args);
}
void KR_RaiseSignal2(SignalId s, Word a, Word b) {
  Word args[2] = {a, b};
  KR_RaiseSignal(s, nullptr, args);
}
void KR_RaiseSignal3(SignalId s, Word a, Word b, Word c) {
  Word args[3] = {a, b, c};
  KR_RaiseSignal(s, nullptr, args);
}

void KR_RaiseError0(SignalId s) { KR_RaiseError(s, nullptr); }
void KR_RaiseError1(SignalId s, Word a) {
  Word args[1] = {a};
  KR_RaiseError(s, args);
}
void KR_RaiseError2(SignalId s, Word a, Word b) {
  Word args[2] = {a, b};
  KR_RaiseError(s, args);
}
void KR_RaiseError3(SignalId s, Word a, Word b, Word c) {
  Word args[3] = {a, b, c};
  KR_RaiseError(s, args);
}

// The call helpers jump to p itself, passing p as the hidden last argument.
Word KR_CallProc0(Word p) { return As<Word (*)(Word)>(p)(p); }
Word KR_CallProc1(Word a, Word p) { return As<Word (*)(Word, Word)>(p)(a, p); }
Word KR_CallProc2(Word a, Word b, Word p) { return As<Word (*)(Word, Word, Word)>(p)(a, b, p); }
Word KR_CallProc3(Word a, Word b, Word c, Word p) {
  return As<Word (*)(Word, Word, Word, Word)>(p)(a, b, c, p);
}
Word KR_CallProc4(Word a, Word b, Word c, Word d, Word p) {
  return As<Word (*)(Word, Word, Word, Word, Word)>(p)(a, b, c, d, p);
}
Word KR_CallProc5(Word a, Word b, Word c, Word d, Word e, Word p) {
  return As<Word (*)(Word, Word, Word, Word, Word, Word)>(p)(a, b, c, d, e, p);
}

KR_TypeIndex KR_GetTypeIndexS(TypeString s) { return KR_GetTypeIndex(s, 0, nullptr); }

}  // extern "C"
