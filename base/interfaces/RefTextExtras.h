// RefTextExtras: the pools behind the scratch texts of RefText.
#pragma once

#include "base/interfaces/RefText.h"

namespace RefTextExtras {

inline constexpr tavro::Interface kInterface{"RefTextExtras", 16};

// A pool of texts of one capacity, a monitor; exported as the opaque type "PoolObj".
struct PoolRec;
using PoolObj = PoolRec*;

inline constexpr tavro::ProcSlot<PoolObj(int32_t charsPerText, int32_t count)> CreatePool{8};
// The four standard pools: texts of 16, 100, 512 and 8192 characters.
inline constexpr tavro::VarSlot<PoolObj> Pool16{10};
inline constexpr tavro::VarSlot<PoolObj> Pool100{11};
inline constexpr tavro::VarSlot<PoolObj> Pool512{12};
inline constexpr tavro::VarSlot<PoolObj> Pool8192{13};
inline constexpr tavro::ProcSlot<TEXT(PoolObj pool)> ObtainInternal{14};
inline constexpr tavro::ProcSlot<void(PoolObj pool, TEXT t)> ReleaseInternal{15};

}  // namespace RefTextExtras
