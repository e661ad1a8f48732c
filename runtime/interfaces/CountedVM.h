// CountedVM: word buffers rounded up to whole pages, with a handle that remembers the
// block. The blocks are left to the collector; Free only clears the handle.
#pragma once

#include "runtime/interfaces/VM.h"

namespace CountedVM {
inline constexpr tavro::Interface kInterface{"CountedVM", 3};

// The block holds at least `words` 4-byte words. The page fields describe whole pages
// inside the block only when the block starts on a page boundary.
struct Handle {
  Word firstPage;
  Word pageCount;
  void* block;
  Word words;
};

// Only `words` is used.
inline constexpr tavro::ProcSlot<Handle*(int32_t words, Word partition,
                                         const VM::SubRange* subRange, Word start,
                                         int32_t alignment, bool in64K)>
    Allocate{.index = 0, .resultBytes = 4, .argumentBytes = 28, .parameterCount = 6};
inline constexpr tavro::ProcSlot<Handle*(int32_t words)> SimpleAllocate{1};
// Clears the handle's first page, page count and block address.
inline constexpr tavro::ProcSlot<void(Handle* handle)> Free{2};
}  // namespace CountedVM
