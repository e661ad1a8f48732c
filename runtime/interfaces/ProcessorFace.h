// ProcessorFace: the processor identifier and the processor type with its name.
#pragma once

#include "runtime/iface.h"

namespace ProcessorFace {
inline constexpr tavro::Interface kInterface{"ProcessorFace", 5};

// The six-byte host number followed by two bytes that are zero.
struct ProcessorID {
  uint8_t bytes[8];
};

// Processor types: 0 "sun3", 1 "sun4", 2 "rs6000", 3 "decstation"; others are "unknown".
inline constexpr tavro::VarSlot<ProcessorID> ProcessorId{0};
inline constexpr tavro::ProcSlot<int32_t()> GetProcessorType{1};
// The type's name as an ATOM; a type above 3 (compared unsigned) gives the atom "unknown".
inline constexpr tavro::ProcSlot<Word(uint32_t type)> GetProcessorTypeName{2};
// The type 0 to 3 whose name is the ATOM (by identity); any other atom gives -1.
inline constexpr tavro::ProcSlot<int32_t(Word atom)> ProcessorTypeFromName{3};
inline constexpr tavro::ProcSlot<int32_t()> LastProcessorType{4};
}  // namespace ProcessorFace

extern "C" {
// Stores this host's six-byte number at `six` and returns `six`; NIL stores nothing.
uint8_t* KR_getztnhostid(uint8_t* six);
// The processor type this build reports.
Word KR_GetProcessorType(void);
}
