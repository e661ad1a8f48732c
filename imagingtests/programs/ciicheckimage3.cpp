// ciicheckimage3: the built-in image streamed as RGB, every sample delivered three times
// as the three samples of one pixel; red and blue go through the parabolic transfer curve,
// green through the identity.
#include "imagingtests/cii.h"
#include "imagingtests/programs/builtin_image.h"
#include "imagingtests/programs/program.h"
#include "imagingtests/programs/stream_image.h"
#include "imagingtests/programs/transfer.h"

extern "C" CII_RES run_ciicheckimage3_withtransfer(CII_Handle h);

namespace {

struct MemData {
  const unsigned char* src;  // the next image byte
  int mod;                   // copies of it already delivered
};

// The device never asks for more than three copies of every image byte.
CII_RES memread(CII_ImageSource self, char* buffer, size_t count, size_t* delivered) {
  MemData* d = static_cast<MemData*>(self->data);
  *delivered = count;
  const unsigned char* src = d->src;
  int mod = d->mod;
  for (size_t i = 0; i < count; i++) {
    buffer[i] = static_cast<char>(*src);
    if (++mod == 3) {
      mod = 0;
      src++;
    }
  }
  d->src = src;
  d->mod = mod;
  return CII_RES_ok;
}

}  // namespace

extern "C" CII_RES run_ciicheckimage3_withtransfer(CII_Handle h) {
  CII_SampleRange range{1, 0};
  float transfer[256], identtransfer[256];
  ciiprograms::SetUpTransfer(transfer);
  ciiprograms::SetUpIdentityTransfer(identtransfer);
  CII_ColorOperator co = nullptr;
  CII_TRY(h->MakeRGBColorOperator(h, &range, 256, transfer, identtransfer, transfer, &co));
  MemData data{ciiprograms::kBuiltinImage.data(), 0};
  CII_ImageSourceObjectRep source{&data, memread, ciiprograms::memdestroy};
  return ciiprograms::StreamBuiltinImage(h, co, 3, &source);
}

extern "C" Word KR_run_ciicheckimage3(Word x) {
  ciiprograms::RunOnTestDevice(run_ciicheckimage3_withtransfer);
  return x;
}
