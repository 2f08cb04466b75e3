#!/usr/bin/python3
"""Makes the residue fixtures of the report commands' tests and what gemmi makes of them.

The structures are small and written by hand in the shapes real entries take: insertion codes
(LYS 56 and ASP, GLY, GLU, VAL, LYS 56A-56E, as 1orc numbers them), NMR models, an ensemble
whose models are one residue each, and an mmCIF file with a five-character ligand code and
chains of two and four characters, written by gemmi from a PDB text. The expected files are
gemmi's reading of each structure, independent of kavri:

  NAME.residues.tsv   one row per residue as gemmi groups them (model, chain, residue number
                      and insertion code), in file order: the rows of b-residue --format tsv
  NAME.atoms.tsv      one row per atom: serial, residue name, chain, residue number, insertion
                      code, atom name, model: the first seven cells of rmsf-atomic --format tsv
  NAME.per-chain.tsv  one row per chain and model (gemmi's chains, gathered by name within each
                      model): b-residue --per-chain --format tsv
  selections.tsv      FILE, EXPR and the number of atoms gemmi's own data says EXPR selects

Run with Debian's python3 (python3-gemmi), from any folder: /usr/bin/python3 make_residues.py
"""
import os
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))


def atom(record, serial, name, resname, chain, number, icode, x, b, element):
    """A fixed-column atom line; `name` as columns 13-16 hold it."""
    return ("%-6s%5d %-4s %3s %1s%4d%1s   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n"
            % (record, serial, name, resname, chain, number, icode, x, 2.0 * x, -x, 1.0, b,
               element))


def residue(lines, serial, resname, chain, number, icode, names, b0, record="ATOM"):
    """Appends the atoms `names` (name, element) of one residue; returns the next serial."""
    for k, (name, element) in enumerate(names):
        lines.append(atom(record, serial, name, resname, chain, number, icode, 1.5 * serial,
                          b0 + 3.7 * k + 0.13 * serial, element))
        serial += 1
    return serial


BACKBONE = [(" N  ", "N"), (" CA ", "C"), (" C  ", "C"), (" O  ", "O")]
SIDE = [(" CB ", "C")]
HYDROGENS = [(" H  ", "H"), (" HA ", "H"), ("1HB ", "H"), (" HB3", "")]  # one without element


def icodes():
    """1orc's numbering: 54, 55, 56, 56A-56E, 57, then waters, a zinc ion and a sulphate."""
    lines = ["HEADER    INSERTION CODES AS 1ORC NUMBERS THEM\n"]
    serial = 1
    for number, icode, resname, extra in [(54, "", "MET", SIDE), (55, "", "GLY", []),
                                          (56, "", "LYS", SIDE + HYDROGENS),
                                          (56, "A", "ASP", SIDE), (56, "B", "GLY", []),
                                          (56, "C", "GLU", SIDE), (56, "D", "VAL", SIDE),
                                          (56, "E", "LYS", SIDE), (57, "", "SER", SIDE)]:
        serial = residue(lines, serial, resname, "A", number, icode, BACKBONE + extra, 11.0)
    lines.append("TER\n")
    for number in (201, 202, 203):
        serial = residue(lines, serial, "HOH", "A", number, "", [(" O  ", "O")], 30.0, "HETATM")
    serial = residue(lines, serial, " ZN", "A", 301, "", [("ZN  ", "ZN")], 25.0, "HETATM")
    serial = residue(lines, serial, "SO4", "B", 401, "",
                     [(" S  ", "S"), (" O1 ", "O"), (" O2 ", "O")], 40.0, "HETATM")
    lines.append("END\n")
    return "".join(lines)


def nmr():
    """Three models of one chain of two residues with their hydrogens, as NMR entries are."""
    lines = ["HEADER    NMR MODELS\n"]
    for model in (1, 2, 3):
        lines.append("MODEL     %4d\n" % model)
        serial = 1
        serial = residue(lines, serial, "GLY", "A", 1, "", BACKBONE + HYDROGENS[:2],
                         5.0 * model)
        serial = residue(lines, serial, "ALA", "A", 2, "", BACKBONE + SIDE + HYDROGENS,
                         7.0 * model)
        lines.append("TER\nENDMDL\n")
    lines.append("END\n")
    return "".join(lines)


def ensemble():
    """Two models of one ligand residue: one residue run in the dialogue, two residues here."""
    lines = []
    for model in (1, 2):
        lines.append("MODEL     %4d\n" % model)
        residue(lines, 1, "SO4", "C", 5, "", [(" S  ", "S"), (" O1 ", "O"), (" O2 ", "O")],
                20.0 * model, "HETATM")
        lines.append("ENDMDL\n")
    return "".join(lines)


def long_names():
    """Chains AA and ABCD (both 'A' in a PDB file's one column, numbered on from 3 to 3), a
    ligand of five characters and waters, in two models, as mmCIF."""
    lines = []
    for model in (1, 2):
        lines.append("MODEL     %4d\n" % model)
        serial = 1
        for number, resname in [(1, "ALA"), (2, "GLY"), (3, "SER")]:
            serial = residue(lines, serial, resname, "A", number, "", BACKBONE, 9.0 * model)
        lines.append("TER\n")
        for number, resname in [(3, "THR"), (4, "LEU")]:
            serial = residue(lines, serial, resname, "B", number, "", BACKBONE + SIDE,
                             12.0 * model)
        lines.append("TER\n")
        serial = residue(lines, serial, "LIG", "B", 101, "",
                         [(" C1 ", "C"), (" C2 ", "C"), (" N3 ", "N"), ("CL4 ", "CL")], 33.0,
                         "HETATM")
        serial = residue(lines, serial, "HOH", "B", 201, "", [(" O  ", "O")], 44.0, "HETATM")
        lines.append("ENDMDL\n")
    st = gemmi.read_pdb_string("".join(lines))
    for model in st:
        model["A"].name = "AA"
        model["B"].name = "ABCD"
        for chain in model:
            for res in chain:
                if res.name == "LIG":
                    res.name = "A1LIG"
    st.setup_entities()
    return st.make_mmcif_document().as_string()


FIXTURES = {"icodes.pdb": icodes, "nmr.pdb": nmr, "ensemble.pdb": ensemble,
            "long-names.cif": long_names}

# Each keyword of the selections, and some joined, asked of every fixture.
SELECTIONS = ["protein", "backbone", "ca", "name CA", "heavy", "water", "ions", "hetero", "all",
              "none", "chain A,B", "chain AA", "chain ABCD", "resid 2-56", "resid 56",
              "name N,CA,C,O", "element C", "element H,O", "not protein",
              "protein and not backbone", "(water or ions) or hetero", "heavy and chain AA,A"]

PROTEIN = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
           "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"}
IONS = {"NA", "CL", "K", "MG", "CA", "ZN", "MN", "FE", "CU", "CO", "NI", "CD"}


def model_number(model):
    return int(model.name)


def tsv_text(text):
    return text.strip(" ")


def walk(st):
    """(model, chain, residue, atom) in file order."""
    for model in st:
        for chain in model:
            for res in chain:
                for at in res:
                    yield model, chain, res, at


def residues_tsv(st):
    rows = ["residue\tresidue_name\tchain\tinsertion_code\tmodel\tatoms\tmean_b_factor\n"]
    for model in st:
        for chain in model:
            for res in chain:
                values = [at.b_iso for at in res]
                rows.append("%d\t%s\t%s\t%s\t%d\t%d\t%.2f\n" % (
                    res.seqid.num, tsv_text(res.name), chain.name, res.seqid.icode.strip(),
                    model_number(model), len(values), sum(values) / len(values)))
    return "".join(rows)


def atoms_tsv(st):
    rows = []
    for model, chain, res, at in walk(st):
        rows.append("%d\t%s\t%s\t%d\t%s\t%s\t%d\n" % (
            at.serial, tsv_text(res.name), chain.name, res.seqid.num, res.seqid.icode.strip(),
            at.name, model_number(model)))
    return "".join(rows)


def per_chain_tsv(st):
    rows = ["chain\tmodel\tatoms\tresidues\tmean_b_factor\tmin_b_factor\tmax_b_factor\n"]
    for model in st:
        gathered = {}  # chain name -> (residue sums, values), in the order of first appearance
        for chain in model:
            sums, values = gathered.setdefault(chain.name, ([], []))
            for res in chain:
                sums.append(sum(at.b_iso for at in res))
                values.extend(at.b_iso for at in res)
        for name, (sums, values) in gathered.items():
            rows.append("%s\t%d\t%d\t%d\t%.2f\t%.2f\t%.2f\n" % (
                name, model_number(model), len(values), len(sums), sum(sums) / len(values),
                min(values), max(values)))
    return "".join(rows)


def selected(expr, chain, res, at):
    """The atoms each keyword names, from gemmi's reading of the file."""
    element = at.element.name.upper()
    name = at.name
    protein = res.name in PROTEIN
    words = {
        "protein": protein,
        "backbone": protein and name in ("N", "CA", "C", "O"),
        "ca": protein and name == "CA",
        "name CA": name == "CA",
        "heavy": element not in ("H", "D"),
        "water": res.is_water(),
        "ions": len(res) == 1 and res.name in IONS,
        "hetero": res.het_flag == "H",
        "all": True,
        "none": False,
        "chain A,B": chain.name in ("A", "B"),
        "chain AA": chain.name == "AA",
        "chain ABCD": chain.name == "ABCD",
        "resid 2-56": 2 <= res.seqid.num <= 56,
        "resid 56": res.seqid.num == 56,
        "name N,CA,C,O": name in ("N", "CA", "C", "O"),
        "element C": element == "C",
        "element H,O": element in ("H", "O"),
    }
    if expr in words:
        return words[expr]
    joined = {
        "not protein": not words["protein"],
        "protein and not backbone": words["protein"] and not words["backbone"],
        "(water or ions) or hetero": words["water"] or words["ions"] or words["hetero"],
        "heavy and chain AA,A": words["heavy"] and chain.name in ("AA", "A"),
    }
    return joined[expr]


def main():
    selections = ["file\tselection\tatoms\n"]
    for name, make in FIXTURES.items():
        text = make()
        with open(os.path.join(HERE, name), "w", newline="\n") as f:
            f.write(text)
        st = gemmi.read_structure(os.path.join(HERE, name))
        stem = name.rsplit(".", 1)[0]
        for suffix, table in ((".residues.tsv", residues_tsv), (".atoms.tsv", atoms_tsv),
                              (".per-chain.tsv", per_chain_tsv)):
            with open(os.path.join(HERE, stem + suffix), "w", newline="\n") as f:
                f.write(table(st))
        for expr in SELECTIONS:
            count = sum(1 for _, chain, res, at in walk(st) if selected(expr, chain, res, at))
            selections.append("%s\t%s\t%d\n" % (name, expr, count))
    with open(os.path.join(HERE, "selections.tsv"), "w", newline="\n") as f:
        f.write("".join(selections))
    return 0


if __name__ == "__main__":
    sys.exit(main())
