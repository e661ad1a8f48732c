// RegisterRefLiteralImpl: builds REF literals (texts, ropes, atoms) from the string
// records in generated code, through creator procedures registered per type index.
//
// The creator list is guarded by the module's monitor, which is held while a creator
// runs (so creators take their own locks inside it and must not call back into this
// module). A creator that raises leaves the monitor through the UNWIND clean-up.
#include <array>

#include "base/interfaces/AtomPrivate.h"
#include "base/interfaces/ConvertUnsafe.h"
#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {

TAVRO_MODULE_WHAT("RegisterRefLiteralImpl");
constexpr VersionStamp kStamp = StampOf("RegisterRefLiteralImpl");
constexpr UnitTypeString kFrameType(kStamp, 0);
constexpr UnitTypeString kElementType(kStamp, 1);

// ROPE and the flat-text rope type, as the Rope interface names them.
constexpr UnitTypeString kRopeType(StampOf("Rope"), 1256, true);
constexpr UnitTypeString kTextRopeType(StampOf("Rope"), 1292, true);
// REF TEXT: REF RECORD [length: [0..32767], text: PACKED SEQUENCE maxLength: [0..32767]
// OF CHAR].
constexpr TypeStringLit<43> kRefTextType(std::array<uint8_t, 43>{
    0x8E, 0xB0,                                                   // REF RECORD
    0x07, 0x06, 'l', 'e', 'n', 'g', 't', 'h', 0x88, 0xA1, 0x00, 0x80, 0x7F, 0xFF,
    0x05, 0x04, 't', 'e', 'x', 't', 0xAC, 0x86,                   // PACKED SEQUENCE
    0x0A, 0x09, 'm', 'a', 'x', 'L', 'e', 'n', 'g', 't', 'h', 0x88, 0xA1, 0x00, 0x80, 0x7F,
    0xFF, 0xA3,                                                   // OF CHAR
    0xB1});

// One creator list element; the list is newest first, one element per type.
struct Element {
  Word type;
  const ProcDescriptor* creator;
  Element* next;
};

struct Frame {
  ProcDescriptor main;
  ProcDescriptor registerCreator, getRefLiteral;
  ProcDescriptor createROPE, createTEXT, createATOM;
  MonitorLock lock;
  Element* creators;  // guarded by lock
  Word unregisteredType;  // ERROR {type, literal}
  KR_TypeIndex elementType, ropeType, textRopeType, refTextType, atomType;
  InterfaceRecord* atomPrivate;
  InterfaceRecord* convertUnsafe;
  InterfaceRecord* registerRefLiteral;
} F;

// ---- the monitor ------------------------------------------------------------------------

// Runs body(data) inside the module monitor; an UNWIND passing through leaves it.
Word UnwindCatch(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
                 const ProcDescriptor* self) {
  (void)data, (void)results, (void)args, (void)self;
  if (signal == KR_Unwind) KR_MonitorExit(&F.lock);
  answer->code = kCatchReject;
  return 0;
}
Word Monitored(Word (*body)(Word), Word data) {
  KR_MonitorEntry(&F.lock);
  Word r = KR_Enable(W(body), W(&UnwindCatch), data);
  KR_MonitorExit(&F.lock);
  return r;
}

Element* Find(Word type) {
  for (Element* e = F.creators; e != nullptr; e = e->next)
    if (e->type == type) return e;
  return nullptr;
}

struct RegisterCall {
  const ProcDescriptor* creator;
  Word type;
};
Word RegisterBody(Word data) {
  auto c = As<RegisterCall*>(data);
  if (Element* e = Find(c->type)) {
    e->creator = c->creator;
  } else {
    auto n = static_cast<Element*>(KR_NewObject(sizeof(Element), F.elementType));
    *n = Element{c->type, c->creator, F.creators};
    F.creators = n;
  }
  return 0;
}

struct GetCall {
  Word type;
  Word literal;
  Word result;
  bool found;
};
Word GetBody(Word data) {
  auto c = As<GetCall*>(data);
  if (Element* e = Find(c->type)) {
    c->found = true;
    c->result = CallDesc(e->creator, c->literal);
  }
  return 0;
}

// ---- the creators -----------------------------------------------------------------------

Word CreateROPE(Word literal, Word self) {
  (void)self;
  return literal == 0 ? 0 : W(ConvertUnsafe::ToRope(F.convertUnsafe, As<const TextRec*>(literal)));
}
Word CreateTEXT(Word literal, Word self) {
  (void)self;
  return literal == 0 ? 0
                      : W(ConvertUnsafe::ToRefText(F.convertUnsafe, As<const TextRec*>(literal)));
}
Word CreateATOM(Word literal, Word self) {
  (void)self;
  return W(AtomPrivate::UnsafeMakeAtomFromString(F.atomPrivate, As<const TextRec*>(literal)));
}

bool Bound(const InterfaceRecord* r, Word slot) {
  const ProcDescriptor* d = SlotProc(r, slot);
  return d != nullptr && KR_IsBound(d) != 0;
}

Word MainBody(Word self) {
  (void)self;
  // Until ConvertUnsafe is exported: no rope or text literals.
  if (Bound(F.convertUnsafe, ConvertUnsafe::ToRope.index)) {
    KR_RegisterRefLiteralCreator(&F.createROPE, F.ropeType);
    KR_RegisterRefLiteralCreator(&F.createROPE, F.textRopeType);
  }
  // Until ConvertUnsafe is exported: no rope or text literals.
  if (Bound(F.convertUnsafe, ConvertUnsafe::ToRefText.index))
    KR_RegisterRefLiteralCreator(&F.createTEXT, F.refTextType);
  KR_RegisterRefLiteralCreator(&F.createATOM, F.atomType);
  return 0;
}

Word RegisterCreatorProc(Word creator, Word type, Word self) {
  (void)self;
  KR_RegisterRefLiteralCreator(As<ProcDescriptor*>(creator), type);
  return 0;
}
Word GetRefLiteralProc(Word type, Word literal, Word self) {
  (void)self;
  return KR_GetRefLiteral(type, As<const void*>(literal));
}

}  // namespace

extern "C" void KR_RegisterRefLiteralCreator(ProcDescriptor* creator, Word type) {
  // Checked before the monitor is entered: a nested procedure raises its SIGNAL with
  // the list untouched.
  RegisterCall call{KR_CheckProc(creator), type};
  Monitored(&RegisterBody, W(&call));
}

extern "C" Word KR_GetRefLiteral(Word type, const void* literal) {
  GetCall call{type, W(literal), 0, false};
  Monitored(&GetBody, W(&call));
  if (!call.found) {
    RegisterRefLiteral::UnregisteredTypeArgs args{type, W(literal)};
    KR_RaiseError(W(&F.unregisteredType), &args);
  }
  return call.result;
}

extern "C" Word KR_install_RegisterRefLiteralImpl(Word x) {
  F.main = Proc(&MainBody);
  F.registerCreator = Proc(&RegisterCreatorProc);
  F.getRefLiteral = Proc(&GetRefLiteralProc);
  F.createROPE = Proc(&CreateROPE);
  F.createTEXT = Proc(&CreateTEXT);
  F.createATOM = Proc(&CreateATOM);
  F.elementType = KR_GetTypeIndexS(kElementType.get());
  F.ropeType = KR_GetTypeIndexS(kRopeType.get());
  F.textRopeType = KR_GetTypeIndexS(kTextRopeType.get());
  F.refTextType = KR_GetTypeIndexS(kRefTextType.get());
  F.atomType = KR_GetTypeIndexS(Atom::kAtomType.get());
  KR_DeclareGlobalFrame("RegisterRefLiteralImpl", &F, KR_GetTypeIndexS(kFrameType.get()),
                        &F.main);
  F.atomPrivate = Import(AtomPrivate::kInterface);
  ImportProcs<AtomPrivate::UnsafeMakeAtomFromString>(F.atomPrivate);
  F.convertUnsafe = Import(ConvertUnsafe::kInterface);
  ImportProcs<ConvertUnsafe::ToRefText, ConvertUnsafe::ToRope>(F.convertUnsafe);
  namespace R = RegisterRefLiteral;
  F.registerRefLiteral = KR_ExportInterface("RegisterRefLiteral", R::TypeIndex(), R::kSlots);
  KR_ExportVar(F.registerRefLiteral, R::kUnregisteredType, &F.unregisteredType);
  KR_ExportProcS(F.registerRefLiteral, &F.registerCreator, 0x00080102);
  KR_ExportProcS(F.registerRefLiteral, &F.getRefLiteral, 0x04080202);
  return x;
}

extern "C" Word KR_run_RegisterRefLiteralImpl(Word x) {
  KR_Start(&F);
  return x;
}
