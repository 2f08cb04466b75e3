#!/usr/bin/python3
"""Makes the trajectory fixtures of the reader tests, and their reference coordinates.

    tests/data/traj/make_fixtures.py SAMPLE_FOLDER

SAMPLE_FOLDER holds the sample run of 1TII in water (protein_whole_50.xtc, protein_raw_20.xtc,
protein_ref.pdb.gz). Needs GROMACS (gmx, and gmx_d for the double-precision .trr) and
MDAnalysis with numpy; none of them is needed to build or test kavri. Every file is written
beside this script:

- protein_whole_50.xtc, protein_raw_20.xtc: the sample's own files, copied.
- small.xtc: the first 200 atoms of 4 frames of protein_whole_50.xtc (precision 1000).
- ndec2.xtc, ndec6.xtc: the same at precisions 100 and 10^6 (`trjconv -ndec`).
- large.xtc: the same at 10^7: a range of coordinates above 2^24 grid steps, so the frames go
  through the large-coordinate path of the format.
- atoms9.xtc, atoms10.xtc: 9 atoms (stored as plain floats) and 10 (the fewest packed).
- small.trr: small.xtc as a single-precision .trr; small_d.trr: the same by gmx_d, double.
- sections.trr, sections_d.trr: written here, single and double: frames with box, coordinates,
  velocities and forces; one without coordinates (left out of the index); one without box.
- cell.dcd: small.xtc written by MDAnalysis' DCDWriter (little-endian, with its unit cell);
  cell_be.dcd the same with every number byte-swapped; nocell.dcd and nocell_be.dcd without
  the cell records (and with the cell flag cleared).
- *.ref: the frames as MDAnalysis reads them, 9 significant digits (which tell a float
  exactly): a line "frame STEP TIME" (the frame's number from 0 in place of a .dcd's step),
  "box" and the 9 numbers of the box vectors, then x y z, one line an atom. For .xtc and .trr
  the numbers of its XDR library, in nm as stored; for .dcd its reader's Å, the box vectors
  made from the cell.
"""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ATOMS = 200
FRAMES_END_PS = "0.3"  # 4 frames


def gmx(program, *args, group="0"):
    subprocess.run([program, *args, "-quiet"], input=group + "\n", text=True, check=True,
                   env=dict(os.environ, GMX_MAXBACKUP="-1"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_ndx(path):
    with open(path, "w") as f:
        f.write("[ first%d ]\n%s\n" % (ATOMS, " ".join(str(i) for i in range(1, ATOMS + 1))))
        f.write("[ first9 ]\n%s\n" % " ".join(str(i) for i in range(1, 10)))
        f.write("[ first10 ]\n%s\n" % " ".join(str(i) for i in range(1, 11)))


def xdr_trr_frame(step, time, natoms, box, x, v, f, double):
    """One .trr frame as GROMACS writes it."""
    real = "d" if double else "f"
    size = 8 if double else 4
    sizes = [0, 0, 9 * size if box is not None else 0, 0, 0, 0, 0,
             3 * natoms * size if x is not None else 0,
             3 * natoms * size if v is not None else 0,
             3 * natoms * size if f is not None else 0]
    out = struct.pack(">ii", 1993, 13) + struct.pack(">i", 12) + b"GMX_trn_file"
    out += struct.pack(">10ii", *sizes, natoms)
    out += struct.pack(">ii", step, 0) + struct.pack(">" + real * 2, time, 0.0)
    for block in (box, x, v, f):
        if block is not None:
            flat = np.asarray(block, dtype=np.float64 if double else np.float32).ravel()
            out += struct.pack(">%d%s" % (flat.size, real), *flat.tolist())
    return out


def write_sections(path, double):
    rng = np.random.default_rng(22)
    natoms = 12
    box = np.diag([4.5, 5.25, 6.125])
    frames = []
    for k in range(3):
        x = rng.uniform(-1, 6, (natoms, 3))
        v = rng.normal(0, 1, (natoms, 3))
        f = rng.normal(0, 100, (natoms, 3))
        frames.append(xdr_trr_frame(10 * k, 0.02 * k, natoms, box, x, v, f, double))
    # A frame of velocities alone, then one of coordinates without a box.
    frames.append(xdr_trr_frame(30, 0.06, natoms, box, None, rng.normal(0, 1, (natoms, 3)), None,
                                double))
    frames.append(xdr_trr_frame(40, 0.08, natoms, None, rng.uniform(-1, 6, (natoms, 3)), None,
                                None, double))
    with open(path, "wb") as out:
        out.write(b"".join(frames))


def dcd_records(data, endian):
    """The Fortran records of a .dcd file: (offset of the contents, length)."""
    records, at = [], 0
    while at < len(data):
        (n,) = struct.unpack(endian + "i", data[at:at + 4])
        records.append((at + 4, n))
        at += 8 + n
    return records


def swap_dcd(data):
    """The same .dcd in the other byte order: every 4-byte word swapped, the doubles whole."""
    out = bytearray()
    for i, (start, n) in enumerate(dcd_records(data, "<")):
        body = data[start:start + n]
        if n == 48:  # the unit cell
            swapped = struct.pack(">6d", *struct.unpack("<6d", body))
        elif i == 0:  # "CORD" stays as it is
            swapped = body[:4] + struct.pack(">20i", *struct.unpack("<20i", body[4:]))
            # the time step is a float in int 9: its bits swap like an int's
        elif i == 1:  # the title count, then text
            swapped = struct.pack(">i", struct.unpack("<i", body[:4])[0]) + body[4:]
        else:
            swapped = struct.pack(">%di" % (n // 4), *struct.unpack("<%di" % (n // 4), body))
        out += struct.pack(">i", n) + swapped + struct.pack(">i", n)
    return bytes(out)


def drop_cell(data):
    """The same little-endian .dcd without its unit cell records and flag."""
    out = bytearray()
    for i, (start, n) in enumerate(dcd_records(data, "<")):
        body = bytearray(data[start:start + n])
        if n == 48 and i > 2:
            continue
        if i == 0:
            body[4 + 4 * 10:4 + 4 * 11] = struct.pack("<i", 0)
        out += struct.pack("<i", n) + body + struct.pack("<i", n)
    return bytes(out)


def write_xdr_reference(path, trajectory):
    """The frames as MDAnalysis' own XDR library reads them: the box as stored."""
    from MDAnalysis.lib.formats.libmdaxdr import TRRFile, XTCFile
    trr = trajectory.endswith(".trr")
    with open(path, "w") as out, (TRRFile if trr else XTCFile)(trajectory) as frames:
        for frame in frames:
            if trr and not frame.hasx:
                continue  # a frame of velocities or forces alone is no frame of the index
            # The one frame that sections*.trr writes without a box (MDAnalysis keeps the last).
            box = np.zeros(9) if trr and frame.step == 40 else frame.box.ravel()
            out.write("frame %d %.9g\n" % (frame.step, frame.time))
            out.write("box %s\n" % " ".join("%.9g" % float(b) for b in box))
            for row in frame.x:
                out.write("%.9g %.9g %.9g\n" % tuple(float(c) for c in row))


def write_dcd_reference(path, universe):
    """The frames as MDAnalysis' DCD reader gives them: Å, its box vectors from the cell."""
    with open(path, "w") as out:
        for ts in universe.trajectory:
            box = ts.triclinic_dimensions.ravel() if ts.dimensions is not None else np.zeros(9)
            out.write("frame %d %.9g\n" % (ts.frame, ts.time))
            out.write("box %s\n" % " ".join("%.9g" % float(b) for b in box))
            for row in ts.positions:
                out.write("%.9g %.9g %.9g\n" % tuple(float(c) for c in row))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_fixtures.py SAMPLE_FOLDER")
    import MDAnalysis as mda
    sample = sys.argv[1]
    whole = os.path.join(sample, "protein_whole_50.xtc")
    for name in ("protein_whole_50.xtc", "protein_raw_20.xtc"):
        shutil.copyfile(os.path.join(sample, name), os.path.join(HERE, name))
    work = tempfile.mkdtemp()
    ndx = os.path.join(work, "groups.ndx")
    write_ndx(ndx)
    out = lambda name: os.path.join(HERE, name)
    common = ["-f", whole, "-n", ndx, "-e", FRAMES_END_PS]
    gmx("gmx", "trjconv", *common, "-o", out("small.xtc"))
    gmx("gmx", "trjconv", *common, "-o", out("ndec2.xtc"), "-ndec", "2")
    gmx("gmx", "trjconv", *common, "-o", out("ndec6.xtc"), "-ndec", "6")
    gmx("gmx", "trjconv", *common, "-o", out("large.xtc"), "-ndec", "7")
    gmx("gmx", "trjconv", *common, "-o", out("atoms9.xtc"), group="1")
    gmx("gmx", "trjconv", *common, "-o", out("atoms10.xtc"), group="2")
    gmx("gmx", "trjconv", "-f", out("small.xtc"), "-o", out("small.trr"))
    gmx("gmx_d", "trjconv", "-f", out("small.xtc"), "-o", out("small_d.trr"))
    write_sections(out("sections.trr"), double=False)
    write_sections(out("sections_d.trr"), double=True)

    # MDAnalysis needs a topology of the same atoms: the reference structure's first atoms.
    pdb = os.path.join(work, "first.pdb")
    with gzip.open(os.path.join(sample, "protein_ref.pdb.gz"), "rt") as src, open(pdb, "w") as dst:
        taken = 0
        for line in src:
            if line.startswith(("ATOM", "HETATM")):
                if taken == ATOMS:
                    continue
                taken += 1
            if not line.startswith(("ENDMDL", "END", "TER")) or taken <= ATOMS:
                dst.write(line)
    u = mda.Universe(pdb, out("small.xtc"))
    with mda.Writer(out("cell.dcd"), n_atoms=ATOMS, dt=u.trajectory.dt) as writer:
        for _ in u.trajectory:
            writer.write(u.atoms)
    with open(out("cell.dcd"), "rb") as f:
        data = f.read()
    with open(out("cell_be.dcd"), "wb") as f:
        f.write(swap_dcd(data))
    with open(out("nocell.dcd"), "wb") as f:
        f.write(drop_cell(data))
    with open(out("nocell_be.dcd"), "wb") as f:
        f.write(swap_dcd(drop_cell(data)))

    for name in ("small.xtc", "ndec2.xtc", "ndec6.xtc", "large.xtc", "atoms9.xtc", "atoms10.xtc",
                 "small.trr", "small_d.trr", "sections.trr", "sections_d.trr"):
        write_xdr_reference(out(name + ".ref"), out(name))
    for name in ("cell.dcd", "cell_be.dcd", "nocell.dcd", "nocell_be.dcd"):
        write_dcd_reference(out(name + ".ref"), mda.Universe(pdb, out(name)))
    # MDAnalysis leaves its frame offsets beside the files it read.
    for name in os.listdir(HERE):
        if name.startswith(".") and name.endswith(("_offsets.npz", "_offsets.lock")):
            os.remove(out(name))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
