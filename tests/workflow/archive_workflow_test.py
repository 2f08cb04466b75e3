#!/usr/bin/env python3
"""The archive workflow (workflows/Snakefile) with Snakemake's local executor, end to end.

A few hundred entries are generated in a temporary folder, laid out as a mirrored archive
holds them: mmCIF files as structures/divided/mmCIF/hp/1hpv.cif.gz, PDB files as
pdb/hp/pdb1hpv.ent.gz, one malformed mmCIF entry among them. The gathered table must hold, for
every readable entry and in the archive's order, exactly the rows of a single run of
`kavri b-residue --names --format tsv` on that entry, and the malformed one must be named in
failed.txt. The Slurm profile of the README is loaded too, in a dry run that submits nothing.

Usage: archive_workflow_test.py KAVRI SNAKEFILE [SNAKEMAKE]
Exits 77 (skipped) when Snakemake is missing.
"""

import concurrent.futures
import gzip
import os
import random
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
ENTRIES = 300
SHARD_SIZE = 40


def pdb_text(chains):
    lines = ["HEADER    GENERATED"]
    serial = 0
    for chain, residues in chains:
        for number, name, bs in residues:
            for b in bs:
                serial += 1
                lines.append("ATOM  %5d  CA  %3s %1s%4d    %8.3f%8.3f%8.3f%6.2f%6.2f"
                             "           C" % (serial, name, chain, number, 1.0, 2.0, 3.0, 1.0, b))
        lines.append("TER")
    return "\n".join(lines + ["END", ""])


def cif_text(code, chains):
    lines = ["data_" + code.upper(), "loop_"] + ["_atom_site." + tag for tag in (
        "group_PDB", "id", "type_symbol", "label_atom_id", "label_comp_id", "label_asym_id",
        "label_seq_id", "Cartn_x", "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv",
        "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num")]
    serial = 0
    for index, (chain, residues) in enumerate(chains):
        for number, name, bs in residues:
            for b in bs:
                serial += 1
                lines.append("ATOM %d C CA %s %s %d 1 2 3 1 %.2f %d %s 1" % (
                    serial, name, chr(ord("A") + index), number, b, number, chain))
    return "\n".join(lines + [""])


def generate(archive, rng):
    """Writes the entries and returns their paths in the archive's (sorted) order."""
    names = ["GLY", "ALA", "SER", "LYS", "HOH", "ZN"]
    paths = []
    for i in range(ENTRIES):
        code = "%d%s" % (1 + i % 9, "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789")
                                            for _ in range(3)))
        code = code[0] + ("%03d" % i)[-3:] if i % 7 == 0 else code  # some plain digits too
        chains = []
        for chain in "ABC"[: rng.randint(1, 3)]:
            first = rng.randint(-5, 300)
            residues = [(first + r, rng.choice(names),
                         [round(rng.uniform(2, 120), 2) for _ in range(rng.randint(1, 6))])
                        for r in range(rng.randint(1, 25))]
            chains.append((chain, residues))
        middle = code[1:3]
        if i % 2 == 0:
            folder = os.path.join(archive, "structures", "divided", "mmCIF", middle)
            path = os.path.join(folder, code + ".cif.gz")
            text = cif_text(code, chains)
        else:
            folder = os.path.join(archive, "pdb", middle)
            path = os.path.join(folder, "pdb" + code + ".ent.gz")
            text = pdb_text(chains)
        if path in paths:
            continue
        os.makedirs(folder, exist_ok=True)
        with gzip.open(path, "wb") as f:
            f.write(text.encode())
        paths.append(path)
    broken = os.path.join(archive, "structures", "divided", "mmCIF", "zz", "9zzz.cif.gz")
    os.makedirs(os.path.dirname(broken), exist_ok=True)
    with gzip.open(broken, "wb") as f:
        f.write(b"data_9ZZZ\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n1 'cut\n")
    return sorted(paths), broken


def entry_of(path):
    name = os.path.basename(path)[: -len(".gz")]
    stem = os.path.splitext(name)[0]
    return stem[3:] if name.endswith(".ent") else stem


def main():
    kavri, snakefile = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    snakemake = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else shutil.which("snakemake")
    if not snakemake or not os.path.exists(snakemake):
        print("snakemake is not installed (Debian package snakemake): the workflow test is skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        archive = os.path.join(work, "archive")
        paths, broken = generate(archive, random.Random(18))
        run = subprocess.run(
            [snakemake, "-s", snakefile, "-j", "4", "--quiet", "--config",
             "archive=" + archive, "kavri=" + kavri, "out=" + os.path.join(work, "out"),
             "shard_size=%d" % SHARD_SIZE],
            cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            print("FAILED: snakemake ended with status %d" % run.returncode)
            return 1
        with open(os.path.join(work, "out", "b-residue.tsv"), newline="") as f:
            gathered = f.read()
        expected = ["entry\tchain\tresidue\tname\tatoms\tmean_B\n"]

        def single_run(path):
            return subprocess.run([kavri, "b-residue", "--names", "--format", "tsv", "--residues",
                                   "runs", path],
                                  capture_output=True, text=True, check=True).stdout

        # The single runs side by side, each its own process: only their order matters here.
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            singles = list(pool.map(single_run, paths))
        for path, single in zip(paths, singles):
            for row in single.splitlines()[1:]:
                residue, name, chain, _code, _model, atoms, mean = row.split("\t")
                expected.append("\t".join([entry_of(path), chain, residue, name, atoms, mean]) + "\n")
        if gathered != "".join(expected):
            got, want = gathered.splitlines(), "".join(expected).splitlines()
            first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            print("FAILED: the gathered table differs from the single runs at line %d:\n"
                  "  got:  %r\n  want: %r" % (first + 1, got[first:first + 1], want[first:first + 1]))
            return 1
        with open(os.path.join(work, "out", "failed.txt")) as f:
            failed = f.read()
        if broken not in failed or len(failed.splitlines()) != 1:
            print("FAILED: failed.txt should name the malformed entry alone:\n" + failed)
            return 1
        profile = os.path.join(os.path.dirname(snakefile), "profiles", "slurm")
        dry = subprocess.run(
            [snakemake, "-s", snakefile, "--profile", profile, "-n", "--config",
             "archive=" + archive, "kavri=" + kavri, "out=" + os.path.join(work, "dry")],
            cwd=work, capture_output=True, text=True)
        if dry.returncode != 0:
            print(dry.stdout, dry.stderr)
            print("FAILED: the dry run with the Slurm profile ended with status %d" % dry.returncode)
            return 1
        print("%d entries in %d shards: the gathered table (%d rows) matches the single runs"
              % (len(paths) + 1, (len(paths) + SHARD_SIZE) // SHARD_SIZE, len(expected) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
