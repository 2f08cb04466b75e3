#!/usr/bin/env bash
# Whole runs of kavri, measured outside CTest on generated structure files:
#  1. instructions per atom line of whole mode 1 and mode 3 runs on 100,000 atom lines, counted
#     by valgrind's cachegrind (counts do not depend on the machine's load);
#  2. modes 1-3 on 1M and 10M atom lines timed by hyperfine in one run each, against `cat` of
#     the same file, against the floor of each mode (its input files read, the structure file
#     twice, and its report written with one write a line, by bench/tools/ReadWriteFloor.cpp)
#     and, when given, another build;
#  3. when KAVRI has the report commands, each command on the same files with -j 1 and -j 4
#     against reading the structure file once and writing its report in one piece; their peak
#     memory against the report's size; and a .gz input against unpacking it alone.
#
# Usage: bench/measure-runs.sh KAVRI [OTHER_KAVRI] [FOLDER]
#   KAVRI        the build to measure
#   OTHER_KAVRI  a build to compare with, for instance one of the commit before a change
#   FOLDER       where the files go (about 2 GB for 10M atom lines); a temporary one otherwise
# Environment: SIZES (default "1000000 10000000"), RUNS (hyperfine runs, default 5), and
# COUNT_LINES (the cachegrind size, default 100000).
set -euo pipefail

new=$(realpath "$1")
old=${2:+$(realpath "$2")}
folder=${3:-$(mktemp -d)}
mkdir -p "$folder"
sizes=${SIZES-"1000000 10000000"}
runs=${RUNS:-5}
countLines=${COUNT_LINES:-100000}

# A structure file of N atom lines (a protein-like spread of values, 8 atoms a residue) and its
# profile, one RMSF value a line in columns 9-14.
generate() {
  local lines=$1
  [ -f "$folder/atoms-$lines.pdb" ] && return
  python3 - "$lines" "$folder/atoms-$lines.pdb" "$folder/atoms-$lines.xvg" <<'EOF'
import random, sys
lines, pdb, xvg = int(sys.argv[1]), sys.argv[2], sys.argv[3]
random.seed(20261225)
names = [(" N  ", "N"), (" CA ", "C"), (" C  ", "C"), (" O  ", "O"), (" CB ", "C"),
         (" CG ", "C"), (" OD1", "O"), (" ND2", "N")]
residues = ["GLY", "ALA", "SER", "LEU", "ASP", "LYS", "ASN", "VAL"]
with open(pdb, "w") as out, open(xvg, "w") as profile:
    profile.write("# RMSF\n@    title \"RMS fluctuation\"\n")
    chunk, values = [], []
    for i in range(lines):
        name, element = names[i % 8]
        record = "HETATM" if i % 97 == 0 else "ATOM  "
        chunk.append("%s%5d %s %3s %s%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n" % (
            record, (i + 1) % 100000, name, residues[(i // 8) % 8], "AB"[(i // 80000) % 2],
            (i // 8) % 10000, random.uniform(-99, 99), random.uniform(-99, 99),
            random.uniform(-99, 99), 1.0, random.uniform(2, 80), element))
        values.append("%5d   %6.4f\n" % ((i + 1) % 100000, random.uniform(0.02, 3.5)))
        if len(chunk) == 100000:
            out.write("".join(chunk))
            profile.write("".join(values))
            chunk, values = [], []
    out.write("".join(chunk))
    profile.write("".join(values))
EOF
}

# The answers of a run of mode M on the file of N atom lines.
answers() {
  case $1 in
  1) printf '1\natoms-%s.pdb\nY\n\n' "$2" ;;
  2) printf '2\natoms-%s.pdb\natoms-%s.xvg\n\n' "$2" "$2" ;;
  3) printf '3\natoms-%s.pdb\n\n' "$2" ;;
  esac
}

floor="$folder/read-write-floor"
c++ -std=c++20 -O2 "$(dirname "$0")/tools/ReadWriteFloor.cpp" -o "$floor"

cd "$folder"
generate "$countLines"
for mode in 1 2 3; do
  answers "$mode" "$countLines" >"answers-$mode-$countLines"
done

if [ -n "$old" ]; then
  echo "== the reports of both builds, byte for byte, on $countLines atom lines"
  for mode in 1 2 3; do
    for side in new old; do
      mkdir -p "$side"
      ln -sf "../atoms-$countLines.pdb" "../atoms-$countLines.xvg" "$side/"
      build=$new
      [ "$side" = old ] && build=$old
      (cd "$side" && "$build" <"../answers-$mode-$countLines" >stdout)
    done
    report=$(cd new && ls -t -- *.txt | head -n 1)
    if cmp -s "new/$report" "old/$report" && cmp -s new/stdout old/stdout; then
      echo "mode $mode: $report and the console output identical"
    else
      echo "mode $mode: $report or the console output DIFFER"
    fi
  done
fi

echo "== instructions per atom line, whole runs on $countLines atom lines (cachegrind)"
for build in "$new" ${old:+"$old"}; do
  for mode in 1 3; do
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$build" \
      <"answers-$mode-$countLines" >/dev/null 2>"cachegrind.log"
    refs=$(sed -n 's/.*I *refs: *//p' cachegrind.log | tr -d ',')
    echo "$build mode $mode: $refs instructions, $((refs / countLines)) per atom line"
  done
done

for lines in $sizes; do
  generate "$lines"
  for mode in 1 2 3; do
    answers "$mode" "$lines" >"answers-$mode-$lines"
  done
  echo "== whole runs on $lines atom lines (hyperfine, $runs runs, first one to warm the cache)"
  commands=(-n "cat" "cat atoms-$lines.pdb >/dev/null")
  reports=([1]=B-residue.txt [2]=rmsf-residue.txt [3]=rmsf-atomic.txt)
  for mode in 1 2 3; do
    # One run first, for the report that the floor writes again.
    "$new" <"answers-$mode-$lines" >/dev/null
    mv "${reports[$mode]}" "report-$mode-$lines.txt"
    inputs="atoms-$lines.pdb atoms-$lines.pdb"
    [ "$mode" = 2 ] && inputs="$inputs atoms-$lines.xvg"
    commands+=(-n "floor of mode $mode" "$floor floor.txt report-$mode-$lines.txt $inputs")
    commands+=(-n "mode $mode" "$new <answers-$mode-$lines >/dev/null")
    if [ -n "$old" ]; then
      commands+=(-n "mode $mode, other build" "$old <answers-$mode-$lines >/dev/null")
    fi
  done
  hyperfine --warmup 1 --runs "$runs" --export-markdown "runs-$lines.md" "${commands[@]}"
  if "$new" rmsf-atomic --help >/dev/null 2>&1; then
    echo "== the report commands on $lines atom lines (hyperfine, $runs runs)"
    names=([1]="b-residue --names" [2]=rmsf-residue [3]=rmsf-atomic)
    commands=()
    for mode in 1 2 3; do
      profile=""
      [ "$mode" = 2 ] && profile="atoms-$lines.xvg"
      commands+=(-n "floor of ${names[$mode]}"
        "cat atoms-$lines.pdb $profile >/dev/null && cat report-$mode-$lines.txt >floor.txt")
      # One thread, and four: every -j writes the same bytes, checked once here.
      for jobs in 1 4; do
        commands+=(-n "${names[$mode]} -j $jobs"
          "$new ${names[$mode]} -j $jobs -o command-$jobs.txt atoms-$lines.pdb $profile")
      done
    done
    hyperfine --warmup 1 --runs "$runs" --export-markdown "commands-$lines.md" "${commands[@]}"
    cmp -s command-1.txt command-4.txt || echo "-j 1 and -j 4 reports DIFFER"
    # Peak memory of each command against the size of its report (GNU time's maximum RSS).
    for mode in 1 2 3; do
      profile=""
      [ "$mode" = 2 ] && profile="atoms-$lines.xvg"
      for jobs in 1 4; do
        /usr/bin/time -f "${names[$mode]} -j $jobs: %M KiB peak" \
          "$new" ${names[$mode]} -j "$jobs" -o command.txt "atoms-$lines.pdb" $profile
      done
      echo "  report: $(($(stat -c %s command.txt) / 1024)) KiB"
    done
    # A .gz input against the plain file's run plus unpacking it alone.
    gzip -kf "atoms-$lines.pdb"
    hyperfine --warmup 1 --runs "$runs" --export-markdown "gzip-$lines.md" \
      -n "gunzip alone" "gzip -dc atoms-$lines.pdb.gz >/dev/null" \
      -n "rmsf-atomic of the plain file" "$new rmsf-atomic -j 4 -o command.txt atoms-$lines.pdb" \
      -n "rmsf-atomic of the .gz" "$new rmsf-atomic -j 4 -o command.txt atoms-$lines.pdb.gz"
  fi
done
echo "== the tables are in $folder/runs-*.md and $folder/commands-*.md"
