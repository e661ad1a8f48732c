// LurmLoadState: installation transactions, the problem check and inspection of the
// world's configs, programs, interfaces and types.
#pragma once

#include "runtime/iface.h"

namespace LurmLoadState {
constexpr Word kSlots = 20;
constexpr Word kBeginInstallation = 0;
constexpr Word kCommitInstallation = 1;
constexpr Word kAbortInstallation = 2;
constexpr Word kCheckInstallation = 3;
constexpr Word kGlobalConfig = 7;
constexpr Word kParent = 8;
constexpr Word kEnumerateChildren = 9;
constexpr Word kEnumerateInterfaces = 10;
constexpr Word kEnumerateExports = 11;
constexpr Word kObjectName = 12;
constexpr Word kQualifiedName = 13;
constexpr Word kProgramType = 14;
constexpr Word kInterfaceName = 15;
constexpr Word kInterfaceType = 16;
constexpr Word kTypeStringFromType = 17;
constexpr Word kTypeFromTypeString = 18;
constexpr Word kConcreteTypeFromAbstractType = 19;

// The packed export words of the slots.
constexpr Word kPackedBeginInstallation = 0x00000000;
constexpr Word kPackedCommitInstallation = 0x00000100;
constexpr Word kPackedAbortInstallation = 0x00000200;
constexpr Word kPackedCheckInstallation = 0x00040301;
constexpr Word kPackedGlobalConfig = 0x04000700;
constexpr Word kPackedParent = 0x04080801;
constexpr Word kPackedEnumerateChildren = 0x00080902;
constexpr Word kPackedEnumerateInterfaces = 0x00080a02;
constexpr Word kPackedEnumerateExports = 0x00080b02;
constexpr Word kPackedObjectName = 0x04080c01;
constexpr Word kPackedQualifiedName = 0x04080d01;
constexpr Word kPackedProgramType = 0x04040e01;
constexpr Word kPackedInterfaceName = 0x04040f01;
constexpr Word kPackedInterfaceType = 0x04041001;
constexpr Word kPackedTypeStringFromType = 0x04041101;
constexpr Word kPackedTypeFromTypeString = 0x04041201;
constexpr Word kPackedConcreteTypeFromAbstractType = 0x04041301;

inline KR_TypeIndex TypeIndex() {
  static constexpr tavro::UnitTypeString t(tavro::StampOf("LurmLoadState"), 0);
  return KR_GetTypeIndexS(t.get());
}

// A program (kind 0) or a config (kind 1).
enum : Word { kProgram = 0, kConfig = 1 };
struct LoadObject {
  Word kind;
  Word ref;
};
// The record a problem procedure receives (valid only during the call).
enum : Word {
  kUnboundImport = 0,
  kMultipleExports = 1,
  kRebinding = 2,
  kInterfaceClash = 3,
  kOpaqueTypeClash = 4
};
struct Problem {
  Word iface;
  Word slot;
  Word code;
  Word program;  // the type name as a ROPE for code 4
  Word program2;
  Word program3;
};

inline void BeginInstallation(const InterfaceRecord* r) {
  tavro::CallSlot(r, kBeginInstallation);
}
inline void CommitInstallation(const InterfaceRecord* r) {
  tavro::CallSlot(r, kCommitInstallation);
}
inline void AbortInstallation(const InterfaceRecord* r) {
  tavro::CallSlot(r, kAbortInstallation);
}
// problemProc(Problem*) is called once per problem found.
inline void CheckInstallation(const InterfaceRecord* r, const ProcDescriptor* problemProc) {
  tavro::CallSlot(r, kCheckInstallation, problemProc);
}
inline ConfigRep* GlobalConfig(const InterfaceRecord* r) {
  return tavro::As<ConfigRep*>(tavro::CallSlot(r, kGlobalConfig));
}
inline ConfigRep* Parent(const InterfaceRecord* r, LoadObject o) {
  return tavro::As<ConfigRep*>(tavro::CallSlot(r, kParent, &o));
}
// proc(LoadObject*) for each child, newest first.
inline void EnumerateChildren(const InterfaceRecord* r, ConfigRep* c, const ProcDescriptor* proc) {
  tavro::CallSlot(r, kEnumerateChildren, c, proc);
}
// proc(InterfaceRecord*, passThrough) for each record of the config's environment.
inline void EnumerateInterfaces(const InterfaceRecord* r, ConfigRep* c,
                                const ProcDescriptor* proc) {
  tavro::CallSlot(r, kEnumerateInterfaces, c, proc);
}
// proc(InterfaceRecord*, slot) for each slot the program exported, newest first.
inline void EnumerateExports(const InterfaceRecord* r, ProgramRep* p, const ProcDescriptor* proc) {
  tavro::CallSlot(r, kEnumerateExports, p, proc);
}
inline Word ObjectName(const InterfaceRecord* r, LoadObject o) {
  return tavro::CallSlot(r, kObjectName, &o);
}
inline Word QualifiedName(const InterfaceRecord* r, LoadObject o) {
  return tavro::CallSlot(r, kQualifiedName, &o);
}
inline KR_TypeIndex ProgramType(const InterfaceRecord* r, ProgramRep* p) {
  return KR_TypeIndex(tavro::CallSlot(r, kProgramType, p));
}
inline Word InterfaceName(const InterfaceRecord* r, InterfaceRecord* i) {
  return tavro::CallSlot(r, kInterfaceName, i);
}
inline KR_TypeIndex InterfaceType(const InterfaceRecord* r, InterfaceRecord* i) {
  return KR_TypeIndex(tavro::CallSlot(r, kInterfaceType, i));
}
inline TypeString TypeStringFromType(const InterfaceRecord* r, KR_TypeIndex t) {
  return tavro::As<TypeString>(tavro::CallSlot(r, kTypeStringFromType, Word(t)));
}
inline KR_TypeIndex TypeFromTypeString(const InterfaceRecord* r, TypeString s) {
  return KR_TypeIndex(tavro::CallSlot(r, kTypeFromTypeString, s));
}
inline KR_TypeIndex ConcreteTypeFromAbstractType(const InterfaceRecord* r, KR_TypeIndex t) {
  return KR_TypeIndex(tavro::CallSlot(r, kConcreteTypeFromAbstractType, Word(t)));
}
}  // namespace LurmLoadState
