#!/usr/bin/env python3
"""Golden table of the 64-bit integer entry points: results from Python's unbounded
integers (wrapped to 64 bits), the overflow reports test mode makes, and the errors.

The report count of an overflowing unsigned product follows the checks of the 16-bit limb
multiplication (modelled below from its description); the generator also confirms that
some check fails exactly when the product is 2^64 or more.

Run by hand: python3 gen_d64.py > ../d64_golden.inc"""
import random
from fractions import Fraction

import ieee

M64 = 1 << 64
SIGN = 1 << 63


def u64(v):
    return v % M64


def s64(v):
    v %= M64
    return v - M64 if v >= SIGN else v


def limb_reports(a, b):
    """Checks failed by the 16-bit limb multiplication of a and b."""
    A = [(a >> (16 * i)) & 0xFFFF for i in range(4)]
    B = [(b >> (16 * i)) & 0xFFFF for i in range(4)]
    full = 0xFFFFFFFF
    n = 0
    p00 = A[0] * B[0]
    s1 = A[1] * B[0] + A[0] * B[1]
    c1 = 1 if s1 > full else 0
    s1 &= full
    s2 = A[2] * B[0] + A[1] * B[1]
    if s2 > full:
        n += 1
    s2 = (s2 & full) + A[0] * B[2]
    if s2 > full:
        n += 1
    s2 &= full
    terms = [A[3] * B[0] + c1, A[2] * B[1], A[1] * B[2], A[0] * B[3]]
    n += sum(1 for t in terms if t > 0x10000)
    s3 = sum(terms) & full
    s1 += p00 >> 16
    c2 = 1 if s1 > full else 0
    s1 &= full
    s2 += s1 >> 16
    if s2 > full:
        n += 1
    s2 &= full
    if s3 > 0x10000:
        n += 1
    s3 = (s3 + (s2 >> 16) + c2) & full
    if s3 >= 0x10000:
        n += 1
    elif (A[3] and (B[1] or B[2] or B[3])) or (B[3] and (A[1] or A[2])) or (A[2] and B[2]):
        n += 1
    return n


def mul(a, b, rep):
    rep[0] += limb_reports(a, b)
    return u64(a * b)


def mixed_pwr(x, n, rep):
    if n == 0:
        return 1
    if n == 1:
        return x
    sq = mul(x, x, rep)
    if n % 2 == 1:
        return mul(x, mixed_pwr(sq, n // 2, rep), rep)
    return mixed_pwr(sq, n // 2, rep)


def dcard_pwr(base, e, rep):
    if e < (1 << 32):
        return mixed_pwr(base, e, rep)
    if base > 1:
        rep[0] += 1
    return pow(base, e, M64)


def mag(a):
    return u64(-a) if a < 0 else a


def float_of_dcard(a):
    hi = ieee.BINARY32.value(ieee.BINARY32.round_bits(Fraction(a >> 32)))
    lo = ieee.BINARY32.value(ieee.BINARY32.round_bits(Fraction(a & 0xFFFFFFFF)))
    return ieee.BINARY32.value(ieee.BINARY32.round_bits(hi * (1 << 32) + lo))


def f32_bits(v):
    return ieee.BINARY32.round_bits(v)


# Each op: (name, kind of operands, model). A model gives (result, reports, outcome):
# outcome 'v' stores the result, 'b' raises BoundsFault, 'z' raises ZeroDivisor and (once
# resumed) stores the result, 'n' raises ZeroDivisor and stores nothing.
def op_table():
    ops = {}

    def op(name, kind):
        def deco(f):
            ops[name] = (kind, f)
            return f
        return deco

    @op("DCardCard", "card")
    def _(a, b):
        return a, 0, "v"

    @op("DCardInt", "int")
    def _(a, b):
        return (None, 0, "b") if a < 0 else (a, 0, "v")

    @op("DCardDIntI", "s")
    def _(a, b):
        return (None, 0, "b") if a < 0 else (a, 0, "v")

    @op("DIntCard", "card")
    def _(a, b):
        return a, 0, "v"

    @op("DIntInt", "int")
    def _(a, b):
        return a, 0, "v"

    @op("DIntDCardI", "u")
    def _(a, b):
        return (None, 0, "b") if a >= SIGN else (a, 0, "v")

    @op("CardDIntI", "s")
    def _(a, b):
        return (a, 0, "v") if 0 <= a < (1 << 32) else (None, 0, "b")

    @op("CardDCardI", "u")
    def _(a, b):
        return (a, 0, "v") if a < (1 << 32) else (None, 0, "b")

    @op("IntDIntI", "s")
    def _(a, b):
        return (a, 0, "v") if -(1 << 31) <= a < (1 << 31) else (None, 0, "b")

    @op("IntDCardI", "u")
    def _(a, b):
        return (a, 0, "v") if a < (1 << 31) else (None, 0, "b")

    @op("DCardAddI", "uu")
    def _(a, b):
        return u64(a + b), int(a + b >= M64), "v"

    @op("DCardSubI", "uu")
    def _(a, b):
        return u64(a - b), int(a < b), "v"

    @op("DCardMulI", "uu")
    def _(a, b):
        return u64(a * b), limb_reports(a, b), "v"

    @op("DCardDivI", "uu")
    def _(a, b):
        return (None, 0, "n") if b == 0 else (a // b, 0, "v")

    @op("DCardModI", "uu")
    def _(a, b):
        return (a, 0, "z") if b == 0 else (a % b, 0, "v")

    @op("DCardPwrI", "upow")
    def _(a, b):
        rep = [0]
        r = dcard_pwr(a, b, rep)
        return r, rep[0], "v"

    @op("DCardGtI", "ucmp")
    def _(a, b):
        return int(a > b), 0, "v"

    @op("DCardGeI", "ucmp")
    def _(a, b):
        return int(a >= b), 0, "v"

    @op("DEqI", "ucmp")
    def _(a, b):
        return int(a == b), 0, "v"

    @op("DCardMinI", "ucmp")
    def _(a, b):
        return min(a, b), 0, "v"

    @op("DCardMaxI", "ucmp")
    def _(a, b):
        return max(a, b), 0, "v"

    @op("DIntNegI", "s")
    def _(a, b):
        return s64(-a), int(a == -SIGN), "v"

    @op("DIntAddI", "ss")
    def _(a, b):
        return s64(a + b), int(s64(a + b) != a + b), "v"

    @op("DIntSubI", "ss")
    def _(a, b):
        return s64(a - b), int(s64(a - b) != a - b), "v"

    @op("DIntMulI", "ss")
    def _(a, b):
        rep = [0]
        m = mul(mag(a), mag(b), rep)
        rep[0] += int(m >= SIGN)
        return s64(-m if (a < 0) != (b < 0) else m), rep[0], "v"

    @op("DIntDivI", "ss")
    def _(a, b):
        if b == 0:
            return 0, 0, "z"
        q = mag(a) // mag(b)
        return s64(-q if (a < 0) != (b < 0) else q), int(q >= SIGN), "v"

    @op("DIntModI", "ss")
    def _(a, b):
        return (a, 0, "z") if b == 0 else (a % b, 0, "v")

    @op("DIntPwrI", "spow")
    def _(a, b):
        rep = [int(b < 0)]
        m = dcard_pwr(mag(a), u64(b), rep)
        rep[0] += int(m >= SIGN)
        return s64(-m if a < 0 and b % 2 == 1 else m), rep[0], "v"

    @op("DIntGtI", "scmp")
    def _(a, b):
        return int(a > b), 0, "v"

    @op("DIntGeI", "scmp")
    def _(a, b):
        return int(a >= b), 0, "v"

    @op("DIntAbsI", "s")
    def _(a, b):
        return s64(abs(a)), 0, "v"

    @op("DIntMinI", "scmp")
    def _(a, b):
        return min(a, b), 0, "v"

    @op("DIntMaxI", "scmp")
    def _(a, b):
        return max(a, b), 0, "v"

    @op("DFloatDCardI", "u")
    def _(a, b):
        return ieee.BINARY64.round_bits(Fraction(a)), 0, "v"

    @op("DFloatDIntI", "s")
    def _(a, b):
        return ieee.BINARY64.round_bits(Fraction(a)), 0, "v"

    @op("FloatDCardI", "u")
    def _(a, b):
        return f32_bits(float_of_dcard(a)), 0, "v"

    @op("FloatDIntI", "s")
    def _(a, b):
        v = float_of_dcard(mag(a))
        return f32_bits(-v if a < 0 else v), 0, "v"

    return ops


U_EDGES = [0, 1, 2, 3, 0xFFFF, 0x10000, 0xFFFFFFFF, 1 << 32, (1 << 32) + 1, SIGN - 1, SIGN,
           M64 - 1]
S_EDGES = [0, 1, -1, 2, -2, 7, -7, (1 << 31) - 1, -(1 << 31), 3037000499, -3037000500,
           SIGN - 1, -SIGN, -SIGN + 1]
# Comparisons and Min/Max: fewer edges.
U_FEW = [0, 1, 0xFFFFFFFF, 1 << 32, SIGN, M64 - 1]
S_FEW = [0, 1, -1, -(1 << 32), SIGN - 1, -SIGN]


def limb_structured(rng):
    v = 0
    for i in range(4):
        v |= rng.choice([0, 0, 1, 0xFF, 0x100, 0xFFFF, 0x8000, rng.getrandbits(16)]) << (16 * i)
    return v


def random_u(rng):
    r = rng.random()
    if r < 0.4:
        return limb_structured(rng)
    return rng.getrandbits(rng.randint(1, 64))


def random_s(rng):
    return s64(random_u(rng)) if rng.random() < 0.5 else s64(-random_u(rng))


def operands(kind, rng):
    if kind == "card":
        vals = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF] + [rng.getrandbits(32) for _ in range(5)]
        return [(v, 0) for v in vals]
    if kind == "int":
        vals = [0, 1, -1, (1 << 31) - 1, -(1 << 31)] + [s64(rng.getrandbits(32)) - 0 for _ in range(5)]
        return [(((v + (1 << 31)) % (1 << 32)) - (1 << 31), 0) for v in vals]
    if kind == "u":
        return [(v, 0) for v in U_EDGES + [random_u(rng) for _ in range(30)]]
    if kind == "s":
        return [(v, 0) for v in S_EDGES + [random_s(rng) for _ in range(30)]]
    if kind in ("uu", "ucmp"):
        edges = U_EDGES if kind == "uu" else U_FEW
        pairs = [(a, b) for a in edges for b in edges]
        return pairs + [(random_u(rng), random_u(rng)) for _ in range(60 if kind == "uu" else 20)]
    if kind in ("ss", "scmp"):
        edges = S_EDGES if kind == "ss" else S_FEW
        pairs = [(a, b) for a in edges for b in edges]
        return pairs + [(random_s(rng), random_s(rng)) for _ in range(60 if kind == "ss" else 20)]
    if kind == "upow":
        bases = [0, 1, 2, 3, 10, 255, 0xFFFF, 0xFFFFFFFF, 1 << 32, SIGN, M64 - 1]
        exps = [0, 1, 2, 3, 31, 32, 63, 64, 65, (1 << 32) - 1, 1 << 32, (1 << 32) + 1, M64 - 1]
        pairs = [(a, b) for a in bases for b in exps]
        return pairs + [(rng.getrandbits(rng.randint(1, 20)), rng.randint(0, 70)) for _ in range(60)]
    if kind == "spow":
        bases = [0, 1, -1, 2, -2, 3, -3, 7, (1 << 31), -(1 << 32), SIGN - 1, -SIGN]
        exps = [0, 1, 2, 3, 31, 62, 63, 64, -1, -2, -3, 1 << 32, SIGN - 1, -SIGN]
        pairs = [(a, b) for a in bases for b in exps]
        return pairs + [(s64(rng.getrandbits(rng.randint(1, 20))) * rng.choice([1, -1]),
                         rng.randint(-3, 70)) for _ in range(60)]
    raise ValueError(kind)


def check_limb_model(rng):
    for _ in range(200000):
        a, b = random_u(rng), random_u(rng)
        assert (limb_reports(a, b) > 0) == (a * b >= M64), (hex(a), hex(b))
    for a in U_EDGES:
        for b in U_EDGES:
            assert (limb_reports(a, b) > 0) == (a * b >= M64), (hex(a), hex(b))


def main():
    rng = random.Random(20240610)
    check_limb_model(rng)
    ops = op_table()
    print("// Generated by floatingpoint/tests/gen/gen_d64.py; do not edit.")
    print("// {op, a, b, result, overflow reports in test mode, outcome}")
    for name, (kind, model) in ops.items():
        for a, b in operands(kind, rng):
            result, reports, outcome = model(a, b)
            print("{D64Op::k%s, 0x%X, 0x%X, 0x%X, %d, '%s'}," % (
                name, u64(a), u64(b), u64(result or 0), reports, outcome))


if __name__ == "__main__":
    main()
