// RegisterRefLiteralImpl: builds REF literals (texts, ropes, atoms) from the string
// records in generated code, through creator procedures registered per type index.
//
// The creator list is guarded by the module's monitor, which is held while a creator
// runs (so creators take their own locks inside it and must not call back into this
// module). A creator that raises leaves the monitor through the UNWIND clean-up.
#include <array>

#include "base/interfaces/Atom.h"
#include "base/interfaces/AtomPrivate.h"
#include "base/interfaces/ConvertUnsafe.h"
#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {

[[gnu::used]] constexpr Module kModule{"RegisterRefLiteralImpl"};
constexpr UnitTypeString kElementType = kModule.Type(1);

// One creator list element; the list is newest first, one element per type.
struct Element {
  Word type;
  const ProcDescriptor* creator;
  Element* next;
};

struct Frame {
  MonitorLock lock;
  Element* creators;  // guarded by lock
  Word unregisteredType;  // ERROR {type, literal}
  KR_TypeIndex elementType, ropeType, textRopeType, refTextType, atomType;
  InterfaceRecord* atomPrivate;
  InterfaceRecord* convertUnsafe;
  InterfaceRecord* registerRefLiteral;
} F;

Element* Find(Word type) {
  for (Element* e = F.creators; e != nullptr; e = e->next)
    if (e->type == type) return e;
  return nullptr;
}

// ---- the creators -----------------------------------------------------------------------

// A new flat text or TEXT with the literal's characters; NIL for a NIL literal.
ROPE CreateROPE(const TextRec* literal) {
  return literal == nullptr ? nullptr : ConvertUnsafe::ToRope(F.convertUnsafe, literal);
}
TEXT CreateTEXT(const TextRec* literal) {
  return literal == nullptr ? nullptr : ConvertUnsafe::ToRefText(F.convertUnsafe, literal);
}
// The interned atom; a NIL literal is the atom module's to judge.
ATOM CreateATOM(const TextRec* literal) {
  return AtomPrivate::UnsafeMakeAtomFromString(F.atomPrivate, literal);
}

void MainBody() {
  KR_RegisterRefLiteralCreator(&ProcOf<CreateROPE>, F.ropeType);
  KR_RegisterRefLiteralCreator(&ProcOf<CreateROPE>, F.textRopeType);
  KR_RegisterRefLiteralCreator(&ProcOf<CreateTEXT>, F.refTextType);
  KR_RegisterRefLiteralCreator(&ProcOf<CreateATOM>, F.atomType);
}

}  // namespace

extern "C" void KR_RegisterRefLiteralCreator(ProcDescriptor* creator, Word type) {
  // Checked before the monitor is entered: a nested procedure raises its SIGNAL with
  // the list untouched.
  const ProcDescriptor* checked = KR_CheckProc(creator);
  WithMonitor(&F.lock, [&] {
    if (Element* e = Find(type)) {
      e->creator = checked;
    } else {
      auto n = static_cast<Element*>(KR_NewObject(sizeof(Element), F.elementType));
      *n = Element{type, checked, F.creators};
      F.creators = n;
    }
  });
}

extern "C" Word KR_GetRefLiteral(Word type, const void* literal) {
  bool found = false;
  Word result = WithMonitor(&F.lock, [&]() -> Word {
    Element* e = Find(type);
    if (e == nullptr) return 0;
    found = true;
    return CallAs<Word(const void*)>(e->creator, literal);
  });
  if (!found) {
    RegisterRefLiteral::UnregisteredTypeArgs args{type, W(literal)};
    KR_RaiseError(W(&F.unregisteredType), &args);
  }
  return result;
}

extern "C" Word KR_install_RegisterRefLiteralImpl(Word x) {
  F.elementType = KR_GetTypeIndexS(kElementType.get());
  F.ropeType = KR_GetTypeIndexS(Rope::kRopeType.get());
  F.textRopeType = KR_GetTypeIndexS(Rope::kTextRopeType.get());
  F.refTextType = KR_GetTypeIndexS(RefText::kRefTextType.get());
  F.atomType = KR_GetTypeIndexS(Atom::kAtomType.get());
  kModule.Declare<MainBody>(&F);
  F.atomPrivate = Import(AtomPrivate::kInterface);
  ImportProcs<AtomPrivate::UnsafeMakeAtomFromString>(F.atomPrivate);
  F.convertUnsafe = Import(ConvertUnsafe::kInterface);
  ImportProcs<ConvertUnsafe::ToRefText, ConvertUnsafe::ToRope>(F.convertUnsafe);
  namespace R = RegisterRefLiteral;
  F.registerRefLiteral = Export(R::kInterface);
  ExportVar(F.registerRefLiteral, R::UnregisteredType, &F.unregisteredType);
  ExportProc<R::RegisterRefLiteralCreator, KR_RegisterRefLiteralCreator>(F.registerRefLiteral);
  ExportProc<R::GetRefLiteral, KR_GetRefLiteral>(F.registerRefLiteral);
  return x;
}

TAVRO_MODULE_RUN(RegisterRefLiteralImpl, F)
