// TavroPreBasicsPackage: the pre-basics, services that exist before ordinary modules run.
// Its one module StartTavroPreBasics runs the hand-written unit TavroPreBasicsOther, which
// installs and runs KREnvironImpl (environment variables) and BulletproofVestImpl (the
// thread start procedure).
#include "runtime/unit.h"

extern "C" {
Word KR_install_KREnvironImpl(Word x);
Word KR_run_KREnvironImpl(Word x);
Word KR_install_BulletproofVestImpl(Word x);
Word KR_run_BulletproofVestImpl(Word x);
}

// ---- TavroPreBasicsOther ---------------------------------------------------------------

namespace {
[[gnu::used]] constexpr tavro::Module kTavroPreBasicsOther{"TavroPreBasicsOther"};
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
[[gnu::used]] constexpr tavro::Module kStartTavroPreBasics{"StartTavroPreBasics"};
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

TAVRO_PACKAGE(TavroPreBasicsPackage) {
  return tavro::InstallPackage("TavroPreBasicsPackage", {},
                               {KR_install_StartTavroPreBasics}, {"StartTavroPreBasics"});
}
