// ChecksumImpl: a 16-bit ones'-complement add-and-rotate checksum. Each 16-bit unit is
// first byte x 256 + second byte; the sum carries end-around and is rotated left one bit
// per unit; a final 0xFFFF (ones'-complement minus zero) is given as 0.
#include "runtime/interfaces/Checksum.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {

TAVRO_MODULE_WHAT("ChecksumImpl");
constexpr UnitTypeString kFrameType(StampOf("ChecksumImpl"), 0);

struct Frame {
  ProcDescriptor main;
  ProcDescriptor computeChecksum;
  InterfaceRecord* checksum;
} F;

Word MainBody(Word self) {
  (void)self;
  return 0;
}

Word ComputeChecksum(Word c, Word count, Word base, Word first, Word self) {
  (void)self;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(base) + 2 * first;
  uint32_t sum = uint32_t(c) & 0xFFFF;
  for (Word i = 0; i < count; i++, p += 2) {
    uint32_t t = sum + ((uint32_t(p[0]) << 8) | p[1]);
    t = (t & 0xFFFF) + (t >> 16);
    t <<= 1;
    t = (t & 0xFFFF) + (t >> 16);
    sum = t & 0xFFFF;
  }
  return sum == 0xFFFF ? 0 : sum;
}

}  // namespace

extern "C" Word KR_install_ChecksumImpl(Word x) {
  F.main = Proc(&MainBody);
  F.computeChecksum = Proc(&ComputeChecksum);
  KR_DeclareGlobalFrame("ChecksumImpl", &F, KR_GetTypeIndexS(kFrameType.get()), &F.main);
  F.checksum = KR_ExportInterface("Checksum", Checksum::TypeIndex(), Checksum::kSlots);
  KR_ExportProcS(F.checksum, &F.computeChecksum, PackedWords(Checksum::kComputeChecksum, 4, 1));
  return x;
}

extern "C" Word KR_run_ChecksumImpl(Word x) {
  KR_Start(&F);
  return x;
}
