// Internal helpers of the block-move modules: memory seen as a most-significant-bit-first
// bit stream (bit n is bit 7 - n mod 8 of byte n / 8, so a 32-bit word in it is
// big-endian).
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/bigendian.h"
#include "runtime/iface.h"

namespace tavro::bits {

using tavro::LoadBE32;
using tavro::LoadBE64;
using tavro::StoreBE32;
using tavro::StoreBE64;

// The misalignment hook: a word of BasicsImpl's global frame (NIL when none).
const ProcDescriptor* MisalignHook();

// Calls the misalignment hook (if one is registered) when a or b is not a multiple of 4.
void NoteBases(const void* a, const void* b);

// The general bit move: count bits from stream position srcBit of src to stream position
// dstBit of dst. Correct for every overlap: the result is the source as it was before.
void MoveBitsRaw(uint8_t* dst, Word dstBit, const uint8_t* src, Word srcBit, Word count);

}  // namespace tavro::bits
