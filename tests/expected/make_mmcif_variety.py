#!/usr/bin/env python3
"""Writes the small mmCIF files of tests/expected/mmcif-variety and their PDB twins.

The twin `slice.pdb` holds a few atom lines of ../../examples/1hpv.pdb (residues 1-3 of chain
A, residues 1-2 of chain B with an insertion code put on the second, atoms of the inhibitor
478 and three waters), numbered 1, 2, 3, ... and cut to 72 columns (the file's old layout holds
the entry code and a line number in 73-80). `one-atom.pdb` holds its first atom alone.

The mmCIF files hold the same atoms, each in another way that CIF allows:
  gemmi-*.cif       written by gemmi's Python module (Debian's python3-gemmi) in its styles
  pairs-gemmi.cif   one atom, as gemmi writes a category of one row: tag-value pairs, no loop_
  pairs-upper.cif   the same by hand, its tags and reserved words in capitals
  upper-case.cif    gemmi-simple.cif with every tag, data_ and loop_ in capitals
  several-blocks.cif  a block of a ligand's definition first (no _atom_site), then the
                    structure, then a block of other atoms, which is not read
  quoted.cif        every value of the rows quoted, by turns in '...' and "...", the residue
                    names of chain B in text fields
  nulls.cif         the residue numbers in label_seq_id with auth_seq_id ?, label_asym_id,
                    the alternate location and the charge . (and a comment after a row)

Run it from anywhere: /usr/bin/python3 tests/expected/make_mmcif_variety.py
"""

import os
import re

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "mmcif-variety")
PDB = os.path.join(HERE, os.pardir, os.pardir, "examples", "1hpv.pdb")


def write(name, text):
    with open(os.path.join(OUT, name), "w", newline="") as f:
        f.write(text)


def pdb_slice():
    picked = []
    with open(PDB) as f:
        for line in f:
            if line[:6] not in ("ATOM  ", "HETATM"):
                continue
            residue, chain, name = int(line[22:26]), line[21], line[17:20]
            if (line[:6] == "ATOM  " and chain == "A" and residue <= 3) or \
               (line[:6] == "ATOM  " and chain == "B" and residue <= 2) or \
               (name == "478" and len([p for p in picked if p[17:20] == "478"]) < 6) or \
               (name == "HOH" and len([p for p in picked if p[17:20] == "HOH"]) < 3):
                picked.append(line[:72].rstrip("\n").ljust(72))
    lines = []
    for serial, line in enumerate(picked, 1):
        line = line[:6] + "%5d" % serial + line[11:]
        if line[21] == "B" and int(line[22:26]) == 2:
            line = line[:26] + "A" + line[27:]  # an insertion code
        lines.append(line + "\n")
    return "".join(lines) + "END\n"


def cif_of(pdb_path, style):
    st = gemmi.read_structure(pdb_path)
    st.setup_entities()
    doc = st.make_mmcif_document()
    return doc.as_string(style)


def atom_site_rows(text):
    """The lines of the text, the index of the first row of the _atom_site loop and its tags."""
    lines = text.split("\n")
    first = next(i for i, l in enumerate(lines) if l.startswith("_atom_site."))
    end = first
    while lines[end].startswith("_atom_site."):
        end += 1
    tags = [l.strip() for l in lines[first:end]]
    row_end = end
    while row_end < len(lines) and lines[row_end] and lines[row_end][0] not in "#_l":
        row_end += 1
    return lines, end, row_end, tags


def upper_case(text):
    text = re.sub(r"(?m)^(_[^ \n]+)", lambda m: m.group(1).upper(), text)
    text = re.sub(r"(?m)^loop_", "LOOP_", text)
    return re.sub(r"(?m)^data_", "DATA_", text)


def quoted(text):
    lines, start, end, tags = atom_site_rows(text)
    comp = tags.index("_atom_site.label_comp_id")
    asym = tags.index("_atom_site.auth_asym_id")
    for i in range(start, end):
        words = lines[i].split()
        out = []
        field = None
        for k, w in enumerate(words):
            if w in ("?", "."):
                out.append(w)
            elif k == comp and words[asym] == "B":
                field = w
                out.append("\n;" + w + "\n;\n")
            elif w.startswith(("'", '"')):
                out.append(w)
            else:
                out.append(("'%s'" if (i + k) % 2 else '"%s"') % w)
        lines[i] = " ".join(out).replace("\n ", "\n")
    return "\n".join(lines)


def nulls(text):
    lines, start, end, tags = atom_site_rows(text)
    column = {tag[len("_atom_site."):]: k for k, tag in enumerate(tags)}
    for i in range(start, end):
        words = lines[i].split()
        # the residue number only in label_seq_id (auth_seq_id ?), the chain only in
        # auth_asym_id (label_asym_id .)
        words[column["label_seq_id"]] = words[column["auth_seq_id"]]
        words[column["auth_seq_id"]] = "?"
        words[column["label_asym_id"]] = "."
        words[column["label_alt_id"]] = "."
        words[column["pdbx_formal_charge"]] = "."
        lines[i] = " ".join(words) + (" # a comment after the row" if i == start else "")
    return "\n".join(lines)


def several_blocks(text, other):
    ligand = ("data_478\n_chem_comp.id 478\n_chem_comp.name 'an inhibitor'\nloop_\n"
              "_chem_comp_atom.comp_id\n_chem_comp_atom.atom_id\n478 C1\n478 C2\n\n")
    lines, start, end, tags = atom_site_rows(other)
    b = tags.index("_atom_site.B_iso_or_equiv")
    for i in range(start, end):
        words = lines[i].split()
        words[b] = "99.99"
        lines[i] = " ".join(words)
    return ligand + text + "\n".join(lines).replace("data_", "data_other_", 1)


def main():
    os.makedirs(OUT, exist_ok=True)
    pdb = pdb_slice()
    write("slice.pdb", pdb)
    write("one-atom.pdb", pdb.split("\n", 1)[0] + "\nEND\n")
    slice_path = os.path.join(OUT, "slice.pdb")
    simple = cif_of(slice_path, gemmi.cif.Style.Simple)
    write("gemmi-simple.cif", simple)
    write("gemmi-aligned.cif", cif_of(slice_path, gemmi.cif.Style.Aligned))
    write("gemmi-pdbx.cif", cif_of(slice_path, gemmi.cif.Style.Pdbx))
    pairs = cif_of(os.path.join(OUT, "one-atom.pdb"), gemmi.cif.Style.PreferPairs)
    write("pairs-gemmi.cif", pairs)
    write("pairs-upper.cif", upper_case(pairs))
    write("upper-case.cif", upper_case(simple))
    write("several-blocks.cif", several_blocks(simple, simple))
    write("quoted.cif", quoted(simple))
    write("nulls.cif", nulls(simple))
    for name in sorted(os.listdir(OUT)):
        if name.endswith(".cif"):
            gemmi.cif.read_file(os.path.join(OUT, name))  # each is valid CIF
            print(os.path.join(OUT, name))


if __name__ == "__main__":
    main()
