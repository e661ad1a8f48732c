// Decimal conversion in binary128 with cached powers of ten. A double widens to binary128
// exactly; one product with the cached 10^-e (relative error below 2^-111) gives a / 10^e
// to within 2^-47 for any mantissa below 2^64. Only when that approximation lies within
// 2^-40 of a rounding midpoint or of a digit-count boundary is the decision made exactly,
// by comparing integers: m x 2^q x 10^-e against the midpoint or boundary.
#include "floatingpoint/decimal.h"

#include <bit>
#include <cstring>

namespace tavro::fp {
namespace {

using u128 = unsigned __int128;

// ---- exact integers for the rare exact decisions -----------------------------------------

// A non-negative integer of up to 2304 bits in 32-bit limbs, least significant first:
// enough for 2^53 x 2^1314 x 5^342, the largest product the comparisons form.
class Big {
 public:
  explicit Big(uint64_t v) : size_(0) {
    for (; v != 0; v >>= 32) limb_[size_++] = uint32_t(v);
  }
  void MulSmall(uint32_t k) {
    uint64_t carry = 0;
    for (int i = 0; i < size_; i++) {
      const uint64_t t = uint64_t(limb_[i]) * k + carry;
      limb_[i] = uint32_t(t);
      carry = t >> 32;
    }
    if (carry != 0) limb_[size_++] = uint32_t(carry);
  }
  void MulPow5(int e) {
    for (; e >= 13; e -= 13) MulSmall(1220703125);  // 5^13
    static constexpr uint32_t kPow5[13] = {1,     5,      25,      125,      625,
                                           3125,  15625,  78125,   390625,   1953125,
                                           9765625, 48828125, 244140625};
    if (e > 0) MulSmall(kPow5[e]);
  }
  void ShiftLeft(int bits) {
    if (size_ == 0) return;
    const int words = bits / 32, rest = bits % 32;
    limb_[size_] = 0;
    if (rest != 0) {
      for (int i = size_; i > 0; i--) limb_[i] = (limb_[i] << rest) | (limb_[i - 1] >> (32 - rest));
      limb_[0] <<= rest;
      size_++;
    }
    std::memmove(limb_ + words, limb_, sizeof(uint32_t) * size_);
    std::memset(limb_, 0, sizeof(uint32_t) * words);
    size_ += words;
    while (size_ > 0 && limb_[size_ - 1] == 0) size_--;
  }
  int BitLength() const {
    return size_ == 0 ? 0 : 32 * (size_ - 1) + (32 - __builtin_clz(limb_[size_ - 1]));
  }
  bool Bit(int i) const { return i / 32 < size_ && ((limb_[i / 32] >> (i % 32)) & 1) != 0; }
  bool AnyBitBelow(int n) const {
    for (int i = 0; i < n; i++)
      if (Bit(i)) return true;
    return false;
  }
  // The bits from `from` up, as many as fit (at most 128 are asked for).
  u128 BitsFrom(int from) const {
    u128 r = 0;
    for (int i = BitLength() - 1; i >= from; i--) r = (r << 1) | u128(Bit(i));
    return r;
  }
  friend int Compare(const Big& a, const Big& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; i--)
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    return 0;
  }

 private:
  static constexpr int kLimbs = 72;
  uint32_t limb_[kLimbs + 1];
  int size_;
};

// The sign of m x 2^q / 10^e - c x 2^cs.
int CompareExact(uint64_t m, int q, int e, uint64_t c, int cs) {
  Big left(m), right(c);
  const int twos = q - cs - e;  // m x 2^twos x 5^-e  against  c x 5^e
  if (twos >= 0)
    left.ShiftLeft(twos);
  else
    right.ShiftLeft(-twos);
  if (e < 0)
    left.MulPow5(-e);
  else
    right.MulPow5(e);
  return Compare(left, right);
}

// ---- the cache ------------------------------------------------------------------------------

// Decimal exponents of the scaled values: from the smallest subnormal with 18 digits (one
// below, for a corrected estimate) to the largest double with 1 digit (one above).
constexpr int kMinE = -342, kMaxE = 309;
__float128 scaleBy[kMaxE - kMinE + 1];  // 10^-e, e from kMinE
double powerOfTen[kMaxE - kMinE + 1];   // 10^k as a double, k from kMinE, for the estimate
uint64_t exactPower[kMaxDecimalDigits + 1];

// 10^j rounded to binary128 (nearest, ties to even): 5^j rounded to 113 bits, times 2^j.
__float128 PowerOfTenRounded(int j) {
  Big five(1);
  five.MulPow5(j);
  const int length = five.BitLength();
  int shift = length > 113 ? length - 113 : 0;
  u128 sig = five.BitsFrom(shift);
  if (shift > 0 && five.Bit(shift - 1) && (five.AnyBitBelow(shift - 1) || (sig & 1) != 0)) {
    if (++sig >> 113 != 0) {  // rounded up to 2^113: exactly 2^112 one place higher
      sig >>= 1;
      shift++;
    }
  }
  int top = 112;
  while ((sig >> top) == 0) top--;
  const int exponent = shift + top + j;  // value = sig x 2^(shift + j)
  sig <<= 112 - top;
  return std::bit_cast<__float128>((u128(exponent + 16383) << 112) | (sig & ((u128(1) << 112) - 1)));
}

}  // namespace

void BuildPowersOfTen() {
  for (int e = kMinE; e <= kMaxE; e++) {
    const __float128 t = PowerOfTenRounded(e < 0 ? -e : e);
    scaleBy[e - kMinE] = e <= 0 ? t : 1 / t;
    powerOfTen[e - kMinE] = double(e >= 0 ? t : 1 / t);
  }
  exactPower[0] = 1;
  for (int i = 1; i <= kMaxDecimalDigits; i++) exactPower[i] = exactPower[i - 1] * 10;
}

DecimalDigits ToDecimal(double a, int digits) {
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = int(bits >> 52);
  const uint64_t m = biased == 0 ? bits : (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  const int q = biased == 0 ? -1074 : biased - 1075;  // a = m x 2^q
  const int log2 = q + 63 - __builtin_clzll(m);
  int k = (log2 * 78913) >> 18;  // floor(log2 x log10 2): floor(log10 a) or one below
  if (k + 1 <= kMaxE && a >= powerOfTen[k + 1 - kMinE]) k++;
  int e = k - (digits - 1);
  const uint64_t lo = exactPower[digits - 1], hi = exactPower[digits];
  constexpr uint64_t kMargin = uint64_t(1) << 24;  // 2^-40 in units of 2^-64
  auto near = [](uint64_t whole, uint64_t fraction, uint64_t b) {
    return (whole == b && fraction < kMargin) || (whole + 1 == b && fraction > ~kMargin);
  };
  const __float128 wide = a;
  uint64_t whole, fraction;
  for (;;) {
    // a / 10^e as a fixed-point number with 64 fraction bits.
    const u128 v = std::bit_cast<u128>(wide * scaleBy[e - kMinE]);
    const int ex = int((v >> 112) & 0x7FFF) - 16383;
    if (ex >= 63) {  // far above 10^18
      e++;
      continue;
    }
    const u128 sig = (v & ((u128(1) << 112) - 1)) | (u128(1) << 112);
    const u128 fixed = ex >= 48 ? sig << (ex - 48) : ex > -80 ? sig >> (48 - ex) : 0;
    whole = uint64_t(fixed >> 64);
    fraction = uint64_t(fixed);
    if (near(whole, fraction, lo) ? CompareExact(m, q, e, lo, 0) < 0 : whole < lo) {
      e--;
      continue;
    }
    if (near(whole, fraction, hi) ? CompareExact(m, q, e, hi, 0) >= 0 : whole >= hi) {
      e++;
      continue;
    }
    break;
  }
  // Nearest, ties to even; near a midpoint, a / 10^e against whole + 1/2 exactly.
  constexpr uint64_t kHalf = uint64_t(1) << 63;
  const uint64_t offHalf = fraction > kHalf ? fraction - kHalf : kHalf - fraction;
  bool up;
  if (offHalf < kMargin) {
    const int c = CompareExact(m, q, e, 2 * whole + 1, -1);
    up = c > 0 || (c == 0 && (whole & 1) != 0);
  } else {
    up = fraction > kHalf;
  }
  return {whole + (up ? 1 : 0), e};
}

}  // namespace tavro::fp
