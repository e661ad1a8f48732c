// Identification strings every unit carries, for outside tools that scan a loaded file:
// "@(#)tib_version [hi,lo] Name" (packages add ".config"), and for packages the build
// time as "@(#)configBuildTime <local>" and the exported KR_configBuildTime_<Package>.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "runtime/build_time.h"
#include "runtime/iface.h"

namespace tavro {

template <size_t N>
constexpr std::array<char, N + 48> MakeWhat(const char (&name)[N], bool package) {
  std::array<char, N + 48> out{};
  size_t i = 0;
  auto put = [&](const char* s) {
    while (*s) out[i++] = *s++;
  };
  auto dec = [&](uint32_t v) {
    char tmp[12];
    int n = 0;
    do {
      tmp[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    while (n) out[i++] = tmp[--n];
  };
  VersionStamp s = StampOf(name);
  put("@(#)tib_version [");
  dec(s.hi);
  put(",");
  dec(s.lo);
  put("] ");
  put(name);
  if (package) put(".config");
  out[i] = 0;
  return out;
}

}  // namespace tavro

// Static identification of a package, with its build-time strings:
// TAVRO_PACKAGE_WHAT(RopePackage);
#define TAVRO_PACKAGE_WHAT(PKG)                                                   \
  [[gnu::used]] static constexpr auto versionStamp = tavro::MakeWhat(#PKG, true); \
  [[gnu::used]] static const char configBuildTime[] =                              \
      "@(#)configBuildTime " TAVRO_BUILD_TIME_LOCAL;                               \
  extern "C" const char KR_configBuildTime_##PKG[] = TAVRO_BUILD_TIME_GMT

namespace tavro {

// ---- modules -------------------------------------------------------------------------
//
// A module states its name once:
//
//   [[gnu::used]] constexpr tavro::Module kModule{"ChecksumImpl"};
//
// which carries its identification string and its frame type (type 0 of its stamp). Its
// install procedure declares the global frame (kModule.Declare<MainBody>(&F), or
// kModule.Declare(&F) when the main body does nothing), imports and exports through the
// interfaces' slot constants, and TAVRO_MODULE_RUN(ChecksumImpl, F) gives its run entry.
// A hand-written unit without a frame carries a Module for its identification string only.
template <size_t N>
struct Module {
  std::array<char, N + 48> what;
  const char* name;
  UnitTypeString frameType;
  VersionStamp stamp;
  constexpr Module(const char (&n)[N])
      : what(MakeWhat(n, false)), name(n), frameType(StampOf(n), 0), stamp(StampOf(n)) {}

  KR_TypeIndex FrameType() const { return KR_GetTypeIndexS(frameType.get()); }
  // The type string of the module's own record type `number` (1, 2, ...; 0 is the frame),
  // a REF to it with `ref`. The registry keeps the string's address: hold it in a
  // constexpr variable of static storage.
  constexpr UnitTypeString Type(uint32_t number, bool ref = false) const {
    return UnitTypeString(stamp, number, ref);
  }
  // Declares the module's global frame with the main body Main (a typed procedure).
  template <auto Main>
  void Declare(void* frame) const {
    KR_DeclareGlobalFrame(name, frame, FrameType(), &ProcOf<Main>);
  }
  void Declare(void* frame) const;
};

inline void NoMainBody() {}
template <size_t N>
void Module<N>::Declare(void* frame) const {
  Declare<NoMainBody>(frame);
}

// ---- importing and exporting through slot constants ---------------------------------

inline InterfaceRecord* Import(const Interface& i) {
  return KR_ImportInterface(i.name, i.TypeIndex(), i.slots);
}
inline InterfaceRecord* Export(const Interface& i) {
  return KR_ExportInterface(i.name, i.TypeIndex(), i.slots);
}

// Records the import of each procedure slot the module calls.
template <auto... Slots>
void ImportProcs(InterfaceRecord* r) {
  (KR_ImportProcS(r, std::integral_constant<Word, Slots.packed()>::value), ...);
}

// Exports the typed procedure Fn into its slot; Fn must have the slot's signature.
template <auto Slot, auto Fn>
void ExportProc(InterfaceRecord* r) {
  using Sig = typename std::remove_cvref_t<decltype(Slot)>::Signature;
  static_assert(std::is_same_v<typename detail::PlainSignature<decltype(+Fn)>::type, Sig>,
                "the procedure's type is not the slot's");
  KR_ExportProcS(r, &ProcOf<+Fn>, std::integral_constant<Word, Slot.packed()>::value);
}
// Exports a procedure value already in the word-and-self shape into Slot.
template <auto Slot>
void ExportProc(InterfaceRecord* r, ProcDescriptor* d) {
  KR_ExportProcS(r, d, std::integral_constant<Word, Slot.packed()>::value);
}

// Exports the address of a variable (for an ERROR or SIGNAL, its identity word).
template <typename T>
void ExportVar(InterfaceRecord* r, VarSlot<T> slot, T* address) {
  KR_ExportVar(r, slot.index, address);
}
inline void ExportVar(InterfaceRecord* r, ErrorSlot slot, Word* identity) {
  KR_ExportVar(r, slot.index, identity);
}

// The install procedure every package follows: open its scope, declare the names it
// imports or exports (the two are the same operation), hide every other name, install
// its units, list its controls in start order, and close the scope. Returns the config
// that the package's run and unload entries work on.
inline ConfigRep* InstallPackage(const char* name, std::initializer_list<const char*> names,
                                 std::initializer_list<Word (*)(Word)> installs,
                                 std::initializer_list<const char*> controls) {
  KR_PushScope(name);
  for (const char* n : names) KR_ExportInterface(n, 0, 0);
  KR_HideNames(0);
  for (auto install : installs)
    if (install != nullptr) install(0);  // a unit not linked into this build is absent
  for (const char* c : controls) KR_AddControl(c);
  ConfigRep* first = KR_FirstControl();
  KR_PopScope(0);
  return first;
}

}  // namespace tavro

// Declares a unit's install entry weakly, for packages whose units may be absent from a
// build: TAVRO_CORE_UNITS(TAVRO_DECLARE_WEAK_INSTALL).
#define TAVRO_DECLARE_WEAK_INSTALL(U) \
  extern "C" Word KR_install_##U(Word) __attribute__((weak));

// The run entry of a module whose global frame is FRAME.
#define TAVRO_MODULE_RUN(UNIT, FRAME)   \
  extern "C" Word KR_run_##UNIT(Word x) { \
    KR_Start(&FRAME);                     \
    return x;                             \
  }

// A package's identification and its install, run and unload entries. The body that
// follows the macro installs the package and returns its first control's config, as
// tavro::InstallPackage does:
//
//   TAVRO_PACKAGE(AtomPackage) {
//     return tavro::InstallPackage("AtomPackage", {"Rope", "Atom"}, {KR_install_AtomImpl},
//                                  {"AtomImpl"});
//   }
#define TAVRO_PACKAGE(PKG)                                \
  TAVRO_PACKAGE_WHAT(PKG);                                \
  static ConfigRep* InstallPackage_##PKG();               \
  static ConfigRep* firstControl_##PKG = nullptr;         \
  extern "C" Word KR_install_##PKG(Word x) {              \
    firstControl_##PKG = InstallPackage_##PKG();          \
    return x;                                             \
  }                                                       \
  extern "C" Word KR_run_##PKG(Word x) {                  \
    KR_StartTavroModule(firstControl_##PKG);              \
    return x;                                             \
  }                                                       \
  extern "C" Word KR_unload_##PKG(Word x) {               \
    KR_Unload(firstControl_##PKG);                        \
    return x;                                             \
  }                                                       \
  static ConfigRep* InstallPackage_##PKG()
