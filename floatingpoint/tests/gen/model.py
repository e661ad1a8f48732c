"""Reference model of the single-precision support, Real, RealSupport and RealFns, written
from the algorithms' descriptions: every step is one binary32 operation in the order the
algorithm states, with the project's mended steps marked "mended"."""

import math

from binary32 import (INF, NAN, add, bits, biased_exponent, div, f32, fabs, from_bits,
                      is_inf, mul, neg, sub)

INT_MAX = 2**31 - 1
INT_MIN = -2**31


class FloatError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class RangeSignal(Exception):
    pass


class ArithmeticFault(Exception):
    pass


# ---- compiler support ------------------------------------------------------------------

def fix(x):
    """Truncation toward zero; the bound on the operand's side beyond INT, NaN 2^31-1."""
    if math.isnan(x):
        return INT_MAX
    if x >= 2.0**31:
        return INT_MAX
    if x <= -2.0**31:
        return INT_MIN
    return int(x)


def round_(x):
    a = fabs(x)
    if a >= 2.0**23:  # mended: already integral
        n = fix(a)
    else:
        n = fix(add(a, 0.5))
        if sub(f32(float(n)), a) == 0.5 and n % 2 == 1:
            n -= 1
    if bits(x) != bits(a):
        if a == 2.0**31:  # mended: -2^31 converts exactly
            return INT_MIN
        return -n
    return n


def signed_word(x):
    w = bits(x)
    return w - (1 << 32) if w >= 1 << 31 else w


def ceiling(x):
    n = fix(x)
    if signed_word(x) > 0 and f32(float(n)) != x and n != INT_MAX:
        n += 1
    return n


def floor_(x):
    n = fix(x)
    if signed_word(x) < 0 and f32(float(n)) != x and n != INT_MIN:
        n -= 1
    return n


def signed_pwr(base, exponent):
    if base == -1:
        return -1 if exponent % 2 else 1
    if base == 0:
        if exponent > 0:
            return 0
        raise ArithmeticFault()
    if base == 1:
        return 1
    if exponent < 0:
        return 0
    return to_int32(pow(base, exponent, 1 << 32))


def unsigned_pwr(base, exponent):
    if base == 0:
        raise ArithmeticFault()
    return pow(base, exponent, 1 << 32)


def to_int32(n):
    n &= 0xFFFFFFFF
    return n - (1 << 32) if n >= 1 << 31 else n


# ---- Real ------------------------------------------------------------------------------

def fscale(x, n):
    e = biased_exponent(x)
    e2 = e + n
    if 0 < e2 < 255 and 1 <= e <= 254:
        return from_bits((bits(x) & 0x807FFFFF) | (e2 << 23))
    if x == 0:
        return x
    if math.isnan(x) or is_inf(x):
        return x
    # The loops, with the steps a huge n would repeat without changing x skipped.
    while n >= 8:
        x = mul(x, 256.0)
        n -= 8
        if is_inf(x):
            return x
    while n > 0:
        x = add(x, x)
        n -= 1
    while -n >= 8:
        x = div(x, 256.0)
        n += 8
        if x == 0:
            return x
    while -n > 0:
        x = div(x, 2.0)
        n += 1
    return x


def check_range_signal(x):
    if biased_exponent(x) == 255:
        raise RangeSignal()


def checked(check, convert):
    """The conversion, after a check that raises for the operands it refuses."""
    def run(x):
        check(x)
        return convert(x)
    return run


real_fix = checked(check_range_signal, fix)
real_round = checked(check_range_signal, round_)
real_ceiling = checked(check_range_signal, ceiling)
real_floor = checked(check_range_signal, floor_)


POWERS = [0.0] + [f32(10.0**k) for k in range(1, 21)]


def pair_to_real(mantissa, exponent):
    r = f32(float(mantissa))
    while exponent > 20:
        r = mul(r, POWERS[20])
        exponent -= 20
        if r == 0 or math.isnan(r) or is_inf(r):
            return r
    while exponent < -20:
        r = div(r, POWERS[20])
        exponent += 20
        if r == 0 or math.isnan(r) or is_inf(r):
            return r
    if exponent > 0:
        r = mul(r, POWERS[exponent])
    elif exponent < 0:
        r = div(r, POWERS[-exponent])
    return r


NUMBER, ZERO, INFINITY, NANKIND = 0, 1, 2, 3


def real_to_pair(x, precision):
    precision = min(precision, 20)
    if precision == 0:  # mended: no terminating answer for 0
        precision = 1
    w = bits(x)
    if biased_exponent(x) == 255:
        if w == 0x7F800000:
            return (INFINITY, INT_MAX, INT_MAX)
        if w == 0xFF800000:
            return (INFINITY, INT_MIN, INT_MAX)
        return (NANKIND, w & 0x7FFFFF, 0)
    a = fabs(x)
    if not a > 0:
        return (ZERO, 0, 0)
    exponent = 0
    t = POWERS[precision]
    while a < t:
        a = mul(a, 10.0)
        exponent -= 1
    while a >= t:
        a = div(a, 10.0)
        exponent += 1
    m = real_round(neg(a) if x < 0 else a)
    return (NUMBER, m, exponent)


# ---- RealSupport -----------------------------------------------------------------------

def classify(x):
    w = bits(x) & 0x7FFFFFFF
    e, f = w >> 23, w & 0x7FFFFF
    if e == 0:
        return 0 if f == 0 else 1
    if e < 255:
        return 2
    if f == 0:
        return 3
    return 4 if f == 1 else 5


def example(cls, is_min):
    table = {1: (0x00000001, 0x007FFFFF), 2: (0x00800000, 0x7F7FFFFF),
             3: (0x7F800000,) * 2, 4: (0x7F800001,) * 2, 5: (0x7F800002,) * 2}
    if cls not in table:
        return 0.0
    return from_bits(table[cls][0 if is_min else 1])


def check_int_range(x):
    if bits(x) & 0x7FFFFFFF > 0x4F000000:
        raise FloatError(5)


rs_fix = checked(check_int_range, fix)
rs_round = checked(check_int_range, round_)
rs_ceiling = checked(check_int_range, lambda x: f32(float(ceiling(x))))
rs_floor = checked(check_int_range, lambda x: f32(float(floor_(x))))


# ---- RealFns constants -----------------------------------------------------------------

PI = from_bits(0x40490FDB)
LN2 = from_bits(0x3F317218)
LOG2E = div(1.0, LN2)
TWO_PI = mul(PI, 2.0)
HALF_PI = div(PI, 2.0)
THREE_HALF_PI = mul(div(PI, 2.0), 3.0)
THREE_EIGHTHS_PI = div(mul(div(PI, 2.0), 3.0), 4.0)
EIGHTH_PI = div(PI, 8.0)
THREE_QUARTER_PI = mul(3.0, div(PI, 4.0))
DEG_TO_RAD = div(PI, 180.0)
RAD_TO_DEG = div(180.0, PI)
INV_TWO_PI = div(1.0, TWO_PI)
INV_360 = div(1.0, 360.0)
FOUR_OVER_PI = div(4.0, PI)
TWO_OVER_PI = div(2.0, PI)
TAN_THRESHOLD = fscale(1.0, -12)
K1 = div(1.0, from_bits(0x3ED413CD))
K1SQ1 = add(mul(K1, K1), 1.0)
TWO = add(mul(1.0, 1.0), 1.0)
K3 = div(1.0, from_bits(0x401A827A))
K3SQ1 = add(mul(K3, K3), 1.0)
C9, C8, C7, C6, C5, C4, C3, C2 = (div(1.0, float(n)) for n in
                                  (362880, 40320, 5040, 720, 120, 24, 6, 2))
EPSILON = sub(1.0, from_bits(bits(1.0) - 1))
C1 = from_bits(0x40C90000)
C2R = sub(TWO_PI, C1)
BESSEL_SERIES_LIMIT = 8

SQRT_SEEDS = [
    0x3F37C320, 0x3F3D41C0, 0x3F429860, 0x3F47CA60, 0x3F4CDA80, 0x3F51CC00, 0x3F569F40,
    0x3F5B5800, 0x3F5FF700, 0x3F647E40, 0x3F68EEC0, 0x3F6D4A00, 0x3F719100, 0x3F75C540,
    0x3F79E700, 0x3F7DF7C0, 0x3F81F0A0, 0x3F85D320, 0x3F899960, 0x3F8D4600, 0x3F90DA80,
    0x3F945900, 0x3F97C2C0, 0x3F9B1980, 0x3F9E5E20, 0x3FA191A0, 0x3FA4B540, 0x3FA7CA00,
    0x3FAAD040, 0x3FADC900, 0x3FB0B580, 0x3FB39540]

W_0_0003 = from_bits(0x399D4952)
W_0_003 = from_bits(0x3B449BA6)


def bomb():
    raise FloatError(0)


# ---- exponential, logarithm, roots -----------------------------------------------------

def exp(x):
    a = fabs(x)
    if a < W_0_0003:
        return add(1.0, x)
    if a < W_0_003:
        return add(add(1.0, x), mul(mul(x, x), 0.5))
    b = mul(x, LOG2E)
    if b < -127:
        return 0.0
    if b >= 128:  # mended: only an overflowing result is an error
        bomb()
    n = rs_fix(b)
    f = mul(sub(b, f32(float(n))), LN2)
    f2 = mul(f, f)
    g = add(2.0, div(f2, add(6.0, div(f2, add(10.0, div(f2, 14.0))))))
    scale = from_bits((n + 127) << 23)
    r = mul(div(add(g, f), sub(g, f)), scale)
    if is_inf(r):
        bomb()
    return r


def ln(x):
    if x <= 0:
        bomb()
    if is_inf(x):  # mended
        return x
    r = sub(x, 1.0)
    if fabs(r) > W_0_003:
        w = bits(x)
        e = (w >> 23) & 0xFF
        if e == 0:  # mended: a subnormal is normalised, its exponent counted below 1
            w = bits(mul(x, 2.0**24))
            e = ((w >> 23) & 0xFF) - 24
        c = from_bits((w & 0x807FFFFF) | (126 << 23))
        if c == 0.5:
            return mul(LN2, f32(float(e - 127)))
        s = mul(f32(float(e - 126)), LN2)
        u = sub(1.0, c)
        t = 1.0
        k = 1
        while True:
            t = mul(t, u)
            new = sub(s, div(t, f32(float(k))))
            if new == s:
                return s
            s = new
            k += 1
    if fabs(r) > W_0_0003:
        return sub(r, mul(mul(0.5, r), r))
    return r


def sqrt(x):
    if x < 0:
        bomb()
    if x == 0:
        return 0.0
    e = biased_exponent(x)
    if e == 255:  # mended: +infinity and NaN
        return x
    if e == 0:
        return div(sqrt(mul(x, 2.0**26)), 2.0**13)
    w = bits(x)
    seed = SQRT_SEEDS[(w >> 19) & 31]
    se = (seed >> 23) & 0xFF
    s = from_bits((seed & 0x807FFFFF) | ((e // 2 + se - 63) << 23))
    for _ in range(2):
        s = from_bits(bits(add(s, div(x, s))) - 0x00800000)
    return s


SQRT_EPSILON = sqrt(EPSILON)


def log(base, x):
    return div(ln(x), ln(base))


def root(index, x):
    return exp(div(ln(x), index))


def power(base, exponent):
    if base != 0:
        return exp(mul(exponent, ln(base)))
    return 0.0 if exponent != 0 else 1.0


# ---- circular functions ----------------------------------------------------------------

def within_two_pi(x):
    n = f32(float(rs_fix(mul(x, INV_TWO_PI))))
    return sub(sub(x, mul(n, C1)), mul(n, C2R))


def within_360(x):
    n = f32(float(rs_fix(mul(x, INV_360))))
    return sub(x, mul(n, 360.0))


def sin_octant(t):
    if t <= SQRT_EPSILON:
        return t
    y = mul(t, t)
    p = sub(mul(add(mul(sub(mul(C9, y), C7), y), C5), y), C3)
    return add(mul(mul(p, y), t), t)


def cos_octant(t):
    if t <= SQRT_EPSILON:
        return 1.0
    y = mul(t, t)
    p = sub(mul(add(mul(sub(mul(C8, y), C6), y), C4), y), C2)
    return add(mul(p, y), 1.0)


def reduce_circular(x):
    a = fabs(x)
    if a > TWO_PI:
        a = within_two_pi(a)
    return a, rs_fix(mul(a, FOUR_OVER_PI))


def sin(x):
    a, k = reduce_circular(x)
    table = {
        0: lambda: sin_octant(a), 1: lambda: cos_octant(sub(HALF_PI, a)),
        2: lambda: cos_octant(sub(a, HALF_PI)), 3: lambda: sin_octant(sub(PI, a)),
        4: lambda: sin_octant(sub(a, PI)), 5: lambda: cos_octant(sub(THREE_HALF_PI, a)),
        6: lambda: cos_octant(sub(a, THREE_HALF_PI)), 7: lambda: sin_octant(sub(TWO_PI, a)),
    }
    if k not in table:
        return 0.0
    v = table[k]()
    if (k < 4 and x < 0) or (k >= 4 and x > 0):
        v = neg(v)
    return v


def cos(x):
    a, k = reduce_circular(x)
    table = {
        0: lambda: cos_octant(a), 1: lambda: sin_octant(sub(HALF_PI, a)),
        2: lambda: neg(sin_octant(sub(a, HALF_PI))), 3: lambda: neg(cos_octant(sub(PI, a))),
        4: lambda: neg(cos_octant(sub(a, PI))), 5: lambda: neg(sin_octant(sub(THREE_HALF_PI, a))),
        6: lambda: sin_octant(sub(a, THREE_HALF_PI)), 7: lambda: cos_octant(sub(TWO_PI, a)),
    }
    if k not in table:
        return 1.0
    return table[k]()


def sin_deg(d):
    if fabs(d) > 360:
        d = within_360(d)
    return sin(mul(d, DEG_TO_RAD))


def cos_deg(d):
    d = fabs(d)
    if d > 360:
        d = within_360(d)
    return cos(mul(d, DEG_TO_RAD))


def tan_cot(x, cot):
    n = real_round(mul(x, TWO_OVER_PI))
    fn = f32(float(n))
    f = sub(sub(x, mul(fn, div(201.0, 128.0))), mul(fn, from_bits(0x39FDAA22)))
    if fabs(f) < TAN_THRESHOLD:
        num, den = f, 1.0
    else:
        g = mul(f, f)
        num = add(f, mul(mul(f, g), from_bits(0xBDC433B8)))
        den = add(mul(add(mul(from_bits(0x3C1F3375), g), from_bits(0xBEDBB7AF)), g), 1.0)
    even = n % 2 == 0
    if not cot:
        return div(num, den) if even else div(neg(den), num)
    return div(den, num) if even else div(neg(num), den)


def tan(x):
    return tan_cot(x, False)


def cotan(x):
    return tan_cot(x, True)


def tan_deg(d):
    if fabs(d) > 360:
        d = within_360(d)
    return div(sin_deg(d), cos_deg(d))


def cotan_deg(d):
    if fabs(d) > 360:
        d = within_360(d)
    return cotan(mul(d, DEG_TO_RAD))


def arctan(y, x):
    if x == 0:  # mended: the axes are taken directly only for x = 0
        if y == 0:
            return 0.0
        return neg(HALF_PI) if y < 0 else HALF_PI
    if x >= 0:
        offset, factor = 0.0, (1.0 if y >= 0 else -1.0)
    elif y >= 0:
        offset, factor = PI, -1.0
    else:
        offset, factor = from_bits(0xC0490FDB), 1.0
    t = fabs(div(y, x))
    if t < from_bits(0x3E4BAFAF):
        g = 0.0
    elif t < from_bits(0x3F2B0DC1):
        g = EIGHTH_PI
        t = sub(K1, div(K1SQ1, add(K1, t)))
    elif t < from_bits(0x3FBF90C7):
        g = div(PI, 4.0)
        t = sub(1.0, div(TWO, add(1.0, t)))
    elif t < from_bits(0x40A0DFF7):
        g = THREE_EIGHTHS_PI
        t = sub(K3, div(K3SQ1, add(K3, t)))
    else:
        g = HALF_PI
        t = div(-1.0, t)
    h = mul(t, t)
    c3, c5, c7 = from_bits(0xBEAAAA75), from_bits(0x3E4C9722), from_bits(0xBE09AD6E)
    poly = add(1.0, mul(h, add(c3, mul(h, add(c5, mul(h, c7))))))
    return add(mul(factor, add(mul(t, poly), g)), offset)


def arctan_deg(y, x):
    return mul(arctan(y, x), RAD_TO_DEG)


def arcsin(x):
    a = fabs(x)
    if a < SQRT_EPSILON:
        return x
    if a < 0.5:
        c = sub(1.0, mul(a, a))
    else:
        d = sub(1.0, a)
        c = sub(mul(2.0, d), mul(d, d))
    return arctan(x, sqrt(c))


def arccos(x):
    if x == -1:
        return PI
    return mul(2.0, arctan(sqrt(div(sub(1.0, x), add(1.0, x))), 1.0))


def arcsin_deg(x):
    return mul(arcsin(x), RAD_TO_DEG)


def arccos_deg(x):
    return mul(arccos(x), RAD_TO_DEG)


# ---- hyperbolic functions --------------------------------------------------------------

def sinh(x):
    e = exp(x)
    return div(sub(e, div(1.0, e)), 2.0)


def cosh(x):
    e = exp(x)
    return div(add(e, div(1.0, e)), 2.0)


def tanh(x):
    if fabs(x) > 20:
        return 1.0 if x > 0 else -1.0
    e = exp(x)
    return div(sub(e, div(1.0, e)), add(e, div(1.0, e)))


def coth(x):
    if fabs(x) > 20:
        return 1.0 if x > 0 else -1.0
    e = exp(x)
    return div(add(e, div(1.0, e)), sub(e, div(1.0, e)))


def _ln_of_sum(x, q):
    xx = mul(x, x)
    if is_inf(xx) and not is_inf(x):  # mended: ln(2x) where x x overflows
        return add(ln(x), LN2)
    return ln(add(x, sqrt(add(xx, q))))


def arsinh(x):
    if x < 0:  # mended: odd
        return neg(_ln_of_sum(neg(x), 1.0))
    return _ln_of_sum(x, 1.0)


def arcosh(x):
    if x < 1:
        bomb()
    return _ln_of_sum(x, -1.0)


def artanh(x):
    if fabs(x) >= 1:
        bomb()
    return mul(0.5, ln(div(add(1.0, x), sub(1.0, x))))


def arcoth(x):
    if fabs(x) <= 1:
        bomb()
    return mul(0.5, ln(div(add(x, 1.0), sub(x, 1.0))))


# ---- gamma and Bessel functions --------------------------------------------------------

LN_SQRT_2PI = from_bits(0x3F6B3F8E)
A3 = from_bits(0xBB350A97)
A1 = from_bits(0x3DAAAAA3)


def lngamma(x):
    if x <= 0:
        bomb()
    if is_inf(x):  # mended
        return x
    c = 0.0
    if x < 8:
        p = 1.0
        while x < 8:
            p = mul(p, x)
            x = add(x, 1.0)
        c = ln(p)
    t = sub(mul(sub(x, 0.5), ln(x)), x)
    t = add(t, LN_SQRT_2PI)
    t = add(t, div(add(div(A3, mul(x, x)), A1), x))
    return sub(t, c)


def gamma(x):
    return exp(lngamma(x))


def _w(words):
    return [from_bits(w) for w in words]


J0_NUM = _w([0xC338E7BE, 0x4797282A, 0xCB2B1E58, 0x4E1B5BB5, 0xD0471E3D, 0x51567597])
J0_DEN = _w([0x3F800000, 0x4385ED38, 0x476788A6, 0x4B10E099, 0x4E7575B5, 0x51567597])
J1_NUM = _w([0x40D16045, 0xC4F885F4, 0x48413960, 0xCAD799DA, 0x4C7FD2D0])
J1_DEN = _w([0x3F800000, 0x43309F29, 0x46D07A29, 0x4A20E2C7, 0x4CFFD2D8])
PQ0_P = _w([0xB5DE6A1B, 0x37E3393E, 0xBA8FFE27])
PQ0_Q = _w([0x351ABF2A, 0xB6E40BF1, 0x3915F953, 0xBC7FFFFF])
PQ1_P = _w([0x3604DA90, 0xB8123F04, 0x3AEFFDE1])
PQ1_Q = _w([0xB53472A7, 0x370B92D2, 0xB951F874, 0x3D400000])


def horner(coefficients, y, leading_one):
    s = add(y, coefficients[1]) if leading_one else add(mul(coefficients[0], y), coefficients[1])
    for c in coefficients[2:]:
        s = add(mul(s, y), c)
    return s


def _pq(a, pset, qset):
    z = div(8.0, a)
    w = mul(z, z)
    p = add(mul(add(mul(add(mul(pset[0], w), pset[1]), w), pset[2]), w), 1.0)
    q = mul(z, add(mul(add(mul(add(mul(qset[0], w), qset[1]), w), qset[2]), w), qset[3]))
    return p, q


def j0(x):
    a = fabs(x)
    if a < 8:
        y = mul(a, a)
        return div(horner(J0_NUM, y, False), horner(J0_DEN, y, True))
    p, zq = _pq(a, PQ0_P, PQ0_Q)
    xi = sub(a, div(PI, 4.0))
    return mul(sqrt(div(2.0, mul(PI, a))), sub(mul(p, cos(xi)), mul(zq, sin(xi))))


def j1(x):
    s = -1.0 if x < 0 else 1.0
    a = fabs(x)
    if a < 8:
        y = mul(a, a)
        return div(mul(mul(s, a), horner(J1_NUM, y, False)), horner(J1_DEN, y, True))
    p, zq = _pq(a, PQ1_P, PQ1_Q)
    xi = sub(a, THREE_QUARTER_PI)
    return mul(mul(s, sqrt(div(2.0, mul(PI, a)))), sub(mul(p, cos(xi)), mul(zq, sin(xi))))


def jn_series_applies(n, x):
    """Whether Jn(n, x) (n >= 2, x > 0) is summed by the power series."""
    return x * x <= 4.0 * (n + 1)


def jn(n, x):
    """The power series of Jn, for the arguments where it applies (mended: parity first)."""
    s = 1.0
    if n < 0:
        n = -n
        if n % 2:
            s = -1.0
    if n == 0:
        return j0(x)
    if n == 1:
        return mul(s, j1(x))
    if x == 0:
        return 0.0
    if x < 0:
        x = neg(x)
        if n % 2:
            s = -s
    assert jn_series_applies(n, x)
    c = mul(x, 0.5)
    if c == 0:  # mended: the least subnormal halves to 0
        t = 0.0
    elif n > BESSEL_SERIES_LIMIT:
        t = exp(sub(mul(f32(float(n)), ln(c)), lngamma(f32(float(n + 1)))))
    else:
        t = c
        for i in range(2, n + 1):
            t = mul(t, div(c, f32(float(i))))
    total = t
    k = 1
    while True:
        t = mul(neg(t), div(mul(c, c), f32(float(k * (n + k)))))
        new = add(total, t)
        if new == total:
            break
        k += 1
        total = new
    return mul(total, s)


# ---- rational approximation and closeness ----------------------------------------------

def rational_from_real(x, limit):
    """The nearest fraction by the two chains of convergents, as described."""
    if limit <= 0:
        return (0, 1)
    sign = -1 if x < 0 else 1
    x = fabs(x)
    if not x < 1:
        if x >= 2.0**31:
            return (sign * limit, 1)
        g = real_fix(x)
        if g >= limit:
            return (sign * limit, 1)
        lim_chain = [g, 1]     # current, previous (numerators)
        other = [1, 0]         # denominators
        A = 1 << 23
        B = real_fix(fscale(sub(x, f32(float(g))), 23))
        large = True
    else:
        if x <= 2.0**-32:
            return (0, 1)
        if x <= 2.0**-31:
            return (sign, limit) if real_fix(div(0.5, x)) < limit else (0, 1)
        w = bits(x)
        N = (w & 0x7FFFFF) | 0x800000
        s = 150 - ((w >> 23) & 0xFF)
        q, r = divmod(1 << s, N)
        if q >= limit:
            return (sign, limit) if q < 2 * limit else (0, 1)
        lim_chain = [q, 1]
        other = [1, 0]
        A, B = N, r
        large = False
    # chain = [current, previous, two back]
    Lc, Lp, Lb = lim_chain[0], lim_chain[1], 0
    Uc, Up, Ub = other[0], other[1], 0
    result = None
    while B != 0:
        Lb, Lp = Lp, Lc
        Ub, Up = Up, Uc
        a = A // B
        A, B = B, A % B
        w = (limit - Lb) // Lp
        if a < w:
            Lc, Uc = a * Lp + Lb, a * Up + Ub
            continue
        if 2 * w < a:
            result = (Lp, Up)
            break
        Lc, Uc = w * Lp + Lb, w * Up + Ub
        result = (Lc, Uc)
        if 2 * w == a:
            qb, qp = (Ub, Up) if large else (Lb, Lp)
            if qb * A <= qp * B:
                result = (Lp, Up)
        break
    if result is None:
        result = (Lc, Uc)
    lv, uv = result
    return (sign * lv, uv) if large else (sign * uv, lv)


def almost_zero(x, distance):
    return biased_exponent(x) <= distance


def almost_equal(y, x, distance):
    if biased_exponent(x) == 255 or biased_exponent(y) == 255:
        return False
    if y == x:
        return True
    if (bits(x) >> 31) != (bits(y) >> 31):
        return False
    if distance == 126:
        return True
    ex, ey = biased_exponent(x), biased_exponent(y)
    if ex > ey + 1 or ey > ex + 1:
        return False
    if ex == 0 or ey == 0:
        x, y = mul(x, 2.0**24), mul(y, 2.0**24)
        ex, ey = biased_exponent(x), biased_exponent(y)
    d = sub(x, y)
    ed = biased_exponent(d)
    limit = max(ex, ey) + distance - 126
    if ed < limit:
        return True
    if ed > limit:
        return False
    return bits(d) & 0x7FFFFF == 0
