// The type registry: indexes from 4 in registration order, equality by length and bytes,
// lookups that do not register, the registry's hash against a reference model.
#include <random>

#include "runtime/tests/install_test_util.h"
#include "tests/test_seed.h"

using namespace insttest;
using namespace tavro::inst;

namespace {

// A text record with room for 40 bytes; maxLength set separately from length.
struct Text {
  uint8_t hdr[4];
  uint8_t bytes[40];
  Text(const std::vector<uint8_t>& b, size_t maxLength) : hdr{}, bytes{} {
    hdr[0] = uint8_t(b.size() >> 8);
    hdr[1] = uint8_t(b.size());
    hdr[2] = uint8_t(maxLength >> 8);
    hdr[3] = uint8_t(maxLength);
    for (size_t i = 0; i < b.size(); i++) bytes[i] = b[i];
  }
  TypeString get() const { return reinterpret_cast<TypeString>(this); }
};

TEST(InstallRegistry, IndexesStartAtFourAndRepeatForTheSameString) {
  static Text a({0xAF, 1, 2, 3}, 4), b({0xAF, 1, 2, 4}, 4);
  EXPECT_EQ(KR_GetTypeIndexS(a.get()), 4u);
  EXPECT_EQ(KR_GetTypeIndexS(a.get()), 4u);
  KR_TypeIndex ib = KR_GetTypeIndex(b.get(), 0, nullptr);
  EXPECT_GT(ib, 4u);
  EXPECT_EQ(KR_GetTypeIndexS(b.get()), ib);
  EXPECT_EQ(TypeStringOf(4, true), a.get());
  EXPECT_EQ(TypeStringOf(ib, false), b.get());
  EXPECT_EQ(TypeStringOf(0, true), nullptr);
  EXPECT_EQ(TypeStringOf(100000, true), nullptr);
}

TEST(InstallRegistry, SameBytesDifferentMaxLengthAreOneType) {
  static Text a({0x8E, 0xAF, 7}, 3), b({0x8E, 0xAF, 7}, 40), c({0x8E, 0xAF}, 40);
  KR_TypeIndex ia = KR_GetTypeIndexS(a.get());
  EXPECT_EQ(KR_GetTypeIndexS(b.get()), ia);
  EXPECT_NE(KR_GetTypeIndexS(c.get()), ia);  // a prefix is another type
}

TEST(InstallRegistry, UnmonitoredFindDoesNotRegister) {
  static Text a({1, 2, 3, 4, 5}, 5);
  FoundType f = Register(a.get(), 0, nullptr, true);
  EXPECT_EQ(f.found, 0u);
  EXPECT_EQ(f.index, 0u);
  EXPECT_EQ(Register(a.get(), 0, nullptr, true).found, 0u);
  FoundType g = Register(a.get(), 0, nullptr, false);
  EXPECT_EQ(g.found, 0u);
  EXPECT_NE(g.index, 0u);
  FoundType h = Register(a.get(), 0, nullptr, true);
  EXPECT_EQ(h.found, 1u);
  EXPECT_EQ(h.index, g.index);
}

TEST(InstallRegistry, NonZeroCheckWordRaisesAndRegistersNothing) {
  static Text a({9, 9}, 2);
  Caught c = Catching(0, [] { KR_GetTypeIndex(a.get(), 1, nullptr); }, 2);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], 0u);
  EXPECT_EQ(c.args[1], W(a.get()));
  EXPECT_EQ(Register(a.get(), 0, nullptr, true).found, 0u);
}

// Reference: the ones'-complement sum of the 16-bit units (odd tail padded with 0), each
// step followed by a one-bit left rotation of the 16-bit sum; all ones reads as 0.
uint32_t ReferenceHash(const std::vector<uint8_t>& b) {
  uint32_t h = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    uint32_t unit = uint32_t(b[i]) * 256 + (i + 1 < b.size() ? b[i + 1] : 0);
    uint64_t sum = uint64_t(h) + unit;
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    uint32_t s = uint32_t(sum);
    h = ((s << 1) | (s >> 15)) & 0xFFFF;
  }
  return h == 0xFFFF ? 0 : h;
}

TEST(InstallRegistry, HashMatchesTheReferenceModel) {
  uint32_t seed = uint32_t(unittest::TestSeed());
  std::mt19937 gen(seed);
  for (int n = 0; n < 2000; n++) {
    std::vector<uint8_t> b(gen() % 40);
    for (auto& x : b) x = uint8_t(gen());
    Text t(b, 40);
    ASSERT_EQ(TypeStringHash(t.get()), ReferenceHash(b)) << "seed " << seed << " case " << n;
  }
  EXPECT_EQ(TypeStringHash(Text({}, 0).get()), 0u);
}

TEST(InstallRegistry, OddLengthStringsHashAlikeWhateverFollowsThem) {
  Text a({1, 2, 3}, 4), b({1, 2, 3}, 4);
  a.bytes[3] = 0x55;
  b.bytes[3] = 0xAA;
  EXPECT_EQ(TypeStringHash(a.get()), TypeStringHash(b.get()));
  EXPECT_TRUE(TypeStringEqual(a.get(), b.get()));
}

}  // namespace
