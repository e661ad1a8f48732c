// RandomImpl: streams of pseudo-random integers from a subtractive (lagged-difference)
// generator with 55 words of state (lags 24 and 55), each stream with its range, seed and
// lock, and a default stream for callers that pass NIL.
//
// Every state value lies in [0, modulus): the seed and the first step are reduced modulo
// the modulus before they enter the state, so small ranges (1 to 9) give values in range.
#include <cstdlib>

#include "base/interfaces/Random.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using Random::StreamRep;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"RandomImpl"};
constexpr tavro::VersionStamp kStamp = tavro::StampOf("RandomImpl");
constexpr tavro::UnitTypeString kStreamType(kStamp, 1);
constexpr tavro::UnitTypeString kStateType(kStamp, 2);

constexpr int32_t kDefaultSeed = 1354117939;  // 0x50B63333
constexpr int64_t kDefaultModulus = int64_t(1) << 31;
constexpr int kLength = 55, kShortLag = 24, kSeedStep = 21;

struct RandomState {
  MonitorLock lock;
  int32_t values[kLength + 1];  // [1..55]; [0] is not used
  int32_t index;                // 1..55: the value last returned
  uint32_t modulus;
};

struct Frame {
  StreamRep* defaultStream;  // made by the main body
  KR_TypeIndex streamType, stateType;
  Word badRange;  // ERROR identity
  InterfaceRecord* random;
} F;

// a - b within [0, modulus) for a, b in it.
inline int32_t Sub(int32_t a, int32_t b, int64_t modulus) {
  int64_t d = int64_t(a) - b;
  return int32_t(d < 0 ? d + modulus : d);
}

// One generation pass: 55 new values.
void Generate(RandomState* s) {
  const int64_t m = s->modulus;
  int32_t* v = s->values;
  for (int i = 1; i <= kShortLag; i++) v[i] = Sub(v[i], v[i + kLength - kShortLag], m);
  for (int i = kShortLag + 1; i <= kLength; i++) v[i] = Sub(v[i], v[i - kShortLag], m);
}

StreamRep* Create(int32_t range, int32_t seed) {
  auto* state = static_cast<RandomState*>(KR_NewObject(sizeof(RandomState), F.stateType));
  auto* stream = static_cast<StreamRep*>(KR_NewObject(sizeof(StreamRep), F.streamType));
  const int64_t modulus = range > 0 ? range : kDefaultModulus;
  const int64_t bound = range > 0 ? range : kDefaultModulus - 1;
  const int64_t c = bound / 10;
  int64_t s = seed;
  if (s < 0) {
    const int32_t ticks = int32_t(KR_TicksSinceBoot());
    s = ticks == INT32_MIN ? INT32_MAX : std::abs(ticks);
  }
  if (s == 0) s = kDefaultSeed;
  while (s < c) s *= 3;
  while (s > bound - c) s /= 3;
  stream->seed = Word(s);
  stream->state = state;

  state->modulus = uint32_t(modulus);
  int32_t* v = state->values;
  int32_t j = int32_t(s % modulus), k = int32_t(1 % modulus);
  v[kLength] = j;
  for (int i = 1; i < kLength; i++) {
    v[(kSeedStep * i) % kLength] = k;
    const int32_t next = Sub(j, k, modulus);
    j = k;
    k = next;
  }
  Generate(state);
  Generate(state);
  state->index = 1;
  return stream;
}

RandomState* StateOf(StreamRep* stream) {
  if (stream == nullptr) stream = F.defaultStream;
  void* state = stream->state;
  if (state == nullptr || KR_GetReferentType(state) != F.stateType)
    KR_RaiseError(KR_UnnamedError, nullptr);
  return static_cast<RandomState*>(state);
}

int32_t Next(RandomState* s) {
  return tavro::WithMonitor(&s->lock, [s] {
    int i = s->index - 1;
    if (i == 0) {
      Generate(s);
      i = kLength;
    }
    s->index = i;
    return s->values[i];
  });
}

int32_t NextInt(StreamRep* stream) { return Next(StateOf(stream)); }

int32_t ChooseInt(StreamRep* stream, int32_t min, int32_t max) {
  if (min > max) KR_RaiseError(tavro::W(&F.badRange), nullptr);
  const uint32_t n = uint32_t(max) - uint32_t(min) + 1;
  RandomState* s = StateOf(stream);
  if (n == 0 || n > s->modulus) KR_RaiseError(tavro::W(&F.badRange), nullptr);
  uint32_t result;
  for (;;) {
    const uint32_t e = uint32_t(Next(s));
    if (e < n) {
      result = e;
      break;
    }
    const uint32_t f = e % n;
    if (e - f <= s->modulus - n) {  // not in the last, incomplete block of n
      result = f;
      break;
    }
  }
  return int32_t(uint32_t(min) + result);
}

void MainBody() { F.defaultStream = Create(0, 0); }

}  // namespace

extern "C" Word KR_install_RandomImpl(Word x) {
  F.streamType = KR_GetTypeIndexS(kStreamType.get());
  F.stateType = KR_GetTypeIndexS(kStateType.get());
  kModule.Declare<MainBody>(&F);
  F.random = tavro::Export(Random::kInterface);
  tavro::ExportProc<Random::Create, Create>(F.random);
  tavro::ExportProc<Random::NextInt, NextInt>(F.random);
  tavro::ExportProc<Random::ChooseInt, ChooseInt>(F.random);
  tavro::ExportVar(F.random, Random::BadRange, &F.badRange);
  return x;
}

TAVRO_MODULE_RUN(RandomImpl, F)
