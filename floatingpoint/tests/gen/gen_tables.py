#!/usr/bin/env python3
"""Writes the golden tables of the single-precision tests:

  real_golden.inc    every entry point and interface procedure over a grid of arguments
                     (special values, branch thresholds and their neighbours, error
                     domains, random values from a fixed seed), with the model's exact
                     result or the error it raises;
  real_accuracy.inc  reference values from mpmath (50 digits) where the result is checked
                     for accuracy rather than bit for bit (Jn beyond its power series).

Run by hand from this folder: python3 gen_tables.py (needs mpmath, Debian python3-mpmath).
"""

import math
import os
import random
import struct

import mpmath

import binary32 as b32
import model as m
from binary32 import bits, f32, from_bits, next_down, next_up

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

VALUE, DOMAIN, OUT_OF_RANGE, RANGE_SIGNAL, ARITHMETIC, UNNAMED = range(6)

rng = random.Random(20240611)

MIN_SUB = from_bits(1)
MAX_SUB = from_bits(0x007FFFFF)
MIN_NORMAL = from_bits(0x00800000)
MAX_FLOAT = from_bits(0x7F7FFFFF)
NAN = from_bits(0x7FC00000)

SPECIAL = [0.0, -0.0, MIN_SUB, -MIN_SUB, MAX_SUB, -MAX_SUB, MIN_NORMAL, -MIN_NORMAL,
           0.5, -0.5, 1.0, -1.0, 2.0, -2.0, MAX_FLOAT, -MAX_FLOAT, b32.INF, -b32.INF, NAN]


def around(*values):
    """Each value and its two neighbours."""
    out = []
    for v in values:
        v = f32(v)
        out += [next_down(v), v, next_up(v)]
    return out


def uniform(lo, hi, count):
    return [f32(rng.uniform(lo, hi)) for _ in range(count)]


def log_spread(lo_exp, hi_exp, count, signed=True):
    out = []
    for _ in range(count):
        v = f32(2.0 ** rng.uniform(lo_exp, hi_exp))
        if signed and rng.random() < 0.5:
            v = -v
        out.append(v)
    return out


def random_words(count, keep=lambda w: True):
    out = []
    while len(out) < count:
        w = rng.getrandbits(32)
        if keep(w):
            out.append(from_bits(w))
    return out


def word(v):
    """An argument or result as its word: a binary32 value by its bits, an int as INT."""
    if isinstance(v, bool):
        return int(v)
    if isinstance(v, int):
        return v & 0xFFFFFFFF
    return bits(v)


rows = []


def add_rows(name, fn, arg_lists):
    """One row per argument tuple: the outcome and up to three result words. Results that
    are NaN are written as 0x7FC00000 and checked as any NaN."""
    seen = set()
    for args in arg_lists:
        if not isinstance(args, tuple):
            args = (args,)
        args = tuple(f32(a) if isinstance(a, float) else a for a in args)
        key = tuple(word(a) for a in args)
        if key in seen:
            continue
        seen.add(key)
        outcome, result = VALUE, ()
        try:
            r = fn(*args)
            result = r if isinstance(r, tuple) else (r,)
        except m.FloatError as e:
            outcome = DOMAIN if e.code == 0 else OUT_OF_RANGE
        except m.RangeSignal:
            outcome = RANGE_SIGNAL
        except m.ArithmeticFault:
            outcome = ARITHMETIC
        words = [word(a) for a in args] + [0] * (3 - len(args))
        res = []
        for v in result:
            if isinstance(v, float) and math.isnan(v):
                res.append(0x7FC00000)
            else:
                res.append(word(v))
        res += [0] * (3 - len(res))
        rows.append((name, words, outcome, res))


def unary(name, fn, values):
    # Random bit patterns besides the grid: every exponent and the odd NaN.
    if name.startswith("RealFns."):
        values = list(values) + random_words(40)
    add_rows(name, fn, [(v,) for v in values])


# ---- compiler support ------------------------------------------------------------------

conv_grid = (SPECIAL + around(0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -2.5, 0.25, -0.25, 0.49999997,
                              2.0**23, 2.0**23 + 1, 2.0**23 + 3, 2.0**24 - 1, 2.0**24,
                              -(2.0**23 + 1), 2.0**22 + 0.5, 2.0**22 + 1.5, 2.0**31, -2.0**31,
                              3e9, -3e9, 2.0001, -7.9, -3.9)
             + uniform(-100, 100, 40) + uniform(-1e7, 1e7, 20) + log_spread(-30, 34, 40))
for name, fn in (("KR_REAL32_Fix", m.fix), ("KR_REAL32_Round", m.round_),
                 ("KR_REAL32_Ceiling", m.ceiling), ("KR_REAL32_Floor", m.floor_)):
    # Ceiling and Floor are meant for results inside INT; their rows stay there.
    vals = conv_grid if name in ("KR_REAL32_Fix", "KR_REAL32_Round") else [
        v for v in conv_grid if not math.isnan(v) and abs(v) <= 2.0**31]
    unary(name, fn, vals)

pairs = [(a, b) for a in (0.0, -0.0, 1.0, -1.0, 2.5, NAN, b32.INF, -b32.INF, MIN_SUB)
         for b in (0.0, -0.0, 1.0, -1.0, NAN, b32.INF, MIN_SUB)]
pairs += [(f32(rng.uniform(-10, 10)), f32(rng.uniform(-10, 10))) for _ in range(20)]


def compare(a, b):
    if a < b:
        return 0
    if a > b:
        return 2
    return 1


BINARY = {"Add": b32.add, "Sub": b32.sub, "Mul": b32.mul, "Div": b32.div,
          "Gt": lambda a, b: a > b, "Ge": lambda a, b: a >= b, "Lt": lambda a, b: a < b,
          "Le": lambda a, b: a <= b, "Eq": lambda a, b: a == b, "Ne": lambda a, b: a != b,
          "Min": lambda a, b: a if a <= b else b, "Max": lambda a, b: a if a >= b else b}
add_rows("KR_RealCompare", compare, pairs)
for name in ("Min", "Max", "Gt", "Ge", "Eq", "Add", "Sub", "Mul", "Div"):
    add_rows("KR_Real" + name, BINARY[name], pairs)
unary("KR_RealNeg", b32.neg, SPECIAL)
unary("KR_RealAbs", b32.fabs, SPECIAL)

ints = [0, 1, -1, 7, -7, 2**24, 2**24 + 1, 2**24 + 3, -(2**24 + 3), 2**31 - 1, -2**31,
        123456789, -987654321] + [rng.randint(-2**31, 2**31 - 1) for _ in range(20)]
add_rows("KR_FloatInt", lambda i: f32(float(i)), [(i,) for i in ints])
cards = [0, 1, 2**24 + 1, 2**31 - 1, 2**31, 2**31 + 1, 0xFFFFFFFF, 0xFFFFFF7F, 0xFFFFFF80]
cards += [rng.getrandbits(32) for _ in range(20)]
add_rows("KR_FloatCard", lambda c: f32(float(c)), [(c,) for c in cards])

spw = [(-1, -3), (-1, 4), (-1, 0), (2, -1), (0, 3), (3, 0), (2, 31), (2, 32), (0, 0),
       (0, -2), (1, -5), (1, 100), (3, 19), (3, 21), (-3, 5), (-2, 31), (7, 12), (10, 9),
       (10, 10), (-5, 13), (65536, 2), (2, -2**31), (-1, -2**31), (5, 2**31 - 1)]
add_rows("KR_SignedPwr", m.signed_pwr, spw)
upw = [(0, 3), (0, 0), (2, 32), (5, 0), (1, 2**32 - 1), (3, 20), (3, 21), (0xFFFFFFFF, 2),
       (0xFFFFFFFF, 3), (65536, 2), (7, 2**31), (2, 31)]
add_rows("KR_UnsignedPwr", m.unsigned_pwr, upw)


def from_double_row(d):
    w = struct.unpack("<Q", struct.pack("<d", d))[0]
    rows.append(("KR_REAL32_from_double", [w >> 32, w & 0xFFFFFFFF, 0], VALUE,
                 [0x7FC00000 if math.isnan(d) else bits(f32(d)), 0, 0]))


for d in [0.0, -0.0, 1.0, 0.1, -0.1, 1 / 3, 3.4028235677973366e38, 3.4028235e38 * 1.0000001,
          1e39, -1e39, 1e-40, 1e-46, 7e-46, 1.401298464324817e-45, 2.0**-150,
          2.0**-150 * 1.0000001, float("inf"), float("nan"), 16777217.0, 16777219.0,
          math.pi, -math.e] + [rng.uniform(-1e6, 1e6) for _ in range(10)]:
    from_double_row(d)

# ---- Real ------------------------------------------------------------------------------

fscale_args = [(1.5, 3), (MAX_FLOAT, 1), (1.0, -149), (1.0, -150), (1.5, -149), (0.75, -149),
               (1.0, -126), (1.0, -127), (MAX_SUB, 1), (MIN_SUB, 149), (MIN_SUB, 300),
               (0.0, 5), (-0.0, -5), (NAN, 3), (b32.INF, -1000), (-b32.INF, 7), (3.0, 0),
               (1.0, 127), (1.0, 128), (-1.0, 2**31 - 1), (1.0, -2**31), (MAX_FLOAT, -2**31),
               (MIN_SUB, 2**31 - 1), (5.0, -2**31), (1.1, -140), (-1.3, -135), (1.7, 200),
               (MAX_SUB, -3), (from_bits(0x00000003), -1), (from_bits(0x00000005), -2),
               (123.456, -130), (0.1, 130)]
fscale_args += [(f32(rng.uniform(-4, 4)), rng.randint(-300, 300)) for _ in range(40)]
fscale_args += [(from_bits(rng.getrandbits(32)), rng.randint(-60, 60)) for _ in range(20)]
add_rows("Real.FScale", m.fscale, fscale_args)
add_rows("RealSupport.FScale", m.fscale, fscale_args)

real_conv = conv_grid
for name, fn in (("Real.Fix", m.real_fix), ("Real.Round", m.real_round),
                 ("Real.Ceiling", m.real_ceiling), ("Real.Floor", m.real_floor)):
    vals = [v for v in real_conv if name in ("Real.Fix", "Real.Round") or abs(v) <= 2.0**31
            or math.isinf(v) or math.isnan(v)]
    unary(name, fn, vals)

p2r = [(5, 0), (1, 25), (1, -45), (1, 20), (1, -20), (1, 21), (7, -21), (123456789, -9),
       (-3, 38), (1, 39), (34, 37), (1, 40), (-1, -46), (0, 100), (0, -2**31), (1, -2**31),
       (1, 2**31 - 1), (-2**31, 2**31 - 1), (2**31 - 1, -2**31), (17, 11), (99999999, 30),
       (12345, -50)]
p2r += [(rng.randint(-10**6, 10**6), rng.randint(-45, 38)) for _ in range(40)]
add_rows("Real.PairToReal", m.pair_to_real, p2r)

r2p_vals = SPECIAL + [from_bits(0x7F800005), from_bits(0xFFC00001), 9999999.0, 999.7, 99.96,
                      0.1, 1 / 3, 123.456, -0.5, 2.0**31, -2.0**31, 1e10, 1e20, 3e38, 1e-38,
                      1e-45] + log_spread(-140, 127, 30)
r2p = [(v, p) for v in r2p_vals for p in (0, 1, 3, 7, 9, 10, 20, 25, 2**32 - 1)]
add_rows("Real.RealToPair", m.real_to_pair, r2p)

# ---- RealSupport -----------------------------------------------------------------------

class_vals = SPECIAL + [from_bits(0x7F800001), from_bits(0xFF800001), from_bits(0x7F800002),
                        from_bits(0xFFC00000), from_bits(0x7FFFFFFF)]
unary("RealSupport.Classify", m.classify, class_vals)
add_rows("RealSupport.Example", lambda c, mn: m.example(c, mn),
         [(c, mn) for c in range(8) for mn in (True, False)])
add_rows("RealSupport.IntToReal", lambda i: f32(float(i)), [(i,) for i in ints])
add_rows("RealSupport.CardToReal", lambda c: f32(float(c)), [(c,) for c in cards])
rs_conv = conv_grid + around(4294967296.0, 2.0**31 + 256)
unary("RealSupport.Fix", m.rs_fix, rs_conv)
unary("RealSupport.Round", m.rs_round, rs_conv)
unary("RealSupport.Ceiling", m.rs_ceiling, rs_conv)
unary("RealSupport.Floor", m.rs_floor, rs_conv)
unary("RealSupport.Neg", b32.neg, SPECIAL)
unary("RealSupport.Abs", b32.fabs, SPECIAL)
for name, fn in BINARY.items():
    add_rows("RealSupport." + name, fn, pairs)

# ---- RealFns ---------------------------------------------------------------------------

LN2_88 = 88.7228
exp_grid = (SPECIAL + around(0.0003, -0.0003, 0.003, -0.003, m.W_0_0003, m.W_0_003,
                             -88.0297, -88.03, -87.3, 88.0297, 88.03, 88.5, 88.72, LN2_88,
                             88.7229, 89.0, 100.0, -100.0, 0.0001, 1.0, 10.0, -10.0)
            + uniform(-90, 89, 60) + log_spread(-20, 6, 40))
unary("RealFns.Exp", m.exp, exp_grid)

ln_grid = (SPECIAL + around(1.003, 0.997, 1.0003, 0.9997, 1.001, 8.0, 0.25, 1024.0, 3.0,
                            m.W_0_003 + 1, 1 - m.W_0_003)
           + [from_bits(w) for w in (0x00000001, 0x00000002, 0x00000003, 0x00012345,
                                     0x00400000, 0x007FFFFF, 0x007FFFFE)]
           + log_spread(-149, 128, 60, signed=False) + uniform(0.5, 2, 30) + [-1.0, -5.0])
unary("RealFns.Ln", m.ln, ln_grid)

sqrt_grid = (SPECIAL + [4.0, 9.0, 16.0, 2.0, 3.0, 0.25, 1e-40, 1e30, 2.0**-24, 1e-45]
             + [from_bits(w) for w in range(0x3F800000, 0x40800000, 0x00080000)]
             + log_spread(-149, 128, 80, signed=False))
unary("RealFns.SqRt", m.sqrt, sqrt_grid)

q = math.pi / 4
circ_grid = (SPECIAL + around(*(k * q for k in range(-9, 10)))
             + around(10 * math.pi, 2 * math.pi, 1e5, 1e9, 2.0**31 * 6.2831855, 1.4e10)
             + [1e-5, 3e-4, 2.0**-12, next_up(f32(2.0**-12))]
             + uniform(-10, 10, 60) + log_spread(-20, 30, 40))
for name, fn in (("Sin", m.sin), ("Cos", m.cos), ("Tan", m.tan), ("CoTan", m.cotan)):
    unary("RealFns." + name, fn, circ_grid)

deg_grid = (SPECIAL + around(30, 390, -60, 60, 360, -360, 720, 45, 90, 180, 270, -390, 1e10,
                             2.0**31 * 360.0, 1e12)
            + uniform(-1000, 1000, 50) + log_spread(-10, 40, 20))
for name, fn in (("SinDeg", m.sin_deg), ("CosDeg", m.cos_deg), ("TanDeg", m.tan_deg),
                 ("CoTanDeg", m.cotan_deg)):
    unary("RealFns." + name, fn, deg_grid)

thresholds = [from_bits(w) for w in (0x3E4BAFAF, 0x3F2B0DC1, 0x3FBF90C7, 0x40A0DFF7)]
atan_args = [(y, x) for y in (0.0, -0.0, 1.0, -1.0, 5e-11, -5e-11, 1e-20, NAN, b32.INF)
             for x in (0.0, -0.0, 1.0, -1.0, 1e-12, -1e-12, 5e-11, 3e-11, b32.INF, -b32.INF)]
atan_args += [(t, 1.0) for t in around(*thresholds)]
atan_args += [(-t, -1.0) for t in around(*thresholds)]
atan_args += [(3e-11, 4e-11), (-3e-11, 4e-11), (3e-11, -4e-11), (1e-12, 1e-11),
              (MIN_SUB, MIN_SUB), (MIN_SUB, -MAX_SUB), (1e38, 1e-38), (1.0, from_bits(0x2E5BE6FF)),
              (1.0, next_up(from_bits(0x2E5BE6FF)))]
atan_args += [(f32(rng.uniform(-5, 5)), f32(rng.uniform(-5, 5))) for _ in range(60)]
add_rows("RealFns.ArcTan", m.arctan, atan_args)
add_rows("RealFns.ArcTanDeg", m.arctan_deg, atan_args[::3])

asin_grid = (SPECIAL + around(0.5, -0.5, 2.0**-12, -(2.0**-12), 1.0, -1.0, 0.999, 0.7071068)
             + uniform(-1, 1, 60) + [1.5, -1.0000001, 2.0])
for name, fn in (("ArcSin", m.arcsin), ("ArcCos", m.arccos), ("ArcSinDeg", m.arcsin_deg),
                 ("ArcCosDeg", m.arccos_deg)):
    unary("RealFns." + name, fn, asin_grid)

hyp_grid = (SPECIAL + around(20.0, -20.0, 25.0, 88.5, -88.5, 89.0, 0.001, 1e-4, 5.0, -5.0)
            + uniform(-25, 25, 50) + log_spread(-20, 4, 20))
for name, fn in (("SinH", m.sinh), ("CosH", m.cosh), ("TanH", m.tanh), ("CotH", m.coth)):
    unary("RealFns." + name, fn, hyp_grid)

inv_grid = (SPECIAL + around(1.0, -1.0, 10000.0, -10000.0, 1e19, 1.8446743e19, 2e19, 1e20,
                             -1e20, 3e38, 1e-3, 0.5, -0.5, 2.0, 1e-5)
            + uniform(-30, 30, 40) + log_spread(-30, 100, 30))
for name, fn in (("InvSinH", m.arsinh), ("InvCosH", m.arcosh), ("InvTanH", m.artanh),
                 ("InvCotH", m.arcoth)):
    unary("RealFns." + name, fn, inv_grid)

two_arg = [(0.0, 0.0), (0.0, 5.0), (0.0, -1.0), (-8.0, 1 / 3), (2.0, 10.0), (10.0, 3.0),
           (2.0, 0.5), (1.0, 5.0), (5.0, 1.0), (3.0, -2.0), (0.5, 0.5), (100.0, 0.25),
           (2.0, 128.0), (2.0, 127.5), (10.0, -40.0), (1e-40, 2.0), (b32.INF, 2.0), (-1.0, 2.0)]
two_arg += [(f32(rng.uniform(0.01, 20)), f32(rng.uniform(-10, 10))) for _ in range(30)]
add_rows("RealFns.Power", m.power, two_arg)
add_rows("RealFns.Log", m.log, two_arg)
add_rows("RealFns.Root", m.root, two_arg + [(3.0, 27.0), (3.0, -8.0), (0.0, 2.0)])

gamma_grid = (SPECIAL + around(1.0, 2.0, 5.0, 8.0, 0.5, 7.5, 35.0, 35.5, 36.0, 1e-3, 1e-30, 100.0,
                               1e30)
              + uniform(0, 40, 40) + log_spread(-40, 20, 20, signed=False) + [-1.0, -2.5])
unary("RealFns.LnGamma", m.lngamma, gamma_grid)
unary("RealFns.Gamma", m.gamma, gamma_grid)

bessel_grid = (SPECIAL + around(8.0, -8.0, 2.404825, 3.831706, 1e-4, 20.0, 100.0, 1e5, 1e9,
                                2.0**31 * 6.2831855)
               + uniform(-30, 30, 60) + log_spread(-20, 12, 20))
unary("RealFns.J0", m.j0, bessel_grid)
unary("RealFns.J1", m.j1, bessel_grid)

jn_args = [(2, 0.0), (-3, 1.5), (3, 1.5), (9, -1.0), (9, 1.0), (-9, -1.0), (8, 3.0), (8, -3.0),
           (9, 2.0), (10, 6.0), (12, 7.0), (20, 9.0), (50, 10.0), (100, 0.5), (2, 3.4),
           (2, -3.4), (3, 1e-20), (2, MIN_SUB), (9, MIN_SUB), (12, -MIN_SUB), (9, from_bits(2)), (1000, 60.0), (2**31 - 1, 3.0), (-2**31, 3.0),
           (0, 2.5), (1, -2.5), (-1, 2.5), (-1, -2.5), (0, -2.5)]
for _ in range(60):
    n = rng.choice([2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 30])
    limit = 2 * math.sqrt(n + 1)
    x = f32(rng.uniform(-limit, limit))
    if m.jn_series_applies(n, abs(x)):
        jn_args.append((n if rng.random() < 0.8 else -n, x))
add_rows("RealFns.Jn", m.jn, jn_args)

rat_args = [(math.pi, 1000), (math.pi, 100), (math.pi, 10), (0.3, 3), (-2.5, 10), (1e-9, 100),
            (2.5, 0), (2.5, -4), (1.75, 3), (1.25, 3), (-1.75, 3), (0.0, 10), (-0.0, 10),
            (1.0, 1), (0.5, 1), (0.49, 1), (2.0**-32, 5), (next_up(f32(2.0**-32)), 2**31 - 1),
            (2.0**-31, 2**30), (2.0**-31, 2**31 - 1), (next_up(f32(2.0**-31)), 2**31 - 1),
            (1e-7, 10**6), (1e-7, 10**7), (2.0**31, 5), (2.0**31, 2**31 - 1), (1e10, 7),
            (b32.INF, 9), (-b32.INF, 9), (NAN, 9), (16777215.5, 2**31 - 1), (0.999999, 1000),
            (1 / 3, 2**31 - 1), (math.e, 2**31 - 1), (1.5, 2), (2.5, 2), (0.75, 4), (0.25, 2),
            (0.125, 4), (0.375, 4), (0.6, 2), (100.5, 201), (100.5, 200)]
rat_args += [(f32(rng.uniform(-50, 50)), rng.randint(1, 2000)) for _ in range(50)]
rat_args += [(f32(2.0 ** rng.uniform(-31, 0)), rng.randint(1, 10**9)) for _ in range(30)]
add_rows("RealFns.RationalFromReal", m.rational_from_real, rat_args)

az = [(v, d) for v in SPECIAL for d in (0, 1, 126, 127, 254, 255, -1)]
add_rows("RealFns.AlmostZero", m.almost_zero, az)
ae = [(1.0, 1.0, 5), (1.0, -1.0, 126), (b32.INF, b32.INF, 200), (NAN, 1.0, 200),
      (0.0, -0.0, 0), (1.0, 1.0000001, 104), (1.0, 1.0000001, 103), (1.0, 1.0000001, 102),
      (1.0, 1.0000002, 104), (1.0, 1.0000002, 105), (2.0, 1.0, 126), (4.0, 1.0, 200),
      (1.0, 1.5, 126), (1.0, 1.5, 125), (1.0, 1.5, 127), (1.0, 1.75, 126),
      (MIN_SUB, from_bits(2), 100), (MIN_SUB, from_bits(2), 10), (MAX_SUB, MIN_NORMAL, 110),
      (MIN_SUB, from_bits(3), 103), (MIN_SUB, from_bits(3), 104), (-1.0, -1.0000001, 104),
      (1.0, 1.0000001, 2**31 - 1), (1.0, 1.0000001, -2**31)]
for _ in range(40):
    x = f32(rng.uniform(-4, 4))
    y = f32(x * (1 + rng.uniform(-1e-5, 1e-5)))
    ae.append((y, x, rng.randint(90, 130)))
add_rows("RealFns.AlmostEqual", m.almost_equal, ae)


# ---- accuracy references ---------------------------------------------------------------

mpmath.mp.dps = 50
acc = []
jn_far = [(2, 4.0), (2, 30.0), (3, 10.0), (5, 7.0), (5, 20.0), (10, 8.0), (10, 10.0),
          (10, 25.0), (20, 15.0), (20, 19.9), (20, 40.0), (30, 28.0), (50, 45.0), (50, 60.0),
          (100, 90.0), (100, 99.0), (100, 100.0), (100, 120.0), (9, -8.0), (9, -30.0),
          (-7, 12.0), (-8, -12.0), (2, 1000.0), (4, 1e4), (200, 150.0), (500, 400.0),
          (1000, 900.0), (1000, 990.0), (3, 12.5), (7, 15.5), (60, 30.0)]
for _ in range(40):
    n = rng.randint(2, 60)
    x = f32(rng.uniform(2 * math.sqrt(n + 1), 3 * n + 20))
    jn_far.append((n, x if rng.random() < 0.8 else -x))
for n, x in jn_far:
    x = f32(x)
    assert not m.jn_series_applies(abs(n), abs(x)), (n, x)
    acc.append(("RealFns.Jn", n & 0xFFFFFFFF, bits(x), float(mpmath.besselj(n, x)),
                float(mpmath.besselj(0, x)), float(mpmath.besselj(1, x))))

with open(os.path.join(OUT, "real_golden.inc"), "w") as f:
    f.write("// Generated by gen/gen_tables.py from the reference model; do not edit.\n")
    f.write("// {procedure, argument words, outcome, result words}\n")
    for name, args, outcome, res in rows:
        f.write('{"%s", {0x%Xu, 0x%Xu, 0x%Xu}, %d, {0x%Xu, 0x%Xu, 0x%Xu}},\n'
                % (name, args[0], args[1], args[2], outcome, res[0], res[1], res[2]))

with open(os.path.join(OUT, "real_accuracy.inc"), "w") as f:
    f.write("// Generated by gen/gen_tables.py with mpmath at 50 digits; do not edit.\n")
    f.write("// {procedure, argument words, the exact value, and J0 and J1 at the same x,\n"
            "// each rounded to double}\n")
    for name, a, b, ref, ref0, ref1 in acc:
        f.write('{"%s", 0x%Xu, 0x%Xu, %r, %r, %r},\n' % (name, a, b, ref, ref0, ref1))

print(len(rows), "golden rows,", len(acc), "accuracy rows")
