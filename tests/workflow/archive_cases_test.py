#!/usr/bin/env python3
"""The archive workflow (workflows/Snakefile) on small archives that are awkward in one way each.

Every case runs the real snakemake with its local executor in a fresh temporary folder, on an
archive of copies of the examples, and compares the gathered table and failed.txt byte for
byte. The groups:

  names     every structure is a row group of the table or a line of failed.txt whatever its
            name: two files of one stem, a name that is not UTF-8, with braces, a tab, a line
            feed, a backslash, a leading dot; with Snakemake's local and cluster executors
  failing   a kavri that is killed, or that fails every structure of its batch without naming
            the one at fault, costs only the structure at fault; one that refuses its own
            arguments or is stopped ends the run
  settings  a missing or mistyped setting ends the run with one line and a status of 1
  stable    adding, changing or removing one entry runs only the shard that holds it again

Usage: archive_cases_test.py KAVRI SNAKEFILE EXAMPLES SNAKEMAKE GROUP
Exits 77 (skipped) when Snakemake is missing.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
HEADER = b"entry\tchain\tresidue\tname\tatoms\tmean_B\n"
# A structure kavri refuses: its loop ends inside a quoted value.
BROKEN = b"data_9ZZZ\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n1 'cut\n"


class Run:
    def __init__(self, kavri, snakefile, examples, snakemake):
        self.kavri, self.snakefile = kavri, snakefile
        self.examples, self.snakemake = examples, snakemake
        self.singles = {}
        self.failures = []

    def fail(self, case, text):
        self.failures.append("%s: %s" % (case, text))

    def snakemake_run(self, work, settings, *options):
        return subprocess.run([self.snakemake, "-s", self.snakefile, "-j", "2", *options,
                               "--config", *settings], cwd=work, capture_output=True)

    def rows(self, source):
        """kavri's rows for one example, on its own: the table's rows without the entry."""
        if source not in self.singles:
            out = subprocess.run([self.kavri, "b-residue", "--names", "--format", "tsv",
                                  os.path.join(self.examples, source)],
                                 capture_output=True, check=True).stdout
            self.singles[source] = out.splitlines(keepends=True)[1:]
        return self.singles[source]

    def table(self, groups):
        """The table of (entry, example) row groups, in that order."""
        lines = [HEADER]
        for entry, source in groups:
            for row in self.rows(source):
                residue, name, chain, atoms, mean = row.rstrip(b"\n").split(b"\t")
                lines.append(b"\t".join([entry, chain, residue, name, atoms, mean]) + b"\n")
        return b"".join(lines)

    def refusal(self, path):
        """What kavri says about a structure it refuses, given its name on its own."""
        run = subprocess.run([self.kavri, "b-residue", "--names", "--format", "tsv", path],
                             capture_output=True)
        return run.stderr


def make_archive(archive, files):
    """files: (name under the archive as bytes, content) where content is an example's name,
    optionally with ' gz', or the bytes themselves."""
    for name, content in files:
        path = os.path.join(os.fsencode(archive), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = content if isinstance(content, bytes) else None
        if data is None:
            source, _, packing = content.partition(" ")
            with open(os.path.join(EXAMPLES, source), "rb") as f:
                data = f.read()
            if packing == "gz":
                data = gzip.compress(data, mtime=0)
        with open(path, "wb") as f:
            f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# Each case: its files, then the expected row groups in the table's order (the entry as the
# table writes it, and the example whose rows it holds), then the files named in failed.txt in
# its order (each with kavri's own line about it).
NAME_CASES = [
    ("two files of one stem in one folder",
     [(b"hp/1hpv.pdb", "1hpv.pdb"), (b"hp/1hpv.cif.gz", "1hpv.cif gz"),
      (b"al/3al1.pdb", "3al1_md_bfac.pdb")],
     [(b"3al1", "3al1_md_bfac.pdb"), (b"1hpv", "1hpv.cif"), (b"1hpv", "1hpv.pdb")], []),
    ("a name that is not UTF-8",
     [(b"hp/1hpv\xff.pdb", "1hpv.pdb"), (b"al/3al1.pdb", "3al1_md_bfac.pdb")],
     [(b"3al1", "3al1_md_bfac.pdb"), (b"1hpv\\xff", "1hpv.pdb")], []),
    ("names with braces",
     [(b"{hp}/{1hpv}.pdb", "1hpv.pdb"), (b"al/3al1{shard}.cif", "3al1_md_bfac.cif")],
     [(b"3al1{shard}", "3al1_md_bfac.cif"), (b"{1hpv}", "1hpv.pdb")], []),
    ("a tab, a line feed, a carriage return and a backslash in names",
     [(b"hp/1h\tpv.pdb", "1hpv.pdb"), (b"hp/1h\npv.cif", "1hpv.cif"),
      (b"hp/1h\\pv\r.pdb", "3al1_md_bfac.pdb")],
     [(b"1h\\tpv", "1hpv.pdb"), (b"1h\\npv", "1hpv.cif"), (b"1h\\\\pv\\r", "3al1_md_bfac.pdb")],
     []),
    ("names with dots where kavri's report names drop only the last extension",
     [(b"hp/..cif", "1hpv.cif"), (b"hp/.pdb", "1hpv.pdb"), (b"hp/a.b.pdb", "3al1_md_bfac.pdb"),
      (b"pdb/hp/pdb1hpv.ent.gz", "1hpv.pdb gz")],
     [(b".", "1hpv.cif"), (b".pdb", "1hpv.pdb"), (b"a.b", "3al1_md_bfac.pdb"),
      (b"1hpv", "1hpv.pdb")], []),
    ("structures kavri refuses, with awkward names",
     [(b"hp/1hpv.pdb", "1hpv.pdb"), (b"zz/bad\n'{x}'.cif.gz", gzip.compress(BROKEN)),
      (b"zz/bad\xfe.pdb", b"HEADER    NOTHING\nEND\n"), (b"zz/bad.cif", BROKEN)],
     [(b"1hpv", "1hpv.pdb")], [b"zz/bad\n'{x}'.cif.gz", b"zz/bad.cif", b"zz/bad\xfe.pdb"]),
]


def names(run, work):
    # The last case once more with each shard a Snakemake job of its own, as on a cluster.
    cluster = ("--cluster", "sh", "--latency-wait", "5")
    for (case, files, groups, refused), options in [(case, ()) for case in NAME_CASES] + [
            (NAME_CASES[-1], cluster)]:
        case += " (jobs as on a cluster)" if options else ""
        folder = tempfile.mkdtemp(dir=work)
        archive = os.path.join(folder, "archive")
        make_archive(archive, files)
        result = run.snakemake_run(folder, ["archive=" + archive, "kavri=" + run.kavri,
                                            "out=out"], *options)
        if result.returncode != 0:
            run.fail(case, "snakemake ended with status %d:\n%s" % (
                result.returncode, result.stderr.decode(errors="replace")[-3000:]))
            continue
        table = read(os.path.join(folder, "out", "b-residue.tsv"))
        if table != run.table(groups):
            run.fail(case, "the table differs:\n  got:  %r\n  want: %r" % (
                table[:600], run.table(groups)[:600]))
        failed = read(os.path.join(folder, "out", "failed.txt"))
        want = b"".join(run.refusal(os.path.join(os.fsencode(archive), name))
                        for name in refused)
        if failed != want:
            run.fail(case, "failed.txt differs:\n  got:  %r\n  want: %r" % (failed, want))


# Stand-ins for kavri that misbehave when the structures of their run include one that holds
# the word BOMB, and otherwise run the real kavri.
FAKE = """#!/bin/sh
for name in "$@"; do
  if [ -f "$name" ] && grep -q BOMB -- "$name"; then
    previous=
    for word in "$@"; do  # kavri makes -d DIR before it reads
      [ "$previous" = -d ] && mkdir -p -- "$word"
      previous=$word
    done
    %s
  fi
done
exec '%s' "$@"
"""
KILLED = b": kavri was ended by signal 9 (SIGKILL, as when memory runs out)\n"
FAILING_CASES = [
    # (case, what the stand-in does, the line failed.txt has after the bomb's name, or None
    #  when the run must fail with this on its standard error)
    ("kavri killed by SIGKILL (the out-of-memory killer)", "kill -KILL $$", KILLED),
    ("a wrapper of kavri ending with status 137", "exit 137", KILLED),
    ("kavri crashing on a structure (SIGSEGV)", "kill -SEGV $$",
     b": kavri was ended by signal 11 (SIGSEGV)\n"),
    ("kavri ending with status 1 for every structure, naming none",
     "echo 'kavri b-residue: not enough memory' >&2; exit 1", b": not enough memory\n"),
    ("kavri ending with status 1 and no word at all", "exit 1",
     b": kavri made no report and told no reason (status 1)\n"),
    ("kavri refusing its arguments (status 2)",
     "echo 'kavri b-residue: unknown option --names' >&2; exit 2",
     None, b"kavri b-residue: unknown option --names"),
    ("kavri stopped by SIGTERM (a scheduler's cancel)", "kill -TERM $$",
     None, b"kavri was stopped by signal 15 (SIGTERM)"),
]


def failing(run, work):
    for case, action, line, *stopped in FAILING_CASES:
        folder = tempfile.mkdtemp(dir=work)
        archive = os.path.join(folder, "archive")
        with open(os.path.join(EXAMPLES, "1hpv.pdb"), "rb") as f:
            bomb = f.read() + b"REMARK BOMB\n"
        make_archive(archive, [(b"a1/1aaa.pdb", "1hpv.pdb"), (b"b1/2bbb.cif", "1hpv.cif"),
                               (b"c1/3ccc.pdb", bomb), (b"d1/4ddd.pdb", "3al1_md_bfac.pdb")])
        fake = os.path.join(folder, "fake-kavri")
        with open(fake, "w") as f:
            f.write(FAKE % (action, run.kavri))
        os.chmod(fake, 0o755)
        result = run.snakemake_run(folder, ["archive=" + archive, "kavri=" + fake, "out=out"])
        if line is None:
            if result.returncode == 0 or stopped[0] not in result.stderr:
                run.fail(case, "the run should fail, telling %r; status %d:\n%s" % (
                    stopped[0], result.returncode, result.stderr.decode(errors="replace")))
            continue
        if result.returncode != 0:
            run.fail(case, "snakemake ended with status %d:\n%s" % (
                result.returncode, result.stderr.decode(errors="replace")[-3000:]))
            continue
        table = read(os.path.join(folder, "out", "b-residue.tsv"))
        want = run.table([(b"1aaa", "1hpv.pdb"), (b"2bbb", "1hpv.cif"),
                          (b"4ddd", "3al1_md_bfac.pdb")])
        if table != want:
            run.fail(case, "the table differs:\n  got:  %r\n  want: %r" % (table[:400], want[:400]))
        failed = read(os.path.join(folder, "out", "failed.txt"))
        want = b"kavri b-residue: '" + os.fsencode(archive) + b"/c1/3ccc.pdb'" + line
        if failed != want:
            run.fail(case, "failed.txt differs:\n  got:  %r\n  want: %r" % (failed, want))


def settings(run, work):
    folder = tempfile.mkdtemp(dir=work)
    archive = os.path.join(folder, "archive")
    make_archive(archive, [(b"hp/1hpv.pdb", "1hpv.pdb")])
    make_archive(os.path.join(folder, "empty"), [(b"hp/README", b"no structures\n")])
    kavri = "kavri=" + run.kavri
    cases = [
        ("no archive", [kavri],
         "kavri workflow: no archive; name its folder with --config archive=TREE"),
        ("a mistyped archive", ["archive=archiv", kavri],
         "kavri workflow: 'archiv': no such folder"),
        ("an archive that is a file", ["archive=archive/hp/1hpv.pdb", kavri],
         "kavri workflow: 'archive/hp/1hpv.pdb' is not a folder"),
        ("an archive without structures", ["archive=empty", kavri],
         "kavri workflow: 'empty' holds no structure (*.cif.gz, *.ent.gz, *.pdb.gz, *.cif, "
         "*.ent, *.pdb)"),
        ("a mistyped setting", ["archive=archive", kavri, "shardsize=2"],
         "kavri workflow: unknown setting 'shardsize' (archive, kavri, out, shard_size, "
         "threads)"),
        ("a shard size that is no number", ["archive=archive", kavri, "shard_size=many"],
         "kavri workflow: shard_size takes a whole number from 1 up, not 'many'"),
        ("no threads", ["archive=archive", kavri, "threads=0"],
         "kavri workflow: threads takes a whole number from 1 to 1024, not '0'"),
        ("a mistyped kavri", ["archive=archive", "kavri=./kavi"],
         "kavri workflow: './kavi': no such executable; name kavri with --config "
         "kavri=EXECUTABLE"),
    ]
    for case, config, line in cases:
        result = run.snakemake_run(folder, config)
        got = result.stderr.decode(errors="replace")
        if result.returncode != 1 or got != line + "\n":
            run.fail(case, "status %d and standard error:\n%s\nwant status 1 and:\n%s" % (
                result.returncode, got, line))


def shard_jobs(run, folder, settings_):
    dry = run.snakemake_run(folder, settings_, "-n", "--quiet")
    found = re.search(rb"^shard\s+(\d+)", dry.stdout, re.M)
    return int(found.group(1)) if found else 0


def stable(run, work):
    folder = tempfile.mkdtemp(dir=work)
    archive = os.path.join(folder, "archive")
    entries = {"1a%02d" % i: "3al1_md_bfac.pdb" for i in range(12)}

    def path(code):  # the archive's two-character folders
        return ("%s/%s.pdb" % (code[1:3], code)).encode()

    make_archive(archive, [(path(code), source) for code, source in entries.items()])
    config = ["archive=" + archive, "kavri=" + run.kavri, "out=out", "shard_size=2"]
    first = run.snakemake_run(folder, config)
    if first.returncode != 0:
        run.fail("the first run", first.stderr.decode(errors="replace")[-3000:])
        return
    if shard_jobs(run, folder, config) != 0:
        run.fail("a second run", "it would run shards again with nothing changed")
    for step, code, source in [("an entry added that sorts first", "1000", "1hpv.pdb"),
                               ("an entry changed in place", "1a05", "1hpv.pdb"),
                               ("an entry removed", "1a11", None)]:
        if source:
            make_archive(archive, [(path(code), source)])
            entries[code] = source
        else:
            os.remove(os.path.join(os.fsencode(archive), path(code)))
            del entries[code]
        # A removed entry that was alone in its shard leaves no shard to run again.
        jobs = shard_jobs(run, folder, config)
        if jobs != 1 and (source or jobs != 0):
            run.fail(step, "%d shards would run again, not 1" % jobs)
        again = run.snakemake_run(folder, config)
        if again.returncode != 0:
            run.fail(step, again.stderr.decode(errors="replace")[-3000:])
            return
        want = run.table([(code.encode(), entries[code]) for code in sorted(entries, key=path)])
        table = read(os.path.join(folder, "out", "b-residue.tsv"))
        if table != want:
            run.fail(step, "the table differs after the run:\n  got:  %r\n  want: %r" % (
                table[:300], want[:300]))


GROUPS = {"names": names, "failing": failing, "settings": settings, "stable": stable}


def main():
    global EXAMPLES
    kavri, snakefile, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
    snakemake = sys.argv[4] or shutil.which("snakemake")
    if not snakemake or not os.path.exists(snakemake):
        print("snakemake is not installed (Debian package snakemake): the workflow test is skipped")
        return SKIPPED
    run = Run(kavri, snakefile, EXAMPLES, snakemake)
    with tempfile.TemporaryDirectory() as work:
        GROUPS[sys.argv[5]](run, work)
    for failure in run.failures:
        print("FAILED: " + failure)
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
