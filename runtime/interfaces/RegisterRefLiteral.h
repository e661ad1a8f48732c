// RegisterRefLiteral: the registry of REF-literal creators, keyed by type index. A
// creator takes the address of a literal's string record (NIL for a NIL literal) and
// returns the REF.
#pragma once

#include "runtime/iface.h"

namespace RegisterRefLiteral {
inline constexpr tavro::Interface kInterface{"RegisterRefLiteral", 3};

inline constexpr tavro::ErrorSlot UnregisteredType{0};  // ERROR UnregisteredTypeArgs
struct UnregisteredTypeArgs {
  Word type;
  Word literal;
};
inline constexpr tavro::ProcSlot<void(ProcDescriptor* creator, Word type)>
    RegisterRefLiteralCreator{1};
inline constexpr tavro::ProcSlot<Word(Word type, const void* literal)> GetRefLiteral{2};
}  // namespace RegisterRefLiteral
