#!/usr/bin/env python3
"""Writes the expected reports of kavri for the real data files in ../../examples.

An independent computation, standard library only, that shares no code with kavri: columns
are cut by plain slicing, 32-bit reals are emulated exactly with fractions.Fraction (every
operation rounded to the nearest float32, ties to even, the square root correctly rounded
by integer arithmetic), the 64-bit sums and means use Python floats (IEEE doubles, each
addition and the division correctly rounded), and every value is written from its exact
binary value rounded half to even, exactly, with fractions.Fraction.

Run it from anywhere: python3 tests/expected/make_expected.py
It rewrites the *.txt files beside it; the end-to-end tests compare kavri's reports with them.

Cross-checks by hand (the mode 3 steps, each rounded to float32):
  B = 20.00 (float32 20): 20 * 0.375 = 7.5; 7.5 / 9.8696032 = 0.75990897;
      sqrt = 0.87172759; / 10 = 0.087172762 -> "0.0872".
  B = 30.67 (float32 30.670000076): * 0.375 = 11.50125027; / 9.8696032 = 1.1653204;
      sqrt = 1.0795001; / 10 = 0.10795001 -> "0.1080". With the float nearest pi^2
      (9.8696041) the quotient is one step lower, 1.1653203, and the result 0.10794999 ->
      "0.1079".
  1hpv.pdb, residue 1 of chain A (PRO, 7 atoms, B 55.41 31.00 29.68 45.26 33.17 42.98
      22.41): sum 259.91, mean 37.13 -> "    1  37.13 PRO  A", the first line of
      1hpv_B-residue_names.txt.
  3al1_md_bfac.pdb holds B = 8 pi^2 / 3 (10 RMSF)^2 of the xvg's values, so mode 3 gives the
      xvg's values back, up to the rounding of B to two decimals: atom 1, B 14.33 ->
      "0.0738", as in the xvg.
"""

import math
import os
from decimal import Decimal
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, os.pardir, "examples")

NAN = "nan"  # marks a 32-bit value that is not a number


# ---- 32-bit reals, exactly ------------------------------------------------------------------

def floor_log2(q):
    """The exponent e with 2**e <= q < 2**(e+1), for a positive Fraction q."""
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    elif Fraction(2) ** (e + 1) <= q:
        e += 1
    return e


def round_half_even(q):
    """The integer nearest to the non-negative Fraction q, ties to even."""
    n = q.numerator // q.denominator
    rest = q - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return n


def f32(q):
    """The float32 nearest to the Fraction q (ties to even), as a Fraction."""
    if q == 0:
        return Fraction(0)
    sign = -1 if q < 0 else 1
    a = abs(q)
    e = max(floor_log2(a), -126)  # below 2**-126 the spacing stays 2**-149 (subnormals)
    scale = Fraction(2) ** (23 - e)
    result = Fraction(round_half_even(a * scale)) / scale
    if result >= Fraction(2) ** 128:
        raise ValueError("beyond the float32 range: %s" % q)
    return sign * result


def f32_sqrt(x):
    """The correctly rounded float32 square root of the float32 Fraction x; NAN for x < 0."""
    if x < 0:
        return NAN
    if x == 0:
        return Fraction(0)
    e = floor_log2(x) // 2  # 2**e <= sqrt(x) < 2**(e+1)
    y = x * Fraction(4) ** (23 - e)  # sqrt(y) = sqrt(x) * 2**(23-e), in [2**23, 2**24)
    n = math.isqrt(y.numerator // y.denominator)  # floor(sqrt(y))
    half = Fraction(n * n + n) + Fraction(1, 4)  # (n + 1/2)**2
    if y > half or (y == half and n % 2 == 1):
        n += 1
    return Fraction(n) / Fraction(2) ** (23 - e)


def f32_const(text):
    return f32(Fraction(Decimal(text)))


C_0375 = f32_const("0.375")
C_PI2 = f32_const("9.869603")  # the decimal as written, not the float nearest pi**2
C_10 = f32_const("10")


def rmsf_from_b(b):
    """kavri's mode 3: B * 0.375, / 9.869603, sqrt, / 10, each rounded to float32."""
    if b == NAN:
        return NAN
    root = f32_sqrt(f32(f32(b * C_0375) / C_PI2))
    if root == NAN:
        return NAN
    return f32(root / C_10)


# ---- reading fixed columns ------------------------------------------------------------------

def lines_of(data):
    """The lines of a file: split at LF, one CR before it dropped, a Ctrl+Z line ends them."""
    pieces = data.split(b"\n")
    if pieces and pieces[-1] == b"":
        pieces.pop()
    for piece in pieces:
        if piece.endswith(b"\r"):
            piece = piece[:-1]
        if piece == b"\x1a":
            return
        yield piece


def column(line, first, last):
    """Columns first..last (1-based), blank-filled beyond the end of the line."""
    return line[first - 1:last].ljust(last - first + 1)


def read_integer(text):
    digits = text.replace(b" ", b"")
    if digits == b"":
        return 0
    if not digits.lstrip(b"+-").isdigit() or digits.count(b"-") + digits.count(b"+") > 1:
        raise ValueError("not a plain integer: %r" % text)
    return int(digits)


def read_fixed(text, decimals):
    """A Fixed field in the plain forms the real files hold, as the nearest float32.

    Only sign, digits and one point occur in the data files; anything else stops the
    script rather than being guessed at.
    """
    body = text.replace(b" ", b"").decode("ascii")
    if body in ("", "+", "-", "."):
        return Fraction(0)
    unsigned = body.lstrip("+-")
    if len(body) - len(unsigned) > 1 or unsigned.count(".") > 1 or \
            not unsigned.replace(".", "").isdigit():
        raise ValueError("not a plain decimal: %r" % text)
    value = Fraction(Decimal(body))
    if "." not in body:
        value /= 10 ** decimals  # implied decimals
    return f32(value)


def is_atom_line(line):
    return column(line, 1, 6) in (b"ATOM  ", b"HETATM")


def read_structure(path):
    atoms = []
    with open(path, "rb") as f:
        for line in lines_of(f.read()):
            if not is_atom_line(line):
                continue
            atoms.append({
                "serial": read_integer(column(line, 7, 11)),
                "residue_name": column(line, 18, 20).decode("latin-1"),
                "chain": column(line, 22, 22).decode("latin-1"),
                "residue_number": read_integer(column(line, 23, 26)),
                "b": read_fixed(column(line, 61, 66), 2),
                "rmsf": NAN,  # until a profile gives a value
            })
    return atoms


def merge_profile(atoms, data):
    """Header lines start with @ or #; then the value of columns 9-14, atom by atom."""
    lines = list(lines_of(data))
    first = 0
    while first < len(lines) and column(lines[first], 1, 1) in (b"@", b"#"):
        first += 1
    if first == len(lines):
        raise ValueError("no data line")
    for atom, line in zip(atoms, lines[first:]):
        atom["rmsf"] = read_fixed(column(line, 9, 14), 4)


# ---- writing fixed columns ------------------------------------------------------------------

def format_integer(value, width):
    text = str(value)
    return text.rjust(width) if len(text) <= width else "*" * width


def format_fixed(value, width, decimals):
    """value: a float (64-bit), a Fraction (an exact float32 or an exact mean) or NAN."""
    if value == NAN or (isinstance(value, float) and math.isnan(value)):
        return "NaN".rjust(width)
    if isinstance(value, float) and math.isinf(value):
        text = ("-" if value < 0 else "") + "Infinity"
        if len(text) > width:
            text = ("-" if value < 0 else "") + "Inf"
        return text.rjust(width)
    exact = Fraction(value)  # a float converts exactly
    units = round_half_even(abs(exact) * 10 ** decimals)  # in steps of 10**-decimals
    digits = "%d.%0*d" % (units // 10 ** decimals, decimals, units % 10 ** decimals)
    sign = "-" if exact < 0 else ""  # a negative zero has none
    text = sign + digits
    if len(text) > width and digits.startswith("0."):
        text = sign + digits[1:]
    if len(text) > width:
        return "*" * width
    return text.rjust(width)


# ---- the reports ----------------------------------------------------------------------------

def as_double(value):
    return float("nan") if value == NAN else float(value)  # float32 -> double is exact


def residue_runs(atoms, key):
    """(residue number, mean, last atom) per run of consecutive equal residue numbers.

    The sum is a double, widened value by value; a run of residue 0 is a run like any other.
    """
    runs = []
    current = None
    for atom in atoms:
        if current is not None and atom["residue_number"] == current[0]:
            current[1] += 1
            current[2] += as_double(atom[key])
            current[3] = atom
        else:
            if current is not None:
                runs.append(current)
            current = [atom["residue_number"], 1, as_double(atom[key]), atom]
    if current is not None:
        runs.append(current)
    return [(number, total / count, last, count) for number, count, total, last in runs]


def residue_report(atoms, mode, letter="N"):
    lines = []
    for number, mean, last, _ in residue_runs(atoms, "b" if mode == 1 else "rmsf"):
        if mode == 2:
            lines.append(format_integer(number, 5) + " " + format_fixed(mean, 6, 4))
        elif letter in "Nn":
            lines.append(format_integer(number, 5) + " " + format_fixed(mean, 6, 2))
        else:
            lines.append(format_integer(number, 5) + " " + format_fixed(mean, 6, 2) + " " +
                         last["residue_name"] + "  " + last["chain"])
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def atomic_report(atoms):
    lines = [format_integer(a["serial"], 5) + "   " + format_fixed(rmsf_from_b(a["b"]), 6, 4)
             for a in atoms]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def check_double_sums(atoms, key, decimals, name):
    """Reports the runs whose double mean prints differently from the exact mean of their
    float32 values. kavri sums in doubles, as the expected files do; this only shows how
    much that choice matters for the data."""
    exact = {}
    order = []
    previous = None
    for atom in atoms:
        if previous is None or atom["residue_number"] != previous:
            order.append([atom["residue_number"], 0, Fraction(0)])
            previous = atom["residue_number"]
        run = order[-1]
        run[1] += 1
        run[2] = NAN if run[2] == NAN or atom[key] == NAN else run[2] + atom[key]
    for (number, mean, _, _), (_, count, total) in zip(residue_runs(atoms, key), order):
        if total == NAN:
            continue
        if format_fixed(mean, 6, decimals) != format_fixed(total / count, 6, decimals):
            print("%s: residue %d prints differently from its exact mean" % (name, number))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (name, len(data)))


def main():
    # Hand cross-checks of the arithmetic (see the module comment).
    assert format_fixed(rmsf_from_b(f32_const("20.00")), 6, 4) == "0.0872"
    assert format_fixed(rmsf_from_b(f32_const("30.67")), 6, 4) == "0.1080"
    assert format_fixed(10.125, 6, 2) == " 10.12" and format_fixed(-0.1234, 6, 4) == "-.1234"

    hpv = read_structure(os.path.join(DATA, "1hpv.pdb"))
    assert len(hpv) == 1631
    check_double_sums(hpv, "b", 2, "1hpv mode 1")
    write("1hpv_B-residue_names.txt", residue_report(hpv, 1, "Y"))
    write("1hpv_B-residue_plain.txt", residue_report(hpv, 1, "N"))
    atomic = atomic_report(hpv)
    write("1hpv_rmsf-atomic.txt", atomic)
    # Mode 3's report read back as the profile of the same structure.
    merge_profile(hpv, atomic)
    check_double_sums(hpv, "rmsf", 4, "1hpv round trip")
    write("1hpv_round-trip_rmsf-residue.txt", residue_report(hpv, 2))

    md = read_structure(os.path.join(DATA, "3al1_md_bfac.pdb"))
    assert len(md) == 440
    with open(os.path.join(DATA, "3al1_md_rmsf.xvg"), "rb") as f:
        merge_profile(md, f.read())
    check_double_sums(md, "rmsf", 4, "3al1 mode 2")
    write("3al1_rmsf-residue.txt", residue_report(md, 2))
    write("3al1_B-residue_names.txt", residue_report(md, 1, "Y"))
    write("3al1_rmsf-atomic.txt", atomic_report(md))


if __name__ == "__main__":
    main()
