// The one monitor pattern of the system: enter the lock, run the body under a catch that
// leaves the lock when UNWIND passes, leave the lock. Every monitored module (installation,
// tables, atoms, scratch pools, the interpreter, ...) uses WithMonitor; Guarded is the same
// protected call with any clean-up in place of leaving a lock.
#pragma once

#include <type_traits>

#include "runtime/iface.h"

namespace tavro {

namespace detail {
template <typename F, typename U>
struct GuardedCall {
  F* f;
  U* onUnwind;
  std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, char,
                     std::invoke_result_t<F&>>* result;
  static Word Body(Word data) {
    auto* c = reinterpret_cast<GuardedCall*>(data);
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
      (*c->f)();
    else
      *c->result = (*c->f)();
    return 0;
  }
  static Word Catch(CatchAnswer* answer, Word data, SignalId signal, void*, void*,
                    const ProcDescriptor*) {
    if (signal == KR_Unwind) (*reinterpret_cast<GuardedCall*>(data)->onUnwind)();
    answer->code = kCatchReject;
    return 0;
  }
};
}  // namespace detail

// Runs f() under a catch that calls onUnwind() when UNWIND passes; returns f's result.
template <typename F, typename U>
auto Guarded(F&& f, U&& onUnwind) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  using Call = detail::GuardedCall<std::remove_reference_t<F>, std::remove_reference_t<U>>;
  if constexpr (std::is_void_v<R>) {
    Call call{&f, &onUnwind, nullptr};
    KR_Enable(W(&Call::Body), W(&Call::Catch), W(&call));
  } else {
    R result{};
    Call call{&f, &onUnwind, &result};
    KR_Enable(W(&Call::Body), W(&Call::Catch), W(&call));
    return result;
  }
}

// Runs f() inside the monitor `lock`; a raise out of f never leaves the lock held.
template <typename F>
auto WithMonitor(MonitorLock* lock, F&& f) -> std::invoke_result_t<F&> {
  auto leave = [lock] { KR_MonitorExit(lock); };
  KR_MonitorEntry(lock);
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    Guarded(f, leave);
    KR_MonitorExit(lock);
  } else {
    auto r = Guarded(f, leave);
    KR_MonitorExit(lock);
    return r;
  }
}

// Runs f() inside the monitor `lock` without the UNWIND catch. Only for bodies that cannot
// raise: no allocation, no client procedure, no wait (a table lookup without client
// procedures, for instance).
template <typename F>
auto WithMonitorNoRaise(MonitorLock* lock, F&& f) -> std::invoke_result_t<F&> {
  KR_MonitorEntry(lock);
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    f();
    KR_MonitorExit(lock);
  } else {
    auto r = f();
    KR_MonitorExit(lock);
    return r;
  }
}

}  // namespace tavro
