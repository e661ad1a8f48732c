// KREnvironImpl: the host's environment variables, read in place from the live environment
// vector, and the pre-basics services that need no module: one character of debug output
// and word allocation in the collected heap.
#include <gc.h>
#include <unistd.h>

#include <cstring>

#include "runtime/unit.h"

namespace {
[[gnu::used]] constexpr tavro::Module kModule{"KREnvironImpl"};
}  // namespace

extern "C" {
char** KR_environ = nullptr;  // set by KR_run_KREnvironImpl
}

// ---- environment variables ------------------------------------------------------------

extern "C" const char* KR_findenv(const char* name, Word* indexOut) {
  if (name == nullptr) return nullptr;
  // The name ends at its first '=' (so "A=anything" looks up A) or at its NUL. The vector
  // is read afresh on every call, so variables set or removed since start are seen.
  size_t n = std::strcspn(name, "=");
  char** env = environ;
  if (env == nullptr) return nullptr;
  for (Word i = 0; env[i] != nullptr; i++) {
    const char* e = env[i];
    if (std::strncmp(e, name, n) == 0 && e[n] == '=') {
      if (indexOut != nullptr) *indexOut = i;
      return e + n + 1;
    }
  }
  return nullptr;
}

extern "C" const char* KR_getenv(const char* name) {
  Word index;
  return KR_findenv(name, &index);
}

extern "C" Word KR_install_KREnvironImpl(Word x) { return x; }
extern "C" Word KR_run_KREnvironImpl(Word x) {
  KR_environ = environ;
  return x;
}

// ---- debug output and extension storage --------------------------------------------------

extern "C" Word KR_DebugPutChar(Word c) {
  KR_FPrintF(1, "%c", int(static_cast<signed char>(c)));
  return c;
}

// n Words of zeroed collected storage; NIL when the size does not fit or the heap is
// exhausted.
extern "C" void* KR_ExtensionAlloc(Word n) {
  if (n > SIZE_MAX / sizeof(Word)) return nullptr;
  return GC_malloc(n * sizeof(Word));
}
