// Catch phrases and raises beside their nearest C++ peers, in the same run:
//   KR_Enable on the normal path, alone and in 8 processes at once
//                                          vs a try block around the same call;
//   a monitored call (entry, catch, exit), written out and through tavro::WithMonitor
//                                          vs std::mutex lock/unlock around the call;
//   raise-and-resume / raise-and-exit through three catches
//                                          vs throw/catch across the same frames, the inner
//                                             two with a destructor and a catch of another
//                                             type (what UNWIND and a rejecting catch are).
#include <benchmark/benchmark.h>

#include <mutex>

#include "runtime/kr.h"
#include "runtime/monitor.h"

namespace {

Word gSignalWord;
const SignalId kSig = reinterpret_cast<SignalId>(&gSignalWord);

[[gnu::noinline]] Word Body(Word data) {
  benchmark::DoNotOptimize(data);
  return 0;
}
// Reached through a pointer the compiler cannot see through, like KR_Enable's body.
Word (*volatile gBody)(Word) = &Body;

Word RejectCatch(CatchAnswer*, Word, SignalId, void*, void*, const ProcDescriptor*) { return 0; }

// ---- the normal path ------------------------------------------------------------------

void BM_KR_Enable(benchmark::State& state) {
  Word body = reinterpret_cast<Word>(gBody);
  for (auto _ : state)
    benchmark::DoNotOptimize(KR_Enable(body, reinterpret_cast<Word>(&RejectCatch), 1));
}
BENCHMARK(BM_KR_Enable);

// Each benchmark thread is a process of its own (made before the timing starts); the
// threads share no catch, so a catch phrase must cost each what it costs alone. Run it on
// as many cores as threads to see contention.
void BM_KR_EnableConcurrent(benchmark::State& state) {
  ProcessId self;
  KR_GetCurrent(&self);
  Word body = reinterpret_cast<Word>(gBody);
  for (auto _ : state)
    benchmark::DoNotOptimize(KR_Enable(body, reinterpret_cast<Word>(&RejectCatch), 1));
}
BENCHMARK(BM_KR_EnableConcurrent)->Threads(8);

struct CppError {
  int code;
};

void BM_CppTryBlock(benchmark::State& state) {
  for (auto _ : state) {
    Word r;
    try {
      r = gBody(1);
    } catch (const CppError& e) {
      r = Word(e.code);
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CppTryBlock);
BENCHMARK(BM_CppTryBlock)->Threads(8);

// ---- monitored calls -------------------------------------------------------------------

MonitorLock gLock;

Word MonitorCatch(CatchAnswer*, Word data, SignalId s, void*, void*, const ProcDescriptor*) {
  if (s == KR_Unwind) KR_MonitorExit(reinterpret_cast<MonitorLock*>(data));
  return 0;
}

void BM_MonitoredCall(benchmark::State& state) {
  Word body = reinterpret_cast<Word>(gBody);
  for (auto _ : state) {
    KR_MonitorEntry(&gLock);
    benchmark::DoNotOptimize(KR_Enable(body, reinterpret_cast<Word>(&MonitorCatch),
                                       reinterpret_cast<Word>(&gLock)));
    KR_MonitorExit(&gLock);
  }
}
BENCHMARK(BM_MonitoredCall);

// The same through the helper every monitored module uses.
void BM_WithMonitorCall(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(tavro::WithMonitor(&gLock, [] { return gBody(1); }));
}
BENCHMARK(BM_WithMonitorCall);

std::mutex gMutex;

void BM_StdMutexCall(benchmark::State& state) {
  for (auto _ : state) {
    gMutex.lock();
    benchmark::DoNotOptimize(gBody(1));
    gMutex.unlock();
  }
}
BENCHMARK(BM_StdMutexCall);

// ---- raises through three catch phrases ----------------------------------------------------

struct RaiseLoop {
  benchmark::State* state;
};

Word ResumeCatch(CatchAnswer* a, Word, SignalId s, void*, void*, const ProcDescriptor*) {
  if (s == kSig) a->code = kCatchResume;
  return 0;
}
Word ResumeLoopBody(Word data) {
  benchmark::State& state = *reinterpret_cast<RaiseLoop*>(data)->state;
  for (auto _ : state) KR_RaiseSignal(kSig, nullptr, nullptr);
  return 0;
}
Word Middle2(Word data) {
  return KR_Enable(reinterpret_cast<Word>(&ResumeLoopBody), reinterpret_cast<Word>(&RejectCatch),
                   data);
}
Word Middle1(Word data) {
  return KR_Enable(reinterpret_cast<Word>(&Middle2), reinterpret_cast<Word>(&RejectCatch), data);
}

// The outermost of three catches resumes; the raise runs inside the innermost body.
void BM_RaiseResumeThroughThree(benchmark::State& state) {
  RaiseLoop loop{&state};
  KR_Enable(reinterpret_cast<Word>(&Middle1), reinterpret_cast<Word>(&ResumeCatch),
            reinterpret_cast<Word>(&loop));
}
BENCHMARK(BM_RaiseResumeThroughThree);

Word ExitCatch(CatchAnswer* a, Word, SignalId s, void*, void*, const ProcDescriptor*) {
  if (s == kSig) {
    a->code = kCatchExit;
    a->value = 1;
  }
  return 0;
}
Word RaiseBody(Word) { KR_RaiseError(kSig, nullptr); }
Word Inner2(Word data) {
  return KR_Enable(reinterpret_cast<Word>(&RaiseBody), reinterpret_cast<Word>(&RejectCatch), data);
}
Word Inner1(Word data) {
  return KR_Enable(reinterpret_cast<Word>(&Inner2), reinterpret_cast<Word>(&RejectCatch), data);
}

// The outermost of three catches exits; the two inner ones get UNWIND.
void BM_RaiseExitThroughThree(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(KR_Enable(reinterpret_cast<Word>(&Inner1),
                                       reinterpret_cast<Word>(&ExitCatch), 0));
}
BENCHMARK(BM_RaiseExitThroughThree);

// The peer crosses as many frames as the exit above, one C++ frame for each: per inner
// catch phrase an enabling frame (a try block whose catch takes another type, as the
// rejecting catch does, and a destructor doing what UNWIND does there) and the frame that
// calls the body; under the innermost body the raise, the search and the transfer.
struct OtherError {};

[[gnu::noinline]] void CleanUp(Word* w) { benchmark::DoNotOptimize(*w); }
struct UnwindPeer {
  Word w = 1;
  ~UnwindPeer() { CleanUp(&w); }
};

[[gnu::noinline]] Word PeerTransfer(Word d) {
  benchmark::DoNotOptimize(d);
  throw CppError{1};
}
[[gnu::noinline]] Word PeerSearch(Word d) {
  Word r = PeerTransfer(d);
  benchmark::DoNotOptimize(r);
  return r;
}
[[gnu::noinline]] Word PeerRaise(Word d) {
  Word r = PeerSearch(d);
  benchmark::DoNotOptimize(r);
  return r;
}
Word PeerRaiseBody(Word d) { return PeerRaise(d); }

// KR_Enable calls its body through a small frame of the kernel's; so does the peer.
[[gnu::noinline]] Word PeerCall(Word (*body)(Word), Word d) {
  Word r = body(d);
  benchmark::DoNotOptimize(r);
  return r;
}

// An inner catch phrase: the enabling frame with its destructor and rejecting catch.
[[gnu::noinline]] Word PeerEnable(Word (*body)(Word), Word d) {
  UnwindPeer unwind;
  try {
    return PeerCall(body, d);
  } catch (const OtherError&) {
    return 0;
  }
}
Word (*volatile gPeerRaiseBody)(Word) = &PeerRaiseBody;
Word PeerInner2(Word d) { return PeerEnable(gPeerRaiseBody, d); }
Word (*volatile gPeerInner2)(Word) = &PeerInner2;
Word PeerInner1(Word d) { return PeerEnable(gPeerInner2, d); }
Word (*volatile gPeerInner1)(Word) = &PeerInner1;

// The outermost catch phrase takes the exception.
[[gnu::noinline]] Word PeerOuterEnable(Word (*body)(Word), Word d) {
  try {
    return PeerCall(body, d);
  } catch (const CppError& e) {
    return Word(e.code);
  }
}

void BM_CppThrowThroughThree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PeerOuterEnable(gPeerInner1, 1));
}
BENCHMARK(BM_CppThrowThroughThree);

}  // namespace

BENCHMARK_MAIN();
