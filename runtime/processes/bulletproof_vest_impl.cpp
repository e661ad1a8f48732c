// BulletproofVestImpl: the thread start procedure every process runs under. It calls the
// process's root procedure under a catch that ends an aborted process quietly with result 0.
#include "runtime/unit.h"

using namespace tavro;

namespace {

[[gnu::used]] constexpr Module kModule{"BulletproofVestImpl"};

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
