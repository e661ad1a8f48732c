// What keeps an object alive, for tests that expect it to be collected. During a collection,
// with every other process stopped and marking done, it looks for words that point into
// the object where the collector looks: the stacks of every thread of this program from the
// frame the collector stopped it in (naming the registers the signal frame saved there), the
// static data of every loaded file, and the heap objects that marking reached.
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

// What WhatKeepsAlive found.
struct Retention {
  bool alive = false;  // the collection found the object reachable
  // Every word found lies in the collecting thread's own frames. The collector scans them as
  // roots, and what its marking leaves there (the address of a block it walked) can keep
  // the first object of that block alive for as long as it computes the same address: that
  // is the collector's doing, which no process can clear.
  bool onlyTheCollector = false;
  std::vector<std::string> holders;  // a line for each word found, or what was searched
  std::string Text() const;          // the lines, each on a line of its own, indented
};

// Runs a collection and says where it found words that point into the object `link`
// holds.
Retention WhatKeepsAlive(const WeakLink& link);

// For an object that should have been collected (`what` names it in the report): whether
// only the collector's own frames keep it alive, which is printed and tolerated. Any other
// holder fails the test, with what it is when `report` is set.
bool OnlyTheCollectorKeeps(const WeakLink& link, const std::string& what, bool report);

}  // namespace kernel_test
