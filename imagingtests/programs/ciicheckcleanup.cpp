// ciicheckcleanup: clean-up objects registered with the device, then the cones scene.
// The device calls the objects still registered when it is destroyed; each call paints a
// rectangle and leaves the next one shifted and lighter.
#include "imagingtests/cii.h"
#include "imagingtests/programs/ciicones.h"
#include "imagingtests/programs/program.h"

extern "C" CII_RES Bye(CII_CleanupObject self, CII_Handle h);
extern "C" CII_RES register_ciicheckcleanup(CII_Handle h);

namespace {

struct Bye_Data_Rep {
  CII_RectangleRep rect;
  float gray;
};

// Registered objects outlive the registration, so they are static.
Bye_Data_Rep data1{{60, 100, 30, 20}, 0.9f};
Bye_Data_Rep data2{{50, 114, 100, 3}, 0};
CII_CleanupObjectRep clean1{&data1, Bye};
CII_CleanupObjectRep clean2{&data2, Bye};

}  // namespace

extern "C" CII_RES Bye(CII_CleanupObject self, CII_Handle h) {
  Bye_Data_Rep* d = static_cast<Bye_Data_Rep*>(self->data);
  CII_TRY(h->SetGray(h, &d->gray));
  CII_RES res = h->MaskRectangle(h, &d->rect);
  if (res != CII_RES_ok) return res;
  d->rect.x += d->rect.w / 2;
  d->rect.y += d->rect.h / 2;
  d->gray = float(d->gray * 0.8);
  return res;
}

extern "C" CII_RES register_ciicheckcleanup(CII_Handle h) {
  CII_TRY(h->RegisterCleanupObject(h, &clean1));
  CII_TRY(h->RegisterCleanupObject(h, &clean2));
  CII_TRY(h->RegisterCleanupObject(h, &clean2));
  CII_TRY(h->RegisterCleanupObject(h, &clean1));
  CII_TRY(h->RegisterCleanupObject(h, &clean1));
  CII_TRY(h->UnRegisterCleanupObject(h, &clean1));
  return h->UnRegisterCleanupObject(h, &clean2);
}

extern "C" Word KR_run_ciicheckcleanup(Word x) {
  CII_Handle h = CII_TestDevice();
  register_ciicheckcleanup(h);
  run_ciicones(h);
  h->Destroy(h);
  return x;
}
