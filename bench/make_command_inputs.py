#!/usr/bin/env python3
"""Inputs for the whole-process timings of the report commands against the dialogue.

    make_command_inputs.py FOLDER [ATOM_LINES...]

writes FOLDER/atoms-N.pdb for each N (default 1000000 and 10000000): N realistic 80-column atom
lines, eight atoms a residue, the same lines on every call; and FOLDER/copies/ with 1,000
copies of the examples (alternately 1hpv.pdb and 3al1_md_bfac.pdb) for the batch timings.

The timings themselves, each run in FOLDER:
  kavri rmsf-atomic -o out.txt atoms-N.pdb
  sh -c 'printf "3\\natoms-N.pdb\\n\\n" | kavri'             (the dialogue's mode 3)
  sh -c 'cat atoms-N.pdb >/dev/null && cat rmsf-atomic.txt >copy.txt'
                                                         (reading once, writing in one go)
  kavri b-residue -d out copies/*.pdb                    (every core)
  sh -c 'for f in copies/*.pdb; do printf "1\\n$f\\nN\\n\\n" | kavri >/dev/null; done'
"""
import os
import random
import shutil
import sys


def atom_line(rng, serial):
    names = [" N  ", " CA ", " C  ", " O  ", " CB ", " CG1", " OD1"]
    residues = ["GLY", "ALA", "SER", "LEU", "ASP", "LYS", "HOH"]
    elements = [" N", " C", " C", " O", " C", " C", " O"]
    k = rng.randrange(7)
    return "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s%2s%2s\n" % (
        "HETATM" if k == 6 else "ATOM", serial % 100000, names[k], " ", residues[k], "A",
        serial // 8 % 10000, " ", rng.uniform(-99, 99), rng.uniform(-99, 99),
        rng.uniform(-99, 99), 1.0, rng.uniform(2, 80), "", elements[k], "")


def main():
    folder = sys.argv[1]
    counts = [int(n) for n in sys.argv[2:]] or [1_000_000, 10_000_000]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20240601)
    lines = [atom_line(rng, serial) for serial in range(1, 100_001)]
    for count in counts:
        with open(os.path.join(folder, "atoms-%d.pdb" % count), "w", newline="") as out:
            for start in range(0, count, len(lines)):
                out.writelines(lines[: min(len(lines), count - start)])
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    copies = os.path.join(folder, "copies")
    os.makedirs(copies, exist_ok=True)
    for i in range(1000):
        source = "1hpv.pdb" if i % 2 == 0 else "3al1_md_bfac.pdb"
        shutil.copyfile(os.path.join(examples, source), os.path.join(copies, "s%04d.pdb" % i))


if __name__ == "__main__":
    main()
