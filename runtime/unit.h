// Identification strings every unit carries, for outside tools that scan a loaded file:
// "@(#)tib_version [hi,lo] Name" (packages add ".config"), and for packages the build
// time as "@(#)configBuildTime <local>" and the exported KR_configBuildTime_<Package>.
#pragma once

#include <array>
#include <cstddef>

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
