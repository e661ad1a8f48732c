// LurmLoadState: installation transactions, the problem check and inspection of the
// world's configs, programs, interfaces and types.
#pragma once

#include "runtime/iface.h"

namespace LurmLoadState {
inline constexpr tavro::Interface kInterface{"LurmLoadState", 20};

// A program (kind 0) or a config (kind 1); passed by address.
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

inline constexpr tavro::ProcSlot<void()> BeginInstallation{0};
inline constexpr tavro::ProcSlot<void()> CommitInstallation{1};
inline constexpr tavro::ProcSlot<void()> AbortInstallation{2};
// problemProc(Problem*) is called once per problem found.
inline constexpr tavro::ProcSlot<void(const ProcDescriptor* problemProc)> CheckInstallation{3};
inline constexpr tavro::ProcSlot<ConfigRep*()> GlobalConfig{7};
inline constexpr tavro::ProcSlot<ConfigRep*(const LoadObject* o)> Parent{
    .index = 8, .argumentBytes = 8};
// proc(LoadObject*) for each child, newest first.
inline constexpr tavro::ProcSlot<void(ConfigRep* c, const ProcDescriptor* proc)>
    EnumerateChildren{9};
// proc(InterfaceRecord*, passThrough) for each record of the config's environment.
inline constexpr tavro::ProcSlot<void(ConfigRep* c, const ProcDescriptor* proc)>
    EnumerateInterfaces{10};
// proc(InterfaceRecord*, slot) for each slot the program exported, newest first.
inline constexpr tavro::ProcSlot<void(ProgramRep* p, const ProcDescriptor* proc)>
    EnumerateExports{11};
// Names are ROPEs (NIL until Rope is exported).
inline constexpr tavro::ProcSlot<Word(const LoadObject* o)> ObjectName{
    .index = 12, .argumentBytes = 8};
inline constexpr tavro::ProcSlot<Word(const LoadObject* o)> QualifiedName{
    .index = 13, .argumentBytes = 8};
inline constexpr tavro::ProcSlot<KR_TypeIndex(ProgramRep* p)> ProgramType{14};
inline constexpr tavro::ProcSlot<Word(InterfaceRecord* i)> InterfaceName{15};
inline constexpr tavro::ProcSlot<KR_TypeIndex(InterfaceRecord* i)> InterfaceType{16};
inline constexpr tavro::ProcSlot<TypeString(KR_TypeIndex t)> TypeStringFromType{17};
inline constexpr tavro::ProcSlot<KR_TypeIndex(TypeString s)> TypeFromTypeString{18};
inline constexpr tavro::ProcSlot<KR_TypeIndex(KR_TypeIndex t)> ConcreteTypeFromAbstractType{19};
}  // namespace LurmLoadState
