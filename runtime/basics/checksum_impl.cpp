// ChecksumImpl: a 16-bit ones'-complement add-and-rotate checksum. Each 16-bit unit is
// first byte x 256 + second byte; the sum carries end-around and is rotated left one bit
// per unit; a final 0xFFFF (ones'-complement minus zero) is given as 0.
#include "runtime/interfaces/Checksum.h"
#include "runtime/unit.h"

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ChecksumImpl"};

struct Frame {
  InterfaceRecord* checksum;
} F;

uint16_t ComputeChecksum(uint16_t c, Word count, const void* base, Word first) {
  const uint8_t* p = static_cast<const uint8_t*>(base) + 2 * first;
  uint32_t sum = c;
  for (Word i = 0; i < count; i++, p += 2) {
    uint32_t t = sum + ((uint32_t(p[0]) << 8) | p[1]);
    t = (t & 0xFFFF) + (t >> 16);
    t <<= 1;
    t = (t & 0xFFFF) + (t >> 16);
    sum = t & 0xFFFF;
  }
  return sum == 0xFFFF ? 0 : uint16_t(sum);
}

}  // namespace

extern "C" Word KR_install_ChecksumImpl(Word x) {
  kModule.Declare(&F);
  F.checksum = tavro::Export(Checksum::kInterface);
  tavro::ExportProc<Checksum::ComputeChecksum, ComputeChecksum>(F.checksum);
  return x;
}

TAVRO_MODULE_RUN(ChecksumImpl, F)
