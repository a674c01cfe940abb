#!/usr/bin/env python3
"""Writes decimal_cases.txt: results of the General Decimal Arithmetic in the
decimal128 context (34 digits, half even, exponents -6143..6144, clamped), as
Python's decimal module computes them. Run from this directory; the output is
committed as data.

Line format (tab-separated): operation, operands..., result. An operand written
"d:<repr>" is the exact value of that double."""

import random
from decimal import Decimal, Context, Inexact, ROUND_HALF_EVEN, ROUND_DOWN, ROUND_CEILING, ROUND_FLOOR

ctx = Context(prec=34, rounding=ROUND_HALF_EVEN, Emin=-6143, Emax=6144, clamp=1, traps=[])

EDGES = [
    "0", "-0", "0E+10", "0.00", "-0E-6176", "1", "-1", "1.10", "2.20", "3", "7", "-7", "2",
    "0.1", "1E+6111", "9.999999999999999999999999999999999E+6144", "1E-6176", "-1E-6176",
    "1E-6143", "123456789012345678901234567890.1234", "9999999999999999999999999999999999",
    "1234567890123456789012345678901234E+10", "5E-6176", "1.5", "2.5", "-2.5", "0.5", "100",
    "1000000", "12345.6789", "-0.000001", "3.14159265358979323846264338327950288",
    "Infinity", "-Infinity", "NaN", "4", "0.04", "1E+100", "2E-100", "1E+34", "-1E+34",
]
DOUBLES = [0.1, 1.5, -2.75, 1e300, 1e22, 123456.789, -0.0]
# The double with the longest exact decimal expansion region, against a few operands.
TINY = ["d:5e-324", "d:2.2250738585072014e-308"]


def operand(text):
    if text.startswith("d:"):
        return Decimal(float(text[2:]))
    return Decimal(text)


def rand_decimal(rng):
    digits = rng.randint(1, 34)
    coeff = rng.randint(0, 10 ** digits - 1)
    exp = rng.choice([rng.randint(-40, 40), rng.randint(-6176, 6111), 0, -2])
    sign = rng.choice(["", "-"])
    return f"{sign}{coeff}E{exp}"


def main():
    rng = random.Random(18)
    ops_binary = {
        "add": ctx.add, "sub": ctx.subtract, "mul": ctx.multiply, "div": ctx.divide,
        "rem": ctx.remainder, "idiv": ctx.divide_int,
    }
    lines = []
    operands = EDGES + [f"d:{d!r}" for d in DOUBLES]
    for name, fn in ops_binary.items():
        for a in operands:
            for b in operands:
                lines.append((name, a, b, fn(operand(a), operand(b))))
        for a in TINY:
            for b in ["1", "-1", "1E-6176", "0", "3", "d:0.1"]:
                lines.append((name, a, b, fn(operand(a), operand(b))))
                lines.append((name, b, a, fn(operand(b), operand(a))))
        for _ in range(300):
            a, b = rand_decimal(rng), rand_decimal(rng)
            lines.append((name, a, b, fn(operand(a), operand(b))))
    unary = {
        "abs": ctx.abs, "plus": ctx.plus,
        "ceil": lambda x: x.to_integral_value(rounding=ROUND_CEILING, context=ctx),
        "floor": lambda x: x.to_integral_value(rounding=ROUND_FLOOR, context=ctx),
        "roundint": lambda x: x.to_integral_value(rounding=ROUND_HALF_EVEN, context=ctx),
        "sqrt": ctx.sqrt,
    }
    for name, fn in unary.items():
        for a in operands:
            lines.append((name, a, fn(operand(a))))
        for _ in range(200):
            a = rand_decimal(rng)
            lines.append((name, a, fn(operand(a))))
    for a in EDGES:
        for n in [-6145, -6112, -6111, -3, -2, -1, 0, 1, 2, 3, 33, 34, 6176, 6177]:
            q = operand(a).quantize(Decimal(f"1E{-n}"), rounding=ROUND_DOWN, context=ctx) \
                if -n <= 6144 and -n >= -6176 else Decimal("NaN")
            lines.append(("trunc", a, str(n), q))
    # Transcendental results may differ from the correctly rounded one in the last
    # place; their operation names carry a "~".
    trans = {"~exp": ctx.exp, "~ln": ctx.ln, "~log10": ctx.log10}
    trans_operands = operands + ["0.5", "1.000000000000000000000000000000001", "0.9999999999",
                                 "14000", "-14000", "14200", "-14300", "1E-40", "-1E-40",
                                 "230.2585092994045684017991454684364", "1.00", "1000", "0.001"]
    for name, fn in trans.items():
        for a in trans_operands:
            lines.append((name, a, fn(operand(a))))
        for _ in range(150):
            a = rand_decimal(rng)
            lines.append((name, a, fn(operand(a))))
    pow_bases = ["0", "-0", "1", "1.00", "-1", "2", "-2", "10", "0.5", "1.10", "3", "-3", "1E+10",
                 "1E-10", "7.5", "123456789", "Infinity", "-Infinity", "NaN", "4", "0.04", "100",
                 "1.000000000000000000000000000000001", "9.99"]
    pow_exps = ["0", "1", "2", "3", "-1", "-2", "10", "31", "63", "64", "0.5", "-0.5", "2.0",
                "1.5", "100", "1000", "1E+5", "-1E+5", "Infinity", "-Infinity", "NaN", "34",
                "35", "0.1", "1E+40", "-3", "7"]
    for a in pow_bases:
        for b in pow_exps:
            ctx.clear_flags()
            r = ctx.power(operand(a), operand(b))
            inexact = ctx.flags[Inexact]
            lines.append(("~pow" if inexact else "pow", a, b, r))
    with open("decimal_cases.txt", "w") as out:
        for line in lines:
            out.write("\t".join(str(x) for x in line) + "\n")


if __name__ == "__main__":
    main()
