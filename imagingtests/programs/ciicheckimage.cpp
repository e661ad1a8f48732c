// ciicheckimage: the built-in image streamed through an image source, turned, scaled and
// mapped through a parabolic transfer curve.
#include "imagingtests/cii.h"
#include "imagingtests/programs/builtin_image.h"
#include "imagingtests/programs/program.h"
#include "imagingtests/programs/stream_image.h"
#include "imagingtests/programs/transfer.h"

#include <cstring>

extern "C" {
CII_RES run_ciicheckimage(CII_Handle h);
CII_RES run_ciicheckimage_withtransfer(CII_Handle h);
}

namespace {

// data: the next image byte. The device never asks for more than the image holds.
CII_RES memread(CII_ImageSource self, char* buffer, size_t count, size_t* delivered) {
  *delivered = count;
  const char* next = static_cast<const char*>(self->data);
  std::memcpy(buffer, next, count);
  self->data = const_cast<char*>(next + count);
  return CII_RES_ok;
}

CII_RES StreamTheImage(CII_Handle h, CII_SampleRange range, int transferCount,
                       float* transfer) {
  CII_ColorOperator co = nullptr;
  CII_TRY(h->MakeGrayColorOperator(h, &range, transferCount, transfer, &co));
  CII_ImageSourceObjectRep source{const_cast<unsigned char*>(ciiprograms::kBuiltinImage.data()),
                                  memread, ciiprograms::memdestroy};
  return ciiprograms::StreamBuiltinImage(h, co, 1, &source);
}

}  // namespace

extern "C" CII_RES run_ciicheckimage_withtransfer(CII_Handle h) {
  float transfer[256];
  ciiprograms::SetUpTransfer(transfer);
  return StreamTheImage(h, CII_SampleRange{1, 0}, 256, transfer);
}

extern "C" CII_RES run_ciicheckimage(CII_Handle h) {
  return StreamTheImage(h, CII_SampleRange{255, 0}, 0, nullptr);
}

extern "C" Word KR_run_ciicheckimage(Word x) {
  ciiprograms::RunOnTestDevice(run_ciicheckimage_withtransfer);
  return x;
}
