#!/usr/bin/env bash
# A -d batch of 1,000 real-sized structures against a loop of 1,000 dialogue runs, each in a
# fresh folder (what a user without batches writes):
#  1. b-residue -d with -j 1 and with -j 4 on four processors (taskset -c 0-3), and the loop,
#     timed by hyperfine; each batch writes into a new folder, the last run's moved aside in
#     one rename so that deleting it is not timed;
#  2. the number of syncfs calls of each batch, counted by strace -c -f.
#
# Usage: bench/batch-runs.sh KAVRI [FOLDER]
#   KAVRI   the build to measure
#   FOLDER  where the copies go (about 100 MB); a temporary one otherwise
# Environment: RUNS (hyperfine runs, default 10).
set -euo pipefail

kavri=$(realpath "$1")
folder=${2:-$(mktemp -d)}
runs=${RUNS:-10}
here=$(dirname "$(realpath "$0")")

python3 "$here/make_command_inputs.py" "$folder" 1000 >/dev/null
cd "$folder"

cat >batch.sh <<'EOF'
#!/bin/sh
# kavri b-residue -d out -j J on the copies, into a fresh folder.
mkdir -p trash
[ -d out ] && mv out "trash/$$"
exec "$1" b-residue -d out -j "$2" copies/*.pdb
EOF
cat >loop.sh <<'EOF'
#!/bin/sh
# One dialogue run (mode 1) for each copy, each in a fresh folder.
rm -rf loop
mkdir loop
cd loop
for f in ../copies/*.pdb; do
  b=${f##*/}
  mkdir "$b"
  cd "$b"
  printf '1\n"../%s"\nN\n\n' "$f" | "$1" >/dev/null
  cd ..
done
EOF
chmod +x batch.sh loop.sh

echo "== the batch's reports against the dialogue's, byte for byte"
./batch.sh "$kavri" 4
./loop.sh "$kavri"
for f in copies/*.pdb; do
  b=${f##*/}
  cmp "out/${b%.pdb}.B-residue.txt" "loop/$b/B-residue.txt"
done

echo "== whole runs (hyperfine, $runs runs; the loop 3)"
hyperfine --warmup 1 --runs "$runs" --export-markdown batch.md \
  "./batch.sh $kavri 1" "taskset -c 0-3 ./batch.sh $kavri 4"
hyperfine --warmup 1 --runs 3 --export-markdown loop.md "./loop.sh $kavri"
rm -rf trash

echo "== syncfs calls"
for jobs in 1 4; do
  rm -rf out
  printf -- '-j %s: ' "$jobs"
  strace -c -f -e trace=syncfs -o syncfs.txt taskset -c 0-3 "$kavri" b-residue -d out -j "$jobs" \
    copies/*.pdb
  awk '$NF == "syncfs" { print $4 }' syncfs.txt
done
