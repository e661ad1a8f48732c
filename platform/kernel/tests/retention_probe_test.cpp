// The retention probe names what keeps an object alive, and nothing once it is unreachable.
#include <gc.h>

#include <string>

#include "platform/kernel/tests/kernel_test_util.h"
#include "platform/kernel/tests/retention_probe.h"

using namespace kernel_test;

namespace {

void* volatile gHeld;  // static data

// Makes an object in a separate process, so that no copy stays on this thread's stack, and
// links it.
void MakeLinked(WeakLink* link, void** holder) {
  static WeakLink* l;
  static void** h;
  l = link;
  h = holder;
  InProcess([] {
    void* object = GC_malloc(4 * sizeof(Word));
    l->Set(object);
    *h = object;
    return Word(0);
  });
}

TEST(RetentionProbe, NamesAHeapObjectStaticDataAndNothingOnceUnreachable) {
  auto** box = static_cast<void**>(GC_malloc_uncollectable(2 * sizeof(void*)));
  WeakLink inHeap, inStatic;
  MakeLinked(&inHeap, &box[1]);
  MakeLinked(&inStatic, const_cast<void**>(&gHeld));

  const Retention heap = WhatKeepsAlive(inHeap);
  EXPECT_TRUE(heap.alive);
  EXPECT_FALSE(heap.onlyTheCollector);
  EXPECT_NE(heap.Text().find("a reachable heap object at"), std::string::npos) << heap.Text();
  EXPECT_NE(heap.Text().find("at byte 8"), std::string::npos) << heap.Text();
  const Retention statics = WhatKeepsAlive(inStatic);
  EXPECT_NE(statics.Text().find("static data of"), std::string::npos) << statics.Text();

  box[1] = nullptr;
  gHeld = nullptr;
  EXPECT_TRUE(CollectUntil([&] { return inHeap.Cleared() && inStatic.Cleared(); }));
  EXPECT_FALSE(WhatKeepsAlive(inHeap).alive);
  GC_free(box);
}

}  // namespace
