// Helpers for the tests of the core data types: the core started as the world's loader
// starts it, client procedures made from lambdas, and processes of the kernel stand-in.
#pragma once

#include <gc.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "runtime/unit.h"
#include "runtime/tests/units_test_util.h"

extern "C" Word KR_install_TavroCore(Word);

namespace basetest {

using tavro::As;
using tavro::W;
using unittest::Catching;

// Starts the core once in this process, then binds a top-level importer's record of the
// interface; every test program runs each test in a process of its own.
inline InterfaceRecord* Bind(const tavro::Interface& i) {
  KR_install_TavroCore(0);
  InterfaceRecord* r = tavro::Import(i);
  KR_CommitInstallation();
  return r;
}

// A procedure value of N argument words made from a callable; the descriptor comes first,
// so the code finds its callable through the descriptor it is called with.
template <size_t N, typename F>
struct Closure {
  ProcDescriptor desc;
  F f;
  explicit Closure(F fn) : desc{W(Code()), 0}, f(std::move(fn)) {}
  static auto Code() {
    return []<size_t... I>(std::index_sequence<I...>) {
      return +[](decltype(I, Word())... a, Word self) -> Word {
        return W(reinterpret_cast<Closure*>(self)->f(a...));
      };
    }(std::make_index_sequence<N>());
  }
  const ProcDescriptor* proc() const { return &desc; }
};
template <size_t N, typename F>
Closure<N, F> MakeProc(F f) {
  return Closure<N, F>(std::move(f));
}

// Runs `body` in `n` processes of the kernel stand-in at once and waits for all of them.
inline void InProcesses(int n, std::function<void(int)> body) {
  struct Start {
    Word code;
    Word pad[4];
    std::function<void(int)>* body;
    int index;
  };
  std::vector<ProcessId> ps(size_t(n), ProcessId{});
  for (int i = 0; i < n; i++) {
    auto* s = static_cast<Start*>(GC_malloc(sizeof(Start)));
    s->code = W(+[](Word start) -> Word {
      auto* st = As<Start*>(start);
      (*st->body)(st->index);
      return 0;
    });
    s->body = &body;
    s->index = i;
    ASSERT_EQ(KR_Fork(&ps[size_t(i)], reinterpret_cast<Word*>(s)), 0u);
  }
  for (auto& p : ps) {
    Word result = 0;
    EXPECT_EQ(KR_JoinCT(&p, &result), 0u);
  }
}

}  // namespace basetest
