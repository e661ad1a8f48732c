"""Binary32 arithmetic for the reference models: every operation is done in Python's
binary64 and rounded to binary32 (round to nearest, ties to even) through struct, which is
exact for +, -, *, / and square root. Values are Python floats that are binary32 values."""

import math
import struct

INF = float("inf")
NAN = float("nan")


def f32(x):
    """The binary32 value nearest to x (overflow gives an infinity)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(INF, x)


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(w):
    return struct.unpack("<f", struct.pack("<I", w & 0xFFFFFFFF))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return NAN
        neg = (math.copysign(1, a) < 0) != (math.copysign(1, b) < 0)
        return -INF if neg else INF
    if math.isinf(a) and math.isinf(b):
        return NAN
    return f32(a / b)


def neg(a):
    return from_bits(bits(a) ^ 0x80000000)


def fabs(a):
    return from_bits(bits(a) & 0x7FFFFFFF)


def biased_exponent(x):
    return (bits(x) >> 23) & 0xFF


def is_inf(x):
    return math.isinf(x)


def to_int32(n):
    """Wraps an integer to a signed 32-bit value."""
    n &= 0xFFFFFFFF
    return n - (1 << 32) if n >= 1 << 31 else n


def word_of_int(n):
    """The 64-bit word a sign-extended INT travels in."""
    return n & 0xFFFFFFFFFFFFFFFF


def next_up(x):
    w = bits(x)
    if x == 0:
        return from_bits(1)
    return from_bits(w + 1) if x > 0 else from_bits(w - 1)


def next_down(x):
    return neg(next_up(neg(x)))
