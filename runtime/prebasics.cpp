// Pre-basics: services that exist before ordinary modules run. The host's environment
// variables (read in place from the live environment vector), the thread start procedure
// every process runs under (an ABORTED root ends its process quietly with result 0), one
// character of debug output, and word allocation in the collected heap. The package
// TavroPreBasicsPackage runs them through its one module StartTavroPreBasics.
#include <gc.h>
#include <unistd.h>

#include <cstring>

#include "runtime/unit.h"

using namespace tavro;

extern "C" {
char** KR_environ = nullptr;  // set by KR_run_KREnvironImpl
Word KR_install_TavroPreBasicsOther(Word x);
Word KR_run_TavroPreBasicsOther(Word x);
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

// ---- KREnvironImpl ---------------------------------------------------------------------

namespace {
[[gnu::used]] constexpr Module kKREnvironImpl{"KREnvironImpl"};
}  // namespace

extern "C" Word KR_install_KREnvironImpl(Word x) { return x; }
extern "C" Word KR_run_KREnvironImpl(Word x) {
  KR_environ = environ;
  return x;
}

// ---- BulletproofVestImpl: the thread start procedure --------------------------------------

namespace {

[[gnu::used]] constexpr Module kBulletproofVestImpl{"BulletproofVestImpl"};

struct RootRecord {
  Word root;    // the process's root procedure value
  Word result;  // its one-word result
};

Word RootBody(Word data) {
  auto r = As<RootRecord*>(data);
  r->result = CallAs<Word()>(As<const ProcDescriptor*>(r->root));
  return 0;
}

Word RootCatch(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
               const ProcDescriptor* self) {
  (void)data, (void)results, (void)args, (void)self;
  if (signal == KR_Aborted) {
    answer->code = kCatchExit;
    answer->value = 1;
  } else {
    answer->code = kCatchReject;
  }
  return 0;
}

// Runs the root procedure under a catch that ends an aborted process quietly.
Word ThreadStart(Word root) {
  RootRecord record{root, 0};
  Word exited = KR_Enable(W(&RootBody), W(&RootCatch), W(&record));
  return exited == 0 ? record.result : 0;
}

}  // namespace

extern "C" Word KR_install_BulletproofVestImpl(Word x) {
  KR_RegisterThreadStartProc(&ProcOf<ThreadStart>);
  return x;
}
extern "C" Word KR_run_BulletproofVestImpl(Word x) { return x; }

// ---- TavroPreBasicsOther ---------------------------------------------------------------

namespace {
[[gnu::used]] constexpr Module kTavroPreBasicsOther{"TavroPreBasicsOther"};
}  // namespace

extern "C" Word KR_install_TavroPreBasicsOther(Word x) {
  KR_install_KREnvironImpl(0);
  KR_install_BulletproofVestImpl(0);
  return x;
}
extern "C" Word KR_run_TavroPreBasicsOther(Word x) {
  KR_install_TavroPreBasicsOther(0);
  KR_run_KREnvironImpl(0);
  KR_run_BulletproofVestImpl(0);
  return x;
}
extern "C" Word KR_install_tavroprebasicsother(Word x) {
  return KR_install_TavroPreBasicsOther(x);
}
extern "C" Word KR_run_tavroprebasicsother(Word x) { return KR_run_TavroPreBasicsOther(x); }

// ---- StartTavroPreBasics -----------------------------------------------------------------

namespace {
[[gnu::used]] constexpr Module kStartTavroPreBasics{"StartTavroPreBasics"};
struct StartFrame {
  Word unused;  // the module keeps no state
} startFrame;
void StartMainBody() { KR_run_TavroPreBasicsOther(0); }
}  // namespace

extern "C" Word KR_install_StartTavroPreBasics(Word x) {
  kStartTavroPreBasics.Declare<StartMainBody>(&startFrame);
  return x;
}
TAVRO_MODULE_RUN(StartTavroPreBasics, startFrame)

// ---- TavroPreBasicsPackage -------------------------------------------------------------

TAVRO_PACKAGE_WHAT(TavroPreBasicsPackage);

namespace {
ConfigRep* firstControl = nullptr;
}  // namespace

extern "C" Word KR_install_TavroPreBasicsPackage(Word x) {
  firstControl = InstallPackage("TavroPreBasicsPackage", {}, {KR_install_StartTavroPreBasics},
                                {"StartTavroPreBasics"});
  return x;
}

TAVRO_PACKAGE_RUN_UNLOAD(TavroPreBasicsPackage)
