#!/usr/bin/env python3
"""The mmCIF twin of a PDB file, for the timings of mmCIF against fixed columns.

    make_mmcif_twin.py IN.pdb OUT.cif

writes one `_atom_site` row for each ATOM/HETATM line of IN.pdb, in the layout of the PDB
archive's own files: its 21 items, each column padded to its widest value, a blank after every
value. The rows hold the values of the atom line's columns, so both files give the same report
bytes. With bench/make_command_inputs.py:

  make_command_inputs.py FOLDER 1000000 && make_mmcif_twin.py FOLDER/atoms-1000000.pdb \\
      FOLDER/atoms-1000000.cif
  kavri b-residue -o out.txt atoms-1000000.cif     against the same on atoms-1000000.pdb
"""
import sys

ITEMS = ["group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
         "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x",
         "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv", "pdbx_formal_charge",
         "auth_seq_id", "auth_comp_id", "auth_asym_id", "auth_atom_id", "pdbx_PDB_model_num"]


def or_null(text, null):
    text = text.strip()
    return text if text else null


def row_of(line):
    name = or_null(line[12:16], ".")
    residue = or_null(line[17:20], ".")
    chain = or_null(line[21], ".")
    number = or_null(line[22:26], ".")
    element = or_null(line[76:78], "?")
    return [line[0:6].strip(), or_null(line[6:11], "?"), element, name, or_null(line[16], "."), residue, chain,
            "1", number, or_null(line[26], "?"), line[30:38].strip(), line[38:46].strip(),
            line[46:54].strip(), line[54:60].strip(), line[60:66].strip(), "?", number, residue,
            chain, name, "1"]


def main():
    source, target = sys.argv[1], sys.argv[2]
    rows = []
    with open(source) as f:
        for line in f:
            if line.startswith(("ATOM  ", "HETATM")):
                rows.append(row_of(line.rstrip("\n").ljust(80)))
    widths = [max(len(row[i]) for row in rows) for i in range(len(ITEMS))] if rows else []
    with open(target, "w", newline="") as out:
        out.write("data_TWIN\n#\nloop_\n")
        out.writelines("_atom_site.%s\n" % item for item in ITEMS)
        for row in rows:
            out.write("".join(value.ljust(width) + " " for value, width in zip(row, widths)))
            out.write("\n")
        out.write("#\n")


if __name__ == "__main__":
    main()
