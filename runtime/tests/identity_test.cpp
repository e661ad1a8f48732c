// ProcessorFace and ZTN through their interface records, and the host-number routine.
#include <cstring>

#include "base/interfaces/AtomPrivate.h"
#include "runtime/interfaces/ProcessorFace.h"
#include "runtime/interfaces/ZTN.h"
#include "runtime/tests/units_test_util.h"

using namespace unittest;

namespace {

// The AtomPrivate interface record, needed to make atoms.
InterfaceRecord* Atoms() { return CoreInterface(AtomPrivate::kInterface); }

// Lays out a text record: bytes 0-1 and 2-3 are two big-endian 16-bit counts, length and maximum
// length, both set to n with the high bytes zero. A name therefore must be shorter than 256 bytes
// and, with the 4-byte header, fit in 60. The static buffer is overwritten by each call.
Word Atom(const char* name) {
  static uint8_t text[64];
  const size_t n = std::strlen(name);
  text[0] = text[2] = 0;
  text[1] = text[3] = uint8_t(n);
  std::memcpy(text + 4, name, n);
  return tavro::W(AtomPrivate::UnsafeMakeAtomFromString(Atoms(), reinterpret_cast<TextRec*>(text)));
}

TEST(Identity, HostNumberAndProcessorId) {
  // Filled with 9s so the compare below shows that only the first six bytes are written and bytes
  // 6-7 keep their 9.
  uint8_t six[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(KR_getztnhostid(six), six);
  const uint8_t expected[8] = {0, 1, 2, 3, 4, 5, 9, 9};
  EXPECT_EQ(std::memcmp(six, expected, 8), 0);
  EXPECT_EQ(KR_getztnhostid(nullptr), nullptr);
  EXPECT_EQ(KR_GetProcessorType(), 1u);

  InterfaceRecord* r = CoreInterface(ProcessorFace::kInterface);
  const ProcessorFace::ProcessorID* id = ProcessorFace::ProcessorId(r);
  // Eight bytes: the six host-number bytes followed by two zeros.
  const uint8_t idBytes[8] = {0, 1, 2, 3, 4, 5, 0, 0};
  EXPECT_EQ(std::memcmp(id->bytes, idBytes, 8), 0);
  EXPECT_EQ(ProcessorFace::GetProcessorType(r), 1);
  // The last type is 3, matching the four names indexed 0 to 3 below.
  EXPECT_EQ(ProcessorFace::LastProcessorType(r), 3);
}

TEST(Identity, ProcessorTypeNamesAreAtoms) {
  InterfaceRecord* r = CoreInterface(ProcessorFace::kInterface);
  const char* names[] = {"sun3", "sun4", "rs6000", "decstation"};
  for (int32_t t = 0; t < 4; t++) {
    // Each type maps to its name's atom, and that atom maps back to the same type.
    EXPECT_EQ(ProcessorFace::GetProcessorTypeName(r, uint32_t(t)), Atom(names[t])) << t;
    EXPECT_EQ(ProcessorFace::ProcessorTypeFromName(r, Atom(names[t])), t);
  }
  EXPECT_EQ(ProcessorFace::GetProcessorTypeName(r, 1), Atom("sun4"));  // this build's type
  // Any type past 3, up to the largest uint32, gives the "unknown" atom; that atom, an unlisted
  // name and atom 0 all map back to -1.
  for (uint32_t t : {4u, 5u, 0xFFFFFFFFu})
    EXPECT_EQ(ProcessorFace::GetProcessorTypeName(r, t), Atom("unknown")) << t;
  EXPECT_EQ(ProcessorFace::ProcessorTypeFromName(r, Atom("unknown")), -1);
  EXPECT_EQ(ProcessorFace::ProcessorTypeFromName(r, Atom("vax")), -1);
  EXPECT_EQ(ProcessorFace::ProcessorTypeFromName(r, 0), -1);
}

TEST(Identity, ThisHost) {
  InterfaceRecord* r = CoreInterface(ZTN::kInterface);
  ZTN::Host h;
  // Filled with 0xEE so that writing fewer bytes than sizeof h would fail the compare with the
  // processor id.
  std::memset(&h, 0xEE, sizeof h);
  ZTN::GetThisHost(r, &h);
  EXPECT_EQ(std::memcmp(&h, ProcessorFace::ProcessorId(CoreInterface(ProcessorFace::kInterface)),
                        sizeof h),
            0);
  EXPECT_FALSE(ZTN::IsMulticastHost(r, &h));  // first byte 0
  // In the cases checked, odd first bytes (1, 3 and 0xFF) count as multicast, while 0 and 2 do
  // not.
  for (uint8_t first : {1, 3, 0xFF}) {
    h.bytes[0] = first;
    EXPECT_TRUE(ZTN::IsMulticastHost(r, &h)) << int(first);
  }
  h.bytes[0] = 2;
  EXPECT_FALSE(ZTN::IsMulticastHost(r, &h));
}

}  // namespace
