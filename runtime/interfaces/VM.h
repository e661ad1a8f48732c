// VM: page-granular intervals of pointer-free storage, and the page-size constants.
#pragma once

#include "runtime/iface.h"

namespace VM {
inline constexpr tavro::Interface kInterface{"VM", 19};

// Pages [page, page + count); a page number is a byte address shifted right by the log2
// of the bytes per page.
struct PageInterval {
  Word page;
  Word count;
};
// The subRange argument of the allocators: two words, unused here.
struct SubRange {
  Word first, last;
};
// The argument record of AllocationFailure: two words, both 0.
struct AllocationFailureArgs {
  Word a, b;
};

// count pages (count + 1 are taken, so the interval lies wholly inside the block).
// Partition, subRange, start and in64K are not used; alignment is range-checked only.
inline constexpr tavro::ProcSlot<void(PageInterval* out, int32_t count, Word partition,
                                      const SubRange* subRange, Word start, int32_t alignment,
                                      bool in64K)>
    Allocate{.index = 0, .resultBytes = 8, .argumentBytes = 28, .parameterCount = 6};
inline constexpr tavro::ProcSlot<void(PageInterval* out, int32_t count)> SimpleAllocate{
    .index = 1, .resultBytes = 8, .argumentBytes = 4, .parameterCount = 1};
inline constexpr tavro::ErrorSlot AllocationFailure{2};  // ERROR {0, 0}: no storage
// Gives the interval's block back; an interval not allocated (or freed already) is ignored.
inline constexpr tavro::ProcSlot<void(const PageInterval* interval)> Free{
    .index = 3, .resultBytes = 0, .argumentBytes = 8, .parameterCount = 1};
inline constexpr tavro::ProcSlot<void(const PageInterval* interval)> Touch{
    .index = 4, .resultBytes = 0, .argumentBytes = 8, .parameterCount = 1};
inline constexpr tavro::ErrorSlot Unused5{5};  // ERROR identities never raised
inline constexpr tavro::ErrorSlot Unused6{6};
// Words are 4 bytes, as sizes are written.
inline constexpr tavro::VarSlot<Word> WordsPerPage{7};
inline constexpr tavro::VarSlot<Word> LogWordsPerPage{8};
inline constexpr tavro::VarSlot<Word> BytesPerPage{9};
inline constexpr tavro::VarSlot<Word> LogBytesPerPage{10};
inline constexpr tavro::VarSlot<Word> BytesPerPage2{11};
inline constexpr tavro::VarSlot<Word> LogBytesPerPage2{12};
}  // namespace VM
