#!/usr/bin/env bash
# kavri rmsf-trajectory against gmx rmsf and MDAnalysis on a full-system trajectory made here
# with GROMACS, measured outside CTest:
#  1. the system: the sample's protein (1TII, 10,813 atoms) through pdb2gmx (amber99sb-ildn,
#     TIP3P), a rhombic dodecahedron with 1.0 nm margin, water, a short minimisation, then
#     1000 steps of 2 fs writing every second step: about 79,000 atoms, 501 frames of .xtc as
#     mdrun writes them (molecules broken across the box);
#  2. wall times of the three, warm cache, by hyperfine: kavri -j 1 and -j 4 (the protein,
#     fitted with masses, made whole by its own geometry), gmx rmsf with its default fit (the
#     run input's masses, molecules made whole by its bonds), MDAnalysis' AlignTraj (mass
#     weights, in memory) and RMSF on the protein;
#  3. the instructions per frame of kavri -j 1 (cachegrind): the difference between runs over
#     all frames and over the first 101, divided by the 400 frames between.
#
# Usage: bench/trajectory-bench.sh KAVRI SAMPLE_FOLDER [FOLDER]
#   KAVRI          the build to measure
#   SAMPLE_FOLDER  the sample run of 1TII (protein_ref.pdb.gz)
#   FOLDER         where the system and its trajectory go (about 500 MB); a temporary folder
#                  otherwise. A FOLDER that already holds md.xtc is used as it is.
# Environment: RUNS (hyperfine runs, default 5), THREADS (mdrun's, default 4), PYTHON (one
# with MDAnalysis, default python3).
# Needs gmx (Debian gromacs), hyperfine, valgrind and MDAnalysis (python3-mdanalysis).
set -euo pipefail

kavri=$(realpath "$1")
sample=$(realpath "$2")
folder=${3:-$(mktemp -d)}
mkdir -p "$folder"
cd "$folder"
runs=${RUNS:-5}
threads=${THREADS:-4}
python=${PYTHON:-python3}

if [ ! -f md.xtc ]; then
  zcat "$sample/protein_ref.pdb.gz" >protein.pdb
  gmx -quiet pdb2gmx -f protein.pdb -o processed.gro -p topol.top -ff amber99sb-ildn \
    -water tip3p -ignh >pdb2gmx.log 2>&1
  gmx -quiet editconf -f processed.gro -o boxed.gro -bt dodecahedron -d 1.0 >editconf.log 2>&1
  gmx -quiet solvate -cp boxed.gro -cs spc216.gro -p topol.top -o solvated.gro \
    >solvate.log 2>&1
  cat >em.mdp <<'EOF'
integrator = steep
nsteps = 500
emtol = 1000
cutoff-scheme = Verlet
coulombtype = PME
rcoulomb = 1.0
rvdw = 1.0
EOF
  cat >md.mdp <<'EOF'
integrator = md
dt = 0.002
nsteps = 1000
nstxout-compressed = 2
constraints = h-bonds
cutoff-scheme = Verlet
coulombtype = PME
rcoulomb = 1.0
rvdw = 1.0
tcoupl = V-rescale
tc-grps = System
tau-t = 0.1
ref-t = 300
gen-vel = yes
gen-temp = 300
EOF
  # The protein's net charge is left as it is: a warning of grompp, of no matter to timing.
  gmx -quiet grompp -f em.mdp -c solvated.gro -p topol.top -o em.tpr -maxwarn 2 >grompp-em.log 2>&1
  gmx -quiet mdrun -nt "$threads" -deffnm em >mdrun-em.log 2>&1
  gmx -quiet grompp -f md.mdp -c em.gro -p topol.top -o md.tpr -maxwarn 2 >grompp-md.log 2>&1
  gmx -quiet mdrun -nt "$threads" -deffnm md >mdrun-md.log 2>&1
  # The reference as gmx rmsf -s takes it: the run input's coordinates of group Protein.
  echo Protein | gmx -quiet trjconv -s md.tpr -f em.gro -o ref.pdb >trjconv.log 2>&1
fi
atoms=$(grep -c '^ATOM' ref.pdb)
echo "system: $(sed -n 2p em.gro | tr -d ' ') atoms, $atoms fitted;" \
  "$(gmx -quiet check -f md.xtc 2>&1 | awk '/^Coords/ {print $2}') frames; md.xtc $(stat -c %s md.xtc) bytes"

cat >mda_rmsf.py <<'EOF'
import sys, warnings
warnings.filterwarnings("ignore")
import MDAnalysis as mda
from MDAnalysis.analysis import align, rms
u = mda.Universe("md.tpr", "md.xtc")
ref = mda.Universe("md.tpr", "em.gro")  # the run input's coordinates, which gmx rmsf fits onto
align.AlignTraj(u, ref, select="protein", weights="mass", in_memory=True).run()
rmsf = rms.RMSF(u.select_atoms("protein")).run().results.rmsf
print(len(rmsf))
EOF

# Warm the cache, and check that each one runs.
"$kavri" rmsf-trajectory -j 4 ref.pdb md.xtc -o kavri.txt
echo Protein | gmx -quiet rmsf -f md.xtc -s md.tpr -o gmx.xvg >gmx-rmsf.log 2>&1

hyperfine --warmup 1 --runs "$runs" --export-markdown times.md \
  -n "kavri -j 4" "'$kavri' rmsf-trajectory -j 4 ref.pdb md.xtc -o kavri.txt" \
  -n "kavri -j 1" "'$kavri' rmsf-trajectory -j 1 ref.pdb md.xtc -o kavri.txt" \
  -n "gmx rmsf" "echo Protein | gmx -quiet rmsf -f md.xtc -s md.tpr -o gmx.xvg" \
  -n "MDAnalysis" "$python mda_rmsf.py"

# Instructions per frame: all 501 frames less the first 101 (0-0.4 ps at 0.004 ps a frame).
count() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    "$kavri" rmsf-trajectory -j 1 "$@" ref.pdb md.xtc -o /dev/null 2>&1 |
    awk '/I *refs:/ {gsub(",", "", $NF); print $NF}'
}
all=$(count)
first=$(count --end 0.4)
echo "instructions: all frames $all, first 101 frames $first," \
  "per frame $(((all - first) / 400)) for $atoms fitted atoms"
