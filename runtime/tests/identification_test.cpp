// The identification strings every unit carries for outside tools: the what-string of
// each module and package as it stands in the core file, and each package's build-time
// texts in the form "September 3, 1993 9:29 pm GMT".
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "runtime/iface.h"

namespace {

// Module names whose what-strings must appear in the core file; WhatString builds each with no
// suffix after the name.
constexpr const char* kModules[] = {
    "InstallationScopesImpl", "InstallationTypesImpl", "InstallationSupportExtras",
    "StartTrapImpl",          "UnboundTrapImpl",       "UnboundImpl",
    "RegisterRefLiteralImpl", "RuntimeErrorImpl",      "SignalsImpl",
    "SafeStorageImpl",        "ProcessImpl",           "BulletproofVestImpl",
    "BasicsImpl",             "LurmBasicsImpl",        "ChecksumImpl",
    "KREnvironImpl",          "TavroPreBasicsOther",   "StartTavroPreBasics",
    "RasterOpForwardImpl",    "RasterOpTileImpl",      "UnsafeTileImpl",
    "MaskWithColorImpl",      "RasterOpCharBltImpl",   "RasterOpTollvaneImpl",
    "BlockRotateImpl"};
// Package names; each one's what-string carries ".config" after the name, and each must also
// export a KR_configBuildTime_<name> text that the second test finds with dlsym.
constexpr const char* kPackages[] = {"TavroCore",           "InstallationSupportPackage",
                                     "RuntimeSupport",      "TavroPreBasicsPackage",
                                     "RasterOpPackage",     "BootPackages",
                                     "FloatingPointPackage"};

// Reads the whole core file at TAVRO_CORE_PATH as raw bytes; if it cannot be opened the result is
// empty, which the first test asserts against before searching.
std::string CoreFile() {
  std::ifstream in(TAVRO_CORE_PATH, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "@(#)tib_version [hi,lo] Name", with ".config" after a package's name, NUL-terminated.
std::string WhatString(const char* name, bool package) {
  // The hi and lo halves of the unit's version stamp fill the bracketed pair.
  tavro::VersionStamp s = tavro::StampOf(name);
  char buf[160];
  std::snprintf(buf, sizeof buf, "@(#)tib_version [%u,%u] %s%s", s.hi, s.lo, name,
                package ? ".config" : "");
  // The NUL is kept in the searched text, so it must follow the name in the file; a what-string
  // whose name only begins with this one does not count as a match.
  return std::string(buf) + '\0';
}

// Groups: 1 month, 2 day with no leading zero, 3 twelve-hour hour with no leading zero, 4
// lowercase am/pm, 5 zone, which starts with a letter; the year and minutes are not captured. For
// "September 3, 1993 9:29 pm GMT", group 5 is "GMT".
const std::regex kBuildTime(
    "(January|February|March|April|May|June|July|August|September|October|November|"
    "December) ([1-9]|[12][0-9]|3[01]), [0-9]{4} ([1-9]|1[0-2]):[0-5][0-9] (am|pm) "
    "([A-Za-z][A-Za-z0-9+-]*)");

TEST(Identification, EveryUnitCarriesItsWhatString) {
  const std::string file = CoreFile();
  ASSERT_FALSE(file.empty());
  for (const char* m : kModules)
    EXPECT_NE(file.find(WhatString(m, false)), std::string::npos) << m;
  for (const char* p : kPackages)
    EXPECT_NE(file.find(WhatString(p, true)), std::string::npos) << p;
}

TEST(Identification, BuildTimesHaveTheirForm) {
  for (const char* p : kPackages) {
    std::string symbol = std::string("KR_configBuildTime_") + p;
    // RTLD_DEFAULT searches every object loaded in the process; the symbol's address is read as
    // the text itself.
    auto text = static_cast<const char*>(dlsym(RTLD_DEFAULT, symbol.c_str()));
    ASSERT_NE(text, nullptr) << symbol;
    std::smatch m;
    std::string s = text;
    ASSERT_TRUE(std::regex_match(s, m, kBuildTime)) << symbol << ": " << s;
    // Exported texts must be in GMT, while the local texts checked below may carry any zone, such
    // as PDT.
    EXPECT_EQ(m[5], "GMT") << s;
  }
  // The local texts: one "@(#)configBuildTime <time> <zone>" per package.
  const std::string file = CoreFile();
  const std::string prefix = "@(#)configBuildTime ";
  size_t found = 0;
  // Searching again from at + 1 finds every occurrence of the prefix in the file.
  for (size_t at = file.find(prefix); at != std::string::npos; at = file.find(prefix, at + 1)) {
    // Building a std::string from a char pointer stops at the first NUL, so each text must end
    // right after its zone for regex_match to succeed.
    std::string s = file.c_str() + at + prefix.size();
    EXPECT_TRUE(std::regex_match(s, kBuildTime)) << s;
    found++;
  }
  // Only a lower bound: the file may hold more of these texts than there are packages.
  EXPECT_GE(found, std::size(kPackages));
  for (const std::string& s : {std::string("September 3, 1993 9:29 pm GMT"),
                               std::string("September 3, 1993 2:29 pm PDT")})
    EXPECT_TRUE(std::regex_match(s, kBuildTime)) << s;
  // Rejected in turn: a day with a leading zero, 24-hour time with no am/pm, and an hour with a
  // leading zero together with uppercase "PM".
  for (const std::string& s : {std::string("September 03, 1993 9:29 pm GMT"),
                               std::string("September 3, 1993 21:29 GMT"),
                               std::string("September 3, 1993 09:29 PM GMT")})
    EXPECT_FALSE(std::regex_match(s, kBuildTime)) << s;
}

}  // namespace
