#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets, in each target's input form, from the tests'
data files, the examples, the expected reports and the answer lines of the console tests.

    fuzz/make_seeds.py SEEDS_FOLDER

makes SEEDS_FOLDER/<target>/ for every target. fuzz/README.md says how they and the inputs that
fuzzing finds are merged into the committed corpora, fuzz/corpus/<target>/.
"""
import hashlib
import math
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read(*parts):
    with open(os.path.join(ROOT, *parts), "rb") as f:
        return f.read()


def lines_of(data):
    return data.split(b"\n")


def excerpts(data, size=30, step=None):
    """Pieces of `size` lines, from the start, the middle and the end of a file."""
    lines = lines_of(data)
    step = step or max(size, len(lines) // 6)
    for start in range(0, len(lines), step):
        yield b"\n".join(lines[start:start + size]) + b"\n"
    yield b"\n".join(lines[-size:])


def line_end_variants(text):
    """The same text with LF, CR LF, no last line end, and a Ctrl+Z line in the middle."""
    yield text
    yield text.replace(b"\n", b"\r\n")
    yield text.rstrip(b"\n")
    lines = lines_of(text)
    half = len(lines) // 2
    yield b"\n".join(lines[:half] + [b"\x1a"] + lines[half:])


class Seeds:
    def __init__(self, folder, target):
        self.folder = os.path.join(folder, target)
        os.makedirs(self.folder, exist_ok=True)

    def add(self, data):
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)


PDB_FILES = [read("examples", "1hpv.pdb"), read("examples", "3al1_md_bfac.pdb")]
XVG = read("examples", "3al1_md_rmsf.xvg")
REPORTS = {
    # layout index of the reader target: report
    4: read("tests", "expected", "1hpv_B-residue_plain.txt"),
    5: read("tests", "expected", "3al1_B-residue_names.txt"),
    6: read("tests", "expected", "3al1_rmsf-residue.txt"),
    7: read("tests", "expected", "3al1_rmsf-atomic.txt"),
}

# Scripts of the reader target: reads, rewinds (2), steps back (3), each with a read cut in
# the upper six bits.
SCRIPTS = [b"", b"\x00\x03\x00", b"\x04\x07\x06\x00", b"\x00\x00\x02\x00\x03\x01",
           bytes([(n << 2) | 0 for n in (1, 2, 3, 5, 8, 13, 21, 34)])]


def read_fields(folder):
    seeds = Seeds(folder, "read_fields")
    n = 0
    files = {0: [], 1: [], 2: [], 3: []}
    for pdb in PDB_FILES:
        for piece in excerpts(pdb, 12):
            files[0].append(piece)
            files[1].append(piece)
    for piece in excerpts(XVG, 24, 40):
        files[2].append(piece)
        files[3].append(piece)
    files[3].append(b"".join(lines_of(REPORTS[7])[i] + b"\n" for i in range(20)))
    for index, report in REPORTS.items():
        files[index] = list(excerpts(report, 12, 60))
    for index, pieces in files.items():
        for piece in pieces:
            for text in line_end_variants(piece):
                script = SCRIPTS[n % len(SCRIPTS)]
                n += 1
                seeds.add(bytes([index, len(script)]) + script + text)
    # Made-up layouts over the same lines: every kind, widths and decimals of all sorts, and
    # lines with commas that end number fields early.
    made_up = [
        [(0, 6), (1, 5), (3, 1), (2, 8)],
        [(2 | (3 << 2), 8), (2 | (2 << 5), 6), (1, 4)],
        [(1 | (1 << 5), 4), (0, 16)],
    ]
    lines = [b"ATOM      1  N   PRO A   1      -2.555   9.253  34.411  1.00 30.60           N\n",
             b"12,34 1.5e2,7 -0.00 nan  -inf 1.2.3 abc\n", b"  1 2 +3\t4 ,,, 99999999999\n"]
    for fields in made_up:
        layout = bytes([8, len(fields) - 1]) + b"".join(bytes(f) for f in fields)
        for text in lines:
            seeds.add(layout + b"\x02\x00\x03" + text * 3)


# Answer lines from the console tests, one by one and as whole dialogues.
ANSWERS = [b"5", b"5.", b"+5", b".5", b"05.50", b"-2", b"1e0", b"1D0", b"0.1q+1", b"10-1",
           b"1.5+2", b"3,4", b"3/", b"3)", b"5*2", b",", b"/", b"5*", b"1x", b"2;", b"1.2.3",
           b"abc", b"y", b"+", b".", b"e5", b"--1", b"1e+", b"t", b"False", b".true.", b"'1'",
           b"inf", b"-Infinity", b"nan(x)", b"0x1.8p1", b"1E", b"(1,2)", b"1.00000001",
           b"1.0000001", b"1e39", b"1e-50",
           b"'C:\\My Data\\x.pdb'", b"C:\\My Data\\x.pdb", b"D:/data/x.pdb", b"'it''s.pdb'",
           b"a'b", b"x" * 100, b"3*x.pdb", b"'first", b"yes", b"'N'", b"''", b"\x1a", b"\x1ax",
           b"1, 'unclosed", b"  \t ", b"", b"3*'x y'", b"3*/x", b"\"q\"\"t\""]
LINE_ENDS = [b"\n", b"\r\n", b"\r\r\n"]


def answers(folder):
    seeds = Seeds(folder, "answers")
    for i, answer in enumerate(ANSWERS):
        for ask in range(4):
            end = LINE_ENDS[(i + ask) % len(LINE_ENDS)]
            rest = b"second line\n" if ask != 3 else b"next\n"
            seeds.add(bytes([1, ask]) + answer + end + rest)
    seeds.add(bytes([2, 0, 3]) + b"\n\n   \n2\n\n")
    seeds.add(bytes([1, 1]) + b"'joined\nname'\n")
    seeds.add(bytes([4, 0, 1, 2, 3]) + b"1\n1hpv.pdb\nY\n\n")
    seeds.add(bytes([4, 0, 1, 1, 3]) + b"2\r\n3al1.pdb\r\n3al1.xvg\r\n\r\n")
    seeds.add(bytes([1, 1]) + b"'" + b"z" * 2050 + b"'\n")


def format_fixed(folder):
    seeds = Seeds(folder, "format_fixed")
    values = [0.0, -0.0, 23.456, 0.5, 10.125, 10.375, 10.135, -0.125, -0.004, 999.99, 999.995,
              -99.99, -100.0, 0.1234, -0.1234, 0.03125, 0.09375, -0.00004, 0.99995, 9.9999, 10.0,
              -1.5, 1e300, 5e-324, 2.0 ** -149, 3.4028234663852886e38, math.inf, -math.inf,
              math.nan, -math.nan]
    for name in ("3al1_rmsf-atomic.txt", "1hpv_B-residue_names.txt"):
        for line in lines_of(read("tests", "expected", name))[:40]:
            if line.strip():
                values.append(float(line.split()[1]))
    for value in values:
        for width, decimals in ((6, 2), (6, 4), (12, 9), (3, 0)):
            seeds.add(bytes([(width - 1) << 1, decimals]) + struct.pack("<d", value))
            single = struct.pack("<f", value) if abs(value) < 3.5e38 or not math.isfinite(value) \
                else struct.pack("<f", math.copysign(math.inf, value))
            seeds.add(bytes([((width - 1) << 1) | 1, decimals]) + single)


def whole_run(folder):
    seeds = Seeds(folder, "whole_run")
    structures = []
    for pdb in PDB_FILES:
        structures += list(excerpts(pdb, 16, 200))[:6]
    profiles = list(excerpts(XVG, 24, 60))[:4] + \
        [b"".join(l + b"\n" for l in lines_of(read("tests", "expected", "3al1_rmsf-atomic.txt"))[:20]),
         b"# header only\n@ and more\n"]
    n = 0
    for structure in structures:
        for mode in range(3):
            for variant in line_end_variants(structure):
                control = mode | (4 if n % 2 else 0)
                cut = [0, 1, 7, 64][n % 4]
                profile = profiles[n % len(profiles)]
                n += 1
                seeds.add(bytes([control, cut]) + variant + b"~~~\n" + profile)
    seeds.add(bytes([0x38, 0]) + structures[0])
    seeds.add(bytes([0xC1, 0]) + structures[0] + b"~~~\n" + profiles[0])
    seeds.add(bytes([0, 0]))


def mmcif(folder):
    seeds = Seeds(folder, "mmcif")
    for name in ("1hpv.cif", "3al1_md_bfac.cif"):
        cif = read("examples", name)
        loop = cif.index(b"loop_\n_atom_site.id")
        seeds.add(b"\x00" + cif[:3000])
        for piece in list(excerpts(cif[loop:], 40, 400))[:4]:
            for variant in line_end_variants(piece):
                seeds.add(b"\x00" + variant)
    for rows in (b"1 1 10.5\n2 1 20\n3 2 ?\n", b"1 1 '10'\n2 1 \"x y\"\n;\ntext\n;\n3 2 .\n",
                 b" 1 10\n2\n", b"1 'open\n"):
        seeds.add(b"\x01" + rows)


def residue_runs(structure):
    """The residue numbers of the runs of atom lines, and the serials of the atom lines."""
    runs, serials = [], []
    last = None
    for line in lines_of(structure.replace(b"\r\n", b"\n")):
        if line[:6] not in (b"ATOM  ", b"HETATM"):
            continue
        number = line[22:26]
        serials.append(line[6:11])
        if number != last:
            runs.append(number)
            last = number
    return runs, serials


def commands(folder):
    seeds = Seeds(folder, "commands")
    structures = []
    for pdb in PDB_FILES:
        structures += list(excerpts(pdb, 16, 200))[:6]
    n = 0
    for structure in structures:
        runs, serials = residue_runs(structure)
        plain = b"".join(b"%5d  %5.2f\r\n" % (int(r or b"0"), 10 + i % 7) for i, r in enumerate(runs)
                         if r.strip().lstrip(b"-").isdigit())
        atomic = b"".join(b"%5d   %6.4f\r\n" % (int(s), 0.05 + i % 5 / 100) for i, s in enumerate(serials)
                          if s.strip().isdigit())
        for report in (plain, atomic, b"", plain[: len(plain) // 2]):
            for variant in list(line_end_variants(structure))[:2]:
                control = (n % 2) | (2 if n % 3 == 0 else 0) | (4 if n % 5 == 0 else 0)
                cut = [0, 1, 7, 64][n % 4]
                n += 1
                seeds.add(bytes([control, cut]) + variant + b"~~~\n" + report)
    # The report commands (bits 3-5 of byte 0: 1 to 4), on the excerpts and, for rmsf-residue,
    # a profile with one value per atom of the excerpt, or one of the real profile.
    for i, structure in enumerate(structures):
        _, serials = residue_runs(structure)
        profile = b"# rmsf\n@ xaxis label \"Atom\"\n" + b"".join(
            b"%5d   %6.4f\n" % (k + 1, 0.01 * (k % 9 + 1)) for k in range(len(serials)))
        for command in range(1, 5):
            variant = list(line_end_variants(structure))[i % 4]
            other = list(excerpts(XVG, 24, 60))[i % 4] if i % 3 == 0 else profile
            seeds.add(bytes([command << 3, [0, 1, 7, 64][i % 4]]) + variant + b"~~~\n" + other)
    for name in ("1hpv_B-residue_plain.txt", "3al1_B-residue_names.txt", "3al1_rmsf-residue.txt"):
        seeds.add(bytes([1, 0]) + b"~~~\n" + read("tests", "expected", name)[:2000])
    seeds.add(bytes([0, 0]))


def trajectory_frames(data):
    """The lengths of the frames of an .xtc or .trr file, in order."""
    lengths, at = [], 0
    while at < len(data):
        magic, = struct.unpack(">i", data[at:at + 4])
        if magic == 1995:
            atoms, = struct.unpack(">i", data[at + 4:at + 8])
            if atoms <= 9:
                n = 56 + 12 * atoms
            else:
                stream, = struct.unpack(">i", data[at + 88:at + 92])
                n = 92 + (stream + 3) // 4 * 4
        else:  # .trr: 13 ints of sizes after the version text, then step, count, time, lambda
            text, = struct.unpack(">i", data[at + 8:at + 12])
            sizes = at + 12 + (text + 3) // 4 * 4
            fields = struct.unpack(">13i", data[sizes:sizes + 52])
            real = fields[2] // 9 if fields[2] else fields[7] // (3 * fields[10])
            n = sizes - at + 52 + 2 * real + sum(fields[:10])
        lengths.append(n)
        at += n
    return lengths


def first_frames(data, count):
    return data[:sum(trajectory_frames(data)[:count])]


def trajectories(folder):
    """The small fixtures of tests/data/traj, cut to their first frames."""
    xtc = Seeds(folder, "xtc")
    for name, frames in (("atoms9.xtc", 4), ("atoms10.xtc", 4), ("small.xtc", 2),
                         ("ndec2.xtc", 1), ("ndec6.xtc", 1), ("large.xtc", 2)):
        xtc.add(first_frames(read("tests", "data", "traj", name), frames))
    trr = Seeds(folder, "trr")
    for name, frames in (("sections.trr", 5), ("sections_d.trr", 5), ("small.trr", 1),
                         ("small_d.trr", 1)):
        trr.add(first_frames(read("tests", "data", "traj", name), frames))
    dcd = Seeds(folder, "dcd")
    for name in ("cell.dcd", "cell_be.dcd", "nocell.dcd", "nocell_be.dcd"):
        data = read("tests", "data", "traj", name)
        header = 356  # 200 atoms and three title lines; frames of 2480 bytes with the cell
        frame = 2480 if name.startswith("cell") else 2424
        dcd.add(data[:header + frame])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for make in (read_fields, answers, format_fixed, whole_run, commands, mmcif, trajectories):
        make(sys.argv[1])


if __name__ == "__main__":
    main()
