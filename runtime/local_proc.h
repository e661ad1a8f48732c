// Procedure values for callables that live on the caller's stack, as nested procedures do:
// a LocalProc holds a descriptor and the callable's address, and its code finds the callable
// through the descriptor's address, which every call passes last. So per-call state never
// goes through a module's frame, and two processes calling at once do not share it.
//
//   int count = 0;
//   auto body = [&](Word context) { count++; };
//   tavro::LocalProc<void(Word)> p(body);
//   Imager::DoSave(F.imager, context, p.value());
//
// The value may be called only while the LocalProc and the callable exist; it is marked as
// a nested procedure (environment word 1), so KR_CheckProc refuses to let it be stored.
#pragma once

#include <type_traits>

#include "runtime/iface.h"

namespace tavro {

template <typename Sig>
struct LocalProc;

template <typename R, typename... A>
struct LocalProc<R(A...)> {
  ProcDescriptor desc;  // first: its address is the LocalProc's
  void* fn;
  R (*thunk)(void* fn, A... a);

  template <typename F>
  explicit LocalProc(F& f)
      : desc{reinterpret_cast<Word>(&Call), 1},
        fn(&f),
        thunk([](void* p, A... a) -> R { return (*static_cast<F*>(p))(a...); }) {}
  LocalProc(const LocalProc&) = delete;
  LocalProc& operator=(const LocalProc&) = delete;

  const ProcDescriptor* value() const { return &desc; }

 private:
  template <typename T>
  using WordOf = Word;
  static Word Call(WordOf<A>... a, Word self) {
    auto* p = reinterpret_cast<LocalProc*>(self);
    if constexpr (std::is_void_v<R>) {
      p->thunk(p->fn, As<A>(a)...);
      return 0;
    } else {
      return W(p->thunk(p->fn, As<A>(a)...));
    }
  }
};

}  // namespace tavro
