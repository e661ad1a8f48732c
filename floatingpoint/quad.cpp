// IEEE binary128 entry points over GCC's __float128 (libquadmath and libgcc's soft-float).
// Operands and results are passed by address, the result address last; a four-word record
// need not be 16-byte aligned, so values are copied in and out. Each operation rounds to
// nearest with ties to even and gives IEEE default results; nothing is raised.
#include <cstring>

#include "floatingpoint/double_entries.h"

namespace {

__float128 Load(const void* p) {
  __float128 x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
void Store(void* p, __float128 x) { std::memcpy(p, &x, sizeof x); }

}  // namespace

extern "C" {

void KR_ExtendedFloatAdd(const void* a, const void* b, void* result) {
  Store(result, Load(a) + Load(b));
}
void KR_ExtendedFloatSubtract(const void* a, const void* b, void* result) {
  Store(result, Load(a) - Load(b));
}
void KR_ExtendedFloatMultiply(const void* a, const void* b, void* result) {
  Store(result, Load(a) * Load(b));
}
void KR_ExtendedFloatDivide(const void* a, const void* b, void* result) {
  Store(result, Load(a) / Load(b));
}
// Signalling comparison: FALSE when unordered.
Word KR_ExtendedFloatLess(const void* a, const void* b) { return Load(a) < Load(b); }
// Quiet comparison: FALSE when unordered; +0 equals -0.
Word KR_ExtendedFloatEqual(const void* a, const void* b) { return Load(a) == Load(b); }
void KR_ExtendedFromDReal(const double* d, void* result) { Store(result, __float128(*d)); }
void KR_DRealFromExtended(const void* e, double* result) { *result = double(Load(e)); }

// The same procedures under their underscored names.
void _KR_ExtendedFloatAdd(const void*, const void*, void*)
    __attribute__((alias("KR_ExtendedFloatAdd")));
void _KR_ExtendedFloatSubtract(const void*, const void*, void*)
    __attribute__((alias("KR_ExtendedFloatSubtract")));
void _KR_ExtendedFloatMultiply(const void*, const void*, void*)
    __attribute__((alias("KR_ExtendedFloatMultiply")));
void _KR_ExtendedFloatDivide(const void*, const void*, void*)
    __attribute__((alias("KR_ExtendedFloatDivide")));
Word _KR_ExtendedFloatLess(const void*, const void*) __attribute__((alias("KR_ExtendedFloatLess")));
Word _KR_ExtendedFloatEqual(const void*, const void*)
    __attribute__((alias("KR_ExtendedFloatEqual")));
void _KR_ExtendedFromDReal(const double*, void*) __attribute__((alias("KR_ExtendedFromDReal")));
void _KR_DRealFromExtended(const void*, double*) __attribute__((alias("KR_DRealFromExtended")));

}  // extern "C"
