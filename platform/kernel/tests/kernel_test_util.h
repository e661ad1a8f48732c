// Helpers for the kernel tests: forking a process that runs a C++ callable, and bounded
// waiting for something another thread does.
#pragma once

#include <gc.h>
#include <gtest/gtest.h>
#include <time.h>

#include <functional>

#include "platform/kernel/kernel.h"

namespace kernel_test {

// A start record as KR_Fork takes it: word 0 is the code, called with the record.
struct StartRecord {
  Word code;
  Word body;  // address of a std::function<Word()> that outlives the process
  Word spare[3];
};

inline Word RunBody(Word self) {
  auto* s = reinterpret_cast<StartRecord*>(self);
  return (*reinterpret_cast<std::function<Word()>*>(s->body))();
}

// Forks a process running `body`; `body` must live until the process has ended.
inline ProcessId Spawn(std::function<Word()>* body) {
  auto* s = static_cast<StartRecord*>(GC_malloc(sizeof(StartRecord)));
  s->code = reinterpret_cast<Word>(&RunBody);
  s->body = reinterpret_cast<Word>(body);
  ProcessId p{};
  EXPECT_EQ(KR_Fork(&p, reinterpret_cast<Word*>(s)), 0u);
  return p;
}

inline Word Join(const ProcessId& p) {
  Word result = ~Word(0);
  EXPECT_EQ(KR_JoinCT(&p, &result), 0u);
  return result;
}

inline void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// Polls `done` every few milliseconds for up to about 20 seconds; true once it holds.
inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    SleepMs(5);
  }
  return done();
}

// Runs `f` in a separate process and gives its result, so references it handles never
// linger on the caller's stack where the conservative collector would find them.
inline Word InProcess(std::function<Word()> f) {
  ProcessId p = Spawn(&f);
  return Join(p);
}

// Collects until `done` holds (for up to about ten seconds).
inline bool CollectUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    KR_GCollect();
    if (done()) return true;
    SleepMs(5);
  }
  return false;
}

inline void CollectSeveralTimes() {
  for (int i = 0; i < 5; ++i) {
    KR_GCollect();
    SleepMs(10);
  }
}

}  // namespace kernel_test
