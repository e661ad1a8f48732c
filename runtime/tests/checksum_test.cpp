// The checksum through its interface: the worked examples and a slow model.
#include <gtest/gtest.h>

#include "runtime/interfaces/Checksum.h"
#include "runtime/tests/units_test_util.h"

extern "C" Word KR_install_ChecksumImpl(Word);
extern "C" Word KR_run_ChecksumImpl(Word);

namespace {

// The checksum as written: end-around carry, then a one-bit left rotation.
uint16_t Model(uint16_t c, const std::vector<uint16_t>& words) {
  for (uint16_t w : words) {
    // Adds with an end-around carry, then rotates left by one bit. Starting from 0, the word
    // 0x8000 gives t = 0x8000 with no carry, and the rotation makes it 0x0001, which matches the
    // second example.
    uint32_t t = uint32_t(c) + w;
    // Folds any carry out of bit 15 back into bit 0. For example, 0xFFFF + 0x0002 = 0x10001
    // becomes 0x0001 + 0x0001 = 0x0002.
    t = (t & 0xFFFF) + (t >> 16);
    uint16_t s = uint16_t(t);
    c = uint16_t(s << 1 | s >> 15);
  }
  // A final value of 0xFFFF is reported as 0. So the bytes FF FF from 0, and the initial value
  // 0xFFFF with no words, both give 0.
  return c == 0xFFFF ? 0 : c;
}

InterfaceRecord* Bind() {
  // Static, so both tests share one install and import of the checksum unit.
  static InterfaceRecord* r = unittest::InstallAndImport(KR_install_ChecksumImpl,
                                                         KR_run_ChecksumImpl, Checksum::kInterface);
  return r;
}

}  // namespace

TEST(Checksum, Examples) {
  InterfaceRecord* r = Bind();
  struct {
    uint16_t initial;
    std::vector<uint8_t> bytes;
    uint16_t expect;
  } cases[] = {{0, {0x00, 0x01}, 0x0002},
               {0, {0x80, 0x00}, 0x0001},
               {0, {0xFF, 0xFF}, 0x0000},
               {0, {'a', 'b', 'c', 0}, 0x4B8A},
               {0x1234, {0x00, 0x01, 0x00, 0x02}, 0x48D8},
               {0x1234, {}, 0x1234},
               {0xFFFF, {}, 0x0000}};
  for (auto& c : cases)
    EXPECT_EQ(Checksum::ComputeChecksum(r, c.initial, c.bytes.size() / 2, c.bytes.data(), 0),
              c.expect)
        << std::hex << c.initial;
}

TEST(Checksum, MatchesModelFromAnyFirstIndex) {
  InterfaceRecord* r = Bind();
  unittest::Rng rng;
  SCOPED_TRACE(testing::Message() << "seed " << rng.seed);
  for (int iter = 0; iter < 2000; iter++) {
    std::vector<uint8_t> bytes(2 * rng.Below(64) + 2 * 16);
    for (auto& b : bytes) b = rng.Byte();
    // The buffer holds at least 16 words, and at most 7 are skipped at each end, so the count is
    // never below 2.
    Word first = rng.Below(8), count = bytes.size() / 2 - first - rng.Below(8);
    std::vector<uint16_t> words;
    for (Word i = first; i < first + count; i++)
      words.push_back(uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    uint16_t c = uint16_t(rng.gen());
    ASSERT_EQ(Checksum::ComputeChecksum(r, c, count, bytes.data(), first), Model(c, words));
  }
}
