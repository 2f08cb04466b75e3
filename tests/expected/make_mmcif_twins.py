#!/usr/bin/env python3
"""Writes the mmCIF twins of the real structure files in ../../examples.

Each PDB file is converted by gemmi's command-line tool (Debian package `gemmi`):
    gemmi convert --old-pdb NAME.pdb NAME.cif
`--old-pdb` reads the first 72 columns only: the old layout of 1hpv.pdb holds the entry code
and a line number in columns 73-80, which gemmi would take for element and charge. gemmi then
numbers the atoms 1, 2, 3, ... in `_atom_site.id`, while a PDB file's numbered TER records use
up serials of their own (1hpv.pdb: after atom 758 comes TER 759, then atom 760). The serials
are the one thing the conversion loses, so they are put back: the first value of each
`_atom_site` row (gemmi writes `_atom_site.id` first, one row per line) is replaced by the
serial of its atom line, in file order. Nothing else is changed; gemmi's Python module (Debian
package `python3-gemmi`) then reads the file back as a check.

Run it from anywhere: /usr/bin/python3 tests/expected/make_mmcif_twins.py
"""

import os
import subprocess

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, os.pardir, "examples")
STRUCTURES = ["1hpv", "3al1_md_bfac"]


def serials(pdb):
    with open(pdb, "rb") as f:
        return [line[6:11].decode().strip() for line in f
                if line[:6] in (b"ATOM  ", b"HETATM")]


def restore_serials(text, numbers):
    lines = text.split("\n")
    first_tag = lines.index("_atom_site.id")
    assert lines[first_tag - 1] == "loop_"
    row = first_tag
    while lines[row].startswith("_atom_site."):
        row += 1
    for serial in numbers:
        old_id, rest = lines[row].split(" ", 1)
        lines[row] = serial + " " + rest
        row += 1
    assert not lines[row] or not lines[row][0].isdigit(), "more rows than atom lines"
    return "\n".join(lines)


for name in STRUCTURES:
    pdb = os.path.join(DATA, name + ".pdb")
    cif = os.path.join(DATA, name + ".cif")
    converted = subprocess.run(["gemmi", "convert", "--old-pdb", "--to=mmcif", pdb, "-"],
                               check=True, capture_output=True).stdout.decode()
    numbers = serials(pdb)
    with open(cif, "w", newline="") as f:
        f.write(restore_serials(converted, numbers))
    ids = gemmi.cif.read_file(cif).sole_block().find_values("_atom_site.id")
    assert list(ids) == numbers, name
    print(cif)
