// Page arithmetic shared by VMImpl and CountedVMImpl. Sizes are computed in 64 bits, so a
// page count whose byte size does not fit an INT raises the arithmetic fault instead of
// wrapping to a short block.
#pragma once

#include <gc.h>

#include <bit>
#include <cstdint>

#include "runtime/interfaces/VM.h"

namespace tavro::vm {

// The page constants for pages of `bytesPerPage` bytes (a power of two); words are 4 bytes.
struct PageConstants {
  Word bytesPerPage, logBytesPerPage, wordsPerPage, logWordsPerPage;
};
constexpr PageConstants ConstantsFor(Word bytesPerPage) {
  const Word log = Word(std::countr_zero(bytesPerPage));
  return {bytesPerPage, log, bytesPerPage / 4, log - 2};
}

// The byte size of `pages` pages of 2^logBytesPerPage bytes.
inline Word ByteSize(int64_t pages, Word logBytesPerPage) {
  if (pages < 0) KR_RaiseArithmeticFault();
  if (logBytesPerPage >= 32) KR_RaiseBoundsFault();
  const int64_t bytes = pages << logBytesPerPage;  // below 2^63: pages < 2^32, shift < 32
  if (bytes > INT32_MAX) KR_RaiseArithmeticFault();
  return Word(bytes);
}

// A pointer-free block of `bytes`; none raises VM.AllocationFailure {0, 0} (the identity
// read through `vm`, a bound VM record).
inline void* AllocateBlock(const InterfaceRecord* vm, Word bytes) {
  void* block = GC_malloc_atomic(bytes);
  if (block == nullptr) {
    VM::AllocationFailureArgs args{0, 0};
    KR_RaiseError(VM::AllocationFailure(vm), &args);
  }
  return block;
}

// The number of the first page boundary at or after `block`.
inline Word FirstPage(const void* block, Word bytesPerPage, Word logBytesPerPage) {
  return (reinterpret_cast<Word>(block) + bytesPerPage - 1) >> logBytesPerPage;
}

}  // namespace tavro::vm
