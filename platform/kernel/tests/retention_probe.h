// What keeps an object alive, for tests that expect it to be collected. During a collection,
// with every other process stopped and marking done, it looks for words that point into
// the object where the collector looks: the stacks of every thread of this program from the
// frame the collector stopped it in (naming the registers the signal frame saved there), the
// static data of every loaded file, and the heap objects the collector found reachable.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kernel_test {

// Names the calling thread as reports name it (at most 15 characters).
void NameThisThread(const char* name);

// Holds an object's address without keeping it alive: hidden from the collector, and
// cleared by the collector once the object has become unreachable.
class WeakLink {
 public:
  // `object` must be the start of a collected object.
  void Set(const void* object);
  // Clears the link (it must be cleared before it is destroyed).
  void Reset();
  // Whether the collector has found the object unreachable since Set.
  bool Cleared() const;
  // The hidden address, 0 once cleared.
  Word Hidden() const;

 private:
  Word hidden_ = 0;
};

// Runs a collection and describes, one line each, where it found words that point into
// the object `link` holds. Empty when the object was found unreachable.
std::vector<std::string> WhatKeepsAlive(const WeakLink& link);

}  // namespace kernel_test
