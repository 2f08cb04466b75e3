"""The steps of the archive workflow (workflows/Snakefile) that handle the structures' names.

  python3 kavri_archive.py shard LIST FOLDER KAVRI THREADS
  python3 kavri_archive.py gather TABLE FAILED SHARD_FOLDER...

`shard` runs kavri b-residue over the files that LIST names and leaves in FOLDER kavri's
reports, named by each file's number in the list, the list of the files (`entries`) and a line
for each file without a report (`failed`). `gather` makes of those folders the table and
failed.txt. Names are bytes throughout: every name a file may have works, whether UTF-8 or not,
with tabs, line feeds, quotes or braces in it.
"""

import os
import shutil
import signal
import subprocess
import sys

SUFFIXES = (".cif.gz", ".ent.gz", ".pdb.gz", ".cif", ".ent", ".pdb")
REPORT = ".B-residue.tsv"  # the ending kavri -d gives a b-residue report in TSV
HEADER = b"entry\tchain\tresidue\tname\tatoms\tmean_B\n"
COMMAND = b"kavri b-residue: "  # how kavri's lines begin


def quoted(name):
    """A name (bytes) as kavri's messages write it: in single quotes; when it holds control
    bytes, each of them as the shell writes it ($'\\n', $'\\033') and a quote as \\', so that it
    stays on one line and still names the file exactly."""
    def control(byte):
        return byte < 0x20 or byte == 0x7F

    if not any(control(byte) for byte in name):
        return b"'" + name + b"'"
    text, in_quotes = bytearray(), False
    for byte in name:
        plain = not control(byte) and byte != ord("'")
        if plain != in_quotes:
            text += b"'"
            in_quotes = plain
        if plain:
            text.append(byte)
        elif byte == ord("'"):
            text += b"\\'"
        else:
            text += b"$'\\" + (b"abtnvfr"[byte - 7:byte - 6] if 7 <= byte <= 13
                               else b"%03o" % byte) + b"'"
    if in_quotes:
        text += b"'"
    return bytes(text)


def write_list(name, paths):
    """The list of a shard: each file's name, size and time of change, so that a change of any
    of them changes the list. Written only when it changed, whole (through a temporary file),
    so that Snakemake runs the shard again exactly when its files changed."""
    records = []
    for path in paths:
        try:
            facts = os.stat(path)
            records.append(b"%s\0%d %d\0" % (path, facts.st_size, facts.st_mtime_ns))
        except OSError:  # kavri tells why when it tries to read it
            records.append(b"%s\0-\0" % path)
    text = b"".join(records)
    try:
        with open(name, "rb") as old:
            if old.read() == text:
                return
    except OSError:
        pass
    temporary = name + b".%d.new" % os.getpid()  # its own, should two snakemake run at once
    with open(temporary, "wb") as new:
        new.write(text)
    os.replace(temporary, name)


def read_list(name):
    with open(name, "rb") as records:
        return records.read().split(b"\0")[0:-1:2]


class Stopped(Exception):
    """kavri failed as a whole in a way that is no structure's fault."""


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:  # one of the real-time signals
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)


def run_kavri(kavri, names, folder, threads):
    command = [kavri, "b-residue", "--names", "--format", "tsv", "-d", ".", "-j", threads, *names]
    try:
        done = subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    except OSError as error:
        raise Stopped("cannot run kavri %s: %s" % (
            quoted(kavri).decode("utf-8", "replace"), error.strerror))
    status = done.returncode
    # A signal: as Python tells it, or as a shell that ran kavri does (128 + its number).
    ended_by = -status if status < 0 else status - 128 if status > 128 else None
    if ended_by not in signal.valid_signals():
        ended_by = None
    if ended_by in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        raise Stopped("kavri was stopped by signal %d (%s)" % (ended_by, signal_name(ended_by)))
    if ended_by is None and status not in (0, 1):
        raise Stopped("kavri ended with status %d:\n%s"
                      % (status, done.stderr.decode("utf-8", "replace")))
    return status, ended_by, done.stderr.splitlines()


def why_alone(path, status, ended_by, lines):
    """The line of failed.txt for a structure that kavri, run on it alone, made no report of
    and named in no line of its own."""
    if ended_by is not None:
        reason = b"kavri was ended by signal %d (%s" % (ended_by, signal_name(ended_by).encode())
        reason += b", as when memory runs out)" if ended_by == signal.SIGKILL else b")"
    elif lines:
        reason = b"; ".join(line[len(COMMAND):] if line.startswith(COMMAND) else line
                            for line in lines)
    else:
        reason = b"kavri made no report and told no reason (status %d)" % status
    return COMMAND + quoted(path) + b": " + reason


def shard(list_name, folder, kavri, threads):
    """kavri over the shard's files in one run, then again on fewer at a time for those that
    run left without a report and without a line of kavri's naming them (a run killed, or one
    that failed as a whole), down to one file a run. kavri reads each file through a link named
    by its number, so that the report's name is that number, whatever the file's own name."""
    paths = read_list(list_name)
    shutil.rmtree(folder, ignore_errors=True)  # reports of a run cut short would pass for new
    os.makedirs(os.path.join(folder, b"in"))
    names = []
    for number, path in enumerate(paths):
        suffix = next(s for s in SUFFIXES if path.endswith(s.encode()))
        names.append(b"in/%d%s" % (number, suffix.encode()))
        os.symlink(os.path.abspath(path), os.path.join(folder, names[-1]))
    failed = {}
    runs = [list(range(len(paths)))]
    while runs:
        numbers = runs.pop()
        status, ended_by, lines = run_kavri(kavri, [names[n] for n in numbers], folder, threads)
        unknown = []
        for n in numbers:
            if os.path.exists(os.path.join(folder, b"%d%s" % (n, REPORT.encode()))):
                continue
            prefix = COMMAND + quoted(names[n]) + b": "
            told = [line[len(prefix):] for line in lines if line.startswith(prefix)]
            if told:
                failed[n] = COMMAND + quoted(paths[n]) + b": " + told[0]
            elif len(numbers) == 1:
                failed[n] = why_alone(paths[n], status, ended_by, lines)
            else:
                unknown.append(n)
        half = len(unknown) // 2
        runs.extend(part for part in (unknown[half:], unknown[:half]) if part)
    shutil.rmtree(os.path.join(folder, b"in"))
    for name in os.listdir(folder):  # what killed runs of kavri left behind
        if name.startswith(b".kavri-") and name.endswith(b".tmp"):
            os.remove(os.path.join(folder, name))
    with open(os.path.join(folder, b"entries"), "wb") as entries:
        entries.write(b"".join(path + b"\0" for path in paths))
    with open(os.path.join(folder, b"failed"), "wb") as lines:
        lines.write(b"".join(b"%d\t%s\n" % (n, failed[n]) for n in sorted(failed)))


ESCAPES = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}


def entry_of(path):
    """The entry's field of the table: the name kavri -d gives the file's report without the
    report's own ending (the file's name without .gz and without its last extension, a dot
    that begins the name being none), and without the pdb of pdb1hpv.ent.gz. A backslash, tab,
    line feed and carriage return are written as \\\\, \\t, \\n and \\r, other control bytes and
    bytes that are not UTF-8 as \\x1b, so that the field stays one field and is UTF-8."""
    name = os.path.basename(path)
    if len(name) > 3 and name[-3:].lower() == b".gz":
        name = name[:-3]
    archived = name.endswith(b".ent")
    if name.rfind(b".") > 0:
        name = name[:name.rfind(b".")]
    if archived and name.startswith(b"pdb") and len(name) > 3:
        name = name[3:]
    field = []
    for char in name.decode("utf-8", "surrogateescape"):
        code = ord(char)
        if char in ESCAPES:
            field.append(ESCAPES[char])
        elif code < 0x20 or code == 0x7F:
            field.append("\\x%02x" % code)
        elif 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
            field.append("\\x%02x" % (code - 0xDC00))
        else:
            field.append(char)
    return "".join(field).encode()


def entry_rows(path, report):
    """The entry's rows of the table from its report; None and the line of failed.txt for a
    report whose lines are not five fields each."""
    entry = entry_of(path)
    rows = []
    with open(report, "rb") as lines:
        next(lines)  # the header line
        for number, line in enumerate(lines, start=2):
            fields = line.rstrip(b"\n").split(b"\t")
            if len(fields) != 5:
                return None, COMMAND + quoted(path) + (
                    b": line %d of its report has %d fields, not 5" % (number, len(fields)))
            residue, name, chain, atoms, mean = fields
            rows.append(b"\t".join([entry, chain, residue, name, atoms, mean]) + b"\n")
    return b"".join(rows), None


def gather(table_name, failed_name, folders):
    """The table and failed.txt, each in the order of the files' names."""
    entries = []
    for folder in folders:
        with open(os.path.join(folder, b"entries"), "rb") as names:
            paths = names.read().split(b"\0")[:-1]
        told = {}
        with open(os.path.join(folder, b"failed"), "rb") as lines:
            for line in lines:
                number, text = line.rstrip(b"\n").split(b"\t", 1)
                told[int(number)] = text
        entries.extend((path, folder, n, told.get(n)) for n, path in enumerate(paths))
    entries.sort(key=lambda entry: entry[0])
    with open(table_name, "wb") as table, open(failed_name, "wb") as failed:
        table.write(HEADER)
        for path, folder, n, failure in entries:
            if failure is None:
                report = os.path.join(folder, b"%d%s" % (n, REPORT.encode()))
                rows, failure = entry_rows(path, report)
            if failure is None:
                table.write(rows)
            else:
                failed.write(failure + b"\n")


def main(words):
    words = [os.fsencode(word) for word in words]
    try:
        if words[0] == b"shard" and len(words) == 5:
            shard(words[1], words[2], words[3], words[4])
        elif words[0] == b"gather" and len(words) >= 3:
            gather(words[1], words[2], words[3:])
        else:
            sys.stderr.write(__doc__)
            return 2
    except Stopped as stop:
        sys.stderr.write("kavri workflow: %s\n" % stop)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
