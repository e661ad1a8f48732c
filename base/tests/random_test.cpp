// Random through its interface record: the default sequence and seed scaling as golden
// values, small ranges, ChooseInt against the rejection rule on a twin stream, errors, and
// several processes drawing from one stream.
#include <algorithm>
#include <vector>

#include "base/interfaces/Random.h"
#include "platform/kernel/tests/kernel_test_util.h"
#include "runtime/tests/units_test_util.h"

using namespace unittest;
using Random::StreamRep;

namespace {

InterfaceRecord* Rnd() { return CoreInterface(Random::kInterface); }

std::vector<int32_t> Draw(StreamRep* s, int n) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; i++) v.push_back(Random::NextInt(Rnd(), s));
  return v;
}

// Golden values: seed used, the first twelve values, and values 55, 56 and 60 (the 55th
// and 56th come from different generation passes).
struct Golden {
  int32_t range, seed, seedUsed;
  int32_t first[12];
  int32_t v55, v56, v60;
};
const Golden kGolden[] = {
    {0, 0, 1354117939,
     {186676874, 746808286, 719037052, 167055286, 1664655033, 1645968308, 1548179889,
      150012965, 1188659781, 1511637962, 1878285726, 1325823762},
     1520778505, 1088500684, 1133273481},
    {100, 1, 27, {90, 18, 20, 30, 77, 40, 21, 13, 89, 10, 58, 50}, 29, 32, 41},
    {1000, 0, 849, {206, 764, 122, 512, 135, 432, 823, 13, 997, 720, 80, 400}, 619, 132, 589},
    {10, 12345, 5, {4, 2, 8, 8, 9, 8, 9, 3, 1, 0, 6, 0}, 9, 2, 3},
    {2, 0, 1, {0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0}, 1, 0, 1},
    {7, 99, 3, {6, 6, 4, 5, 6, 5, 5, 1, 5, 4, 6, 5}, 5, 3, 4},
};

void ExpectGolden(StreamRep* s, const Golden& g) {
  EXPECT_EQ(int32_t(s->seed), g.seedUsed) << g.range << " " << g.seed;
  std::vector<int32_t> v = Draw(s, 60);
  EXPECT_EQ(std::vector<int32_t>(v.begin(), v.begin() + 12),
            std::vector<int32_t>(g.first, g.first + 12))
      << g.range << " " << g.seed;
  EXPECT_EQ(v[54], g.v55);
  EXPECT_EQ(v[55], g.v56);
  EXPECT_EQ(v[59], g.v60);
}

TEST(Random, GoldenSequencesAndSeedScaling) {
  for (const Golden& g : kGolden) ExpectGolden(Random::Create(Rnd(), g.range, g.seed), g);
  // A range of 0 or less is the default range; seed 0 the default seed.
  ExpectGolden(Random::Create(Rnd(), -7, 0), kGolden[0]);
  // The default stream is Create(0, 0), drawn through NIL by both procedures.
  std::vector<int32_t> v = Draw(nullptr, 11);
  EXPECT_EQ(v, std::vector<int32_t>(kGolden[0].first, kGolden[0].first + 11));
  EXPECT_EQ(Random::ChooseInt(Rnd(), nullptr, 0, 2147483646), kGolden[0].first[11]);
}

TEST(Random, SeedFromTheClockAndSmallRanges) {
  StreamRep* s = Random::Create(Rnd(), 0, -1);
  const int32_t bound = 2147483647, c = bound / 10;
  EXPECT_GE(int32_t(s->seed), c);
  EXPECT_LE(int32_t(s->seed), bound - c);
  // Every value of every stream is in [0, range), the small ranges included.
  for (int32_t range : {1, 2, 3, 5, 9, 10, 11, 1000, 65536}) {
    for (int32_t seed : {0, 1, 2, 7, 1000000, 2147483647}) {
      StreamRep* t = Random::Create(Rnd(), range, seed);
      EXPECT_LE(int32_t(t->seed), range);
      for (int32_t x : Draw(t, 200)) ASSERT_TRUE(x >= 0 && x < range) << range << " " << seed;
    }
  }
  for (int32_t x : Draw(Random::Create(Rnd(), 1, 5), 120)) EXPECT_EQ(x, 0);
}

// ChooseInt by the rejection rule, drawing from `twin`.
int32_t ReferenceChoose(StreamRep* twin, uint32_t modulus, int32_t min, int32_t max) {
  const uint32_t n = uint32_t(max) - uint32_t(min) + 1;
  for (;;) {
    const uint32_t e = uint32_t(Random::NextInt(Rnd(), twin));
    if (e < n) return int32_t(uint32_t(min) + e);
    const uint32_t f = e % n;
    if (e - f <= modulus - n) return int32_t(uint32_t(min) + f);
  }
}

TEST(Random, ChooseIntFollowsTheRejectionRule) {
  Rng rng;
  SCOPED_TRACE(testing::Message() << "seed " << rng.seed);
  for (int round = 0; round < 200; round++) {
    const int32_t range = rng.Below(2) ? 0 : int32_t(rng.Below(1000) + 1);
    const uint32_t modulus = range > 0 ? uint32_t(range) : 0x80000000u;
    const int32_t seed = int32_t(rng.gen() >> 1);  // a negative seed would come from the clock
    StreamRep* s = Random::Create(Rnd(), range, seed);
    StreamRep* twin = Random::Create(Rnd(), range, seed);
    for (int k = 0; k < 20; k++) {
      const uint32_t width = 1 + rng.Below(std::min(modulus, 1u << rng.Below(31)));
      const int32_t min = int32_t(rng.gen()) >> rng.Below(31);
      const int32_t max = int32_t(uint32_t(min) + width - 1);
      if (max < min) continue;  // the interval would wrap past INT's top
      const int32_t x = Random::ChooseInt(Rnd(), s, min, max);
      ASSERT_EQ(x, ReferenceChoose(twin, modulus, min, max)) << min << " " << max;
      ASSERT_TRUE(x >= min && x <= max);
    }
  }
  // One value: one draw.
  StreamRep* s = Random::Create(Rnd(), 0, 0);
  EXPECT_EQ(Random::ChooseInt(Rnd(), s, 5, 5), 5);
  EXPECT_EQ(Random::NextInt(Rnd(), s), kGolden[0].first[1]);
}

TEST(Random, BadRangesAndBadStreams) {
  InterfaceRecord* r = Rnd();
  StreamRep* ten = Random::Create(r, 10, 3);
  const struct {
    StreamRep* s;
    int32_t min, max;
  } bad[] = {{nullptr, 3, 2},
             {nullptr, INT32_MIN, INT32_MAX},
             {ten, 0, 10},  // 11 values, range 10
             {ten, 5, -5},
             {nullptr, -1, INT32_MAX}};  // 2^31 + 1 values
  for (auto b : bad)
    EXPECT_TRUE(Catching(Random::BadRange(r), [&] { Random::ChooseInt(r, b.s, b.min, b.max); }).raised)
        << b.min << " " << b.max;
  EXPECT_FALSE(Catching(Random::BadRange(r), [&] { Random::ChooseInt(r, ten, -3, 6); }).raised);
  EXPECT_FALSE(Catching(Random::BadRange(r), [&] { Random::ChooseInt(r, nullptr, -1, INT32_MAX - 1); }).raised);
  // A stream whose state is NIL or not a generator state.
  auto* fake = static_cast<StreamRep*>(KR_NewObject(sizeof(StreamRep), 0));
  for (void* state : {static_cast<void*>(nullptr), KR_NewObject(64, 0)}) {
    fake->state = state;
    EXPECT_TRUE(Catching(KR_UnnamedError, [&] { Random::NextInt(r, fake); }).raised);
    EXPECT_TRUE(Catching(KR_UnnamedError, [&] { Random::ChooseInt(r, fake, 0, 1); }).raised);
  }
}

TEST(Random, ProcessesSharingAStreamNeitherLoseNorRepeatValues) {
  constexpr int kThreads = 4, kEach = 5000;
  StreamRep* shared = Random::Create(Rnd(), 0, 77);
  StreamRep* twin = Random::Create(Rnd(), 0, 77);
  static StreamRep* stream;
  static std::vector<int32_t> got[kThreads];
  static std::atomic<int> next{0};
  stream = shared;
  std::function<Word()> body = [] {
    std::vector<int32_t>& mine = got[next++];
    for (int i = 0; i < kEach; i++) mine.push_back(Random::NextInt(Rnd(), stream));
    return Word(0);
  };
  ProcessId p[kThreads];
  for (auto& process : p) process = kernel_test::Spawn(&body);
  for (auto& process : p) kernel_test::Join(process);
  std::vector<int32_t> all, expected = Draw(twin, kThreads * kEach);
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

}  // namespace
