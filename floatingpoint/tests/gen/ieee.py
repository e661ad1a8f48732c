"""Exact IEEE 754 binary formats over Python fractions: rounding to nearest with ties to
even (subnormals and overflow included), encoding and decoding of bit patterns. Shared by
the golden-table generators; nothing here uses the host's floating point except to read
the bits of Python floats."""
from fractions import Fraction
import struct

INF = "inf"
NAN = "nan"


class Format:
    def __init__(self, precision, exponent_bits):
        self.p = precision
        self.ebits = exponent_bits
        self.bias = (1 << (exponent_bits - 1)) - 1
        self.emin = 1 - self.bias
        self.emax = self.bias
        self.width = 1 + exponent_bits + precision - 1

    def round(self, x):
        """x a Fraction; gives (negative, Fraction magnitude or INF)."""
        negative = x < 0
        x = abs(x)
        if x == 0:
            return negative, Fraction(0)
        e = floor_log2(x)
        e = max(e, self.emin)
        quantum = Fraction(2) ** (e - self.p + 1)
        n = round(x / quantum)  # Fraction rounding is half to even
        value = n * quantum
        if value >= Fraction(2) ** (self.emax + 1):
            return negative, INF
        return negative, value

    def encode(self, negative, value):
        sign = (1 << (self.width - 1)) if negative else 0
        if value == INF:
            return sign | (((1 << self.ebits) - 1) << (self.p - 1))
        if value == NAN:
            return sign | (((1 << self.ebits) - 1) << (self.p - 1)) | (1 << (self.p - 2))
        if value == 0:
            return sign
        e = floor_log2(value)
        if e < self.emin:
            frac = value / Fraction(2) ** (self.emin - self.p + 1)
            assert frac.denominator == 1
            return sign | int(frac)
        sig = value / Fraction(2) ** (e - self.p + 1)
        assert sig.denominator == 1 and (1 << (self.p - 1)) <= sig < (1 << self.p)
        return sign | ((e + self.bias) << (self.p - 1)) | (int(sig) - (1 << (self.p - 1)))

    def decode(self, bits):
        """gives (negative, Fraction or INF or NAN)."""
        negative = (bits >> (self.width - 1)) & 1 == 1
        biased = (bits >> (self.p - 1)) & ((1 << self.ebits) - 1)
        frac = bits & ((1 << (self.p - 1)) - 1)
        if biased == (1 << self.ebits) - 1:
            return negative, (INF if frac == 0 else NAN)
        if biased == 0:
            return negative, Fraction(frac) * Fraction(2) ** (self.emin - self.p + 1)
        return negative, Fraction(frac + (1 << (self.p - 1))) * Fraction(2) ** (biased - self.bias - self.p + 1)

    def round_bits(self, x):
        return self.encode(*self.round(x))

    def value(self, bits):
        """the Fraction of finite bits (signed)."""
        negative, v = self.decode(bits)
        assert v not in (INF, NAN)
        return -v if negative else v


def floor_log2(x):
    """floor(log2 x) of a positive Fraction, exactly."""
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** e > x:
        e -= 1
    elif Fraction(2) ** (e + 1) <= x:
        e += 1
    return e


BINARY32 = Format(24, 8)
BINARY64 = Format(53, 11)
BINARY128 = Format(113, 15)


def double_bits(f):
    return struct.unpack("<Q", struct.pack("<d", f))[0]


def double_of_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def hex64(v):
    return "0x%016X" % (v & ((1 << 64) - 1))
