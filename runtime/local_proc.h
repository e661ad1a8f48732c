// Procedure values for callables that live on the caller's stack, as nested procedures do:
// a LocalProc holds a descriptor and the callable, and its code finds the callable through
// the descriptor's address, which every call passes last. So per-call state never goes
// through a module's frame, and two processes calling at once do not share it.
//
//   int count = 0;
//   auto body = [&](Word context) { count++; };
//   tavro::LocalProc<void(Word), decltype(body)> p(body);
//   Imager::DoSave(F.imager, context, p.value());
//
// The value may be called only while the LocalProc exists; it is not for storing.
#pragma once

#include "runtime/iface.h"

namespace tavro {

template <typename Sig, typename F>
struct LocalProc;

template <typename R, typename... A, typename F>
struct LocalProc<R(A...), F> {
  ProcDescriptor desc;  // first: its address is the LocalProc's
  F* fn;

  explicit LocalProc(F& f) : desc{reinterpret_cast<Word>(&Call), 1}, fn(&f) {}
  LocalProc(const LocalProc&) = delete;
  LocalProc& operator=(const LocalProc&) = delete;

  const ProcDescriptor* value() const { return &desc; }

 private:
  template <typename T>
  using WordOf = Word;
  static Word Call(WordOf<A>... a, Word self) {
    F& f = *reinterpret_cast<LocalProc*>(self)->fn;
    if constexpr (std::is_void_v<R>) {
      f(As<A>(a)...);
      return 0;
    } else {
      return W(f(As<A>(a)...));
    }
  }
};

}  // namespace tavro
