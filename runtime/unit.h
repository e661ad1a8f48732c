// Identification strings every unit carries, for outside tools that scan a loaded file:
// "@(#)tib_version [hi,lo] Name" (packages add ".config"), and for packages the build
// time as "@(#)configBuildTime <local>" and the exported KR_configBuildTime_<Package>.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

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

// Static identification of a module: TAVRO_MODULE_WHAT("RopeImpl");
#define TAVRO_MODULE_WHAT(NAME)                                                  \
  [[gnu::used]] static constexpr auto versionStamp = tavro::MakeWhat(NAME, false)

// Static identification of a package, with its build-time strings:
// TAVRO_PACKAGE_WHAT(RopePackage);
#define TAVRO_PACKAGE_WHAT(PKG)                                                   \
  [[gnu::used]] static constexpr auto versionStamp = tavro::MakeWhat(#PKG, true); \
  [[gnu::used]] static const char configBuildTime[] =                              \
      "@(#)configBuildTime " TAVRO_BUILD_TIME_LOCAL;                               \
  extern "C" const char KR_configBuildTime_##PKG[] = TAVRO_BUILD_TIME_GMT

namespace tavro {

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
  for (auto install : installs) install(0);
  for (const char* c : controls) KR_AddControl(c);
  ConfigRep* first = KR_FirstControl();
  KR_PopScope(0);
  return first;
}

}  // namespace tavro

// The run and unload entries of a package whose install entry stored its config in
// `firstControl`.
#define TAVRO_PACKAGE_RUN_UNLOAD(PKG)                                     \
  extern "C" Word KR_run_##PKG(Word x) {                                  \
    KR_StartTavroModule(firstControl);                                    \
    return x;                                                             \
  }                                                                       \
  extern "C" Word KR_unload_##PKG(Word x) {                               \
    KR_Unload(firstControl);                                              \
    return x;                                                             \
  }
