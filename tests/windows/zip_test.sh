#!/usr/bin/env bash
# The ZIP as a Windows user unpacks it: exactly kavri.exe, its texts and the examples; every
# text in CR LF and README.txt written for Windows; and README.txt's own way of running kavri
# from cmd, `type answers.txt | kavri.exe`, run under wine in the unpacked folder.
#
# Arguments: the build folder, the source folder, cmake, cpack.
set -euo pipefail
build=$1 source=$2 cmake=$3 cpack=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri-zip-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "cpack"; }
zips=("$work"/packages/kavri-*-windows-x86_64.zip)
[ -f "${zips[0]}" ] || fail "cpack made no ZIP: $(ls "$work/packages")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "${zips[0]}")
folder=$(echo "$work"/unpacked/kavri-*-windows-x86_64)
[ -d "$folder" ] || fail "the ZIP holds no folder of its own"

found=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf '%s\n' kavri.exe README.txt LICENSE.txt copyright.txt mingw-w64-runtime.txt \
  examples/1hpv.cif examples/1hpv.pdb examples/3al1_md_bfac.cif examples/3al1_md_bfac.pdb \
  examples/3al1_md_rmsf.xvg examples/README.md | sort)
[ "$found" = "$expected" ] || fail "the ZIP holds:"$'\n'"$found"$'\n'"and not:"$'\n'"$expected"

for text in README.txt LICENSE.txt copyright.txt mingw-w64-runtime.txt examples/README.md; do
  if grep -q $'[^\r]$\|^$' "$folder/$text"; then
    fail "$text has lines that do not end in CR LF"
  fi
done
if grep -n -E 'tests/|<!--' "$folder/examples/README.md"; then
  fail "examples/README.md speaks of the source tree's tests, which the ZIP lacks"
fi
if grep -i -E 'apt-get|debian|sudo|printf|\./build' "$folder/README.txt"; then
  fail "README.txt speaks of Linux"
fi
grep -q 'MIT License' "$folder/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
grep -q '^License: ZPL-2.1' "$folder/copyright.txt" || fail "copyright.txt names no licence of the runtime"
# What kavri.exe holds besides the runtime, each with its licence's text: gemmi's CIF parser
# and where its source is, PEGTL, and zlib, whose own notice is in the program.
for line in '^License: MPL-2.0$' '^ Mozilla Public License Version 2.0$' \
  'github.com/project-gemmi/gemmi' '^ also holds PEGTL' '^License: Zlib$' \
  "^ This software is provided 'as-is'"; do
  tr -d '\r' <"$folder/copyright.txt" | grep -q -- "$line" || fail "copyright.txt lacks $line"
done
if grep -a -q 'inflate [0-9.]* Copyright' "$folder/kavri.exe"; then
  grep -q '^License: .*Zlib' "$folder/copyright.txt" || fail "kavri.exe holds zlib, copyright.txt does not say so"
fi
grep -q 'winpthreads' "$folder/mingw-w64-runtime.txt" || fail "no notice of winpthreads"

# README.txt's first run from cmd: mode 1 on the example, the answers in a file.
printf '1\r\nexamples\\1hpv.pdb\r\nY\r\n\r\n' >"$folder/answers.txt"
(cd "$folder" && "$build/run-under-wine" cmd /c "type answers.txt | kavri.exe" >"$work/console" 2>&1) ||
  { cat "$work/console"; fail "type answers.txt | kavri.exe"; }
cmp "$folder/B-residue.txt" "$source/tests/expected/1hpv_B-residue_names.txt" ||
  fail "the run of README.txt gave another B-residue.txt"

# README.txt's commands, run from cmd as written (a line ending in ^ goes on to the next), on
# the examples and on the gzip-compressed files they speak of, made from the examples here.
commands=$(tr -d '\r' <"$folder/README.txt" |
  awk '/^Reports without the questions/ { on = 1; next } /^Colouring a structure/ { exit }
       on && /^  [^ ]/ { line = substr($0, 3) }
       on && /^    / { line = line " " substr($0, 5) }
       on && /^  / { if (line ~ / \^$/) { sub(/ \^$/, "", line); next } print line; line = "" }')
[ "$(grep -c '^kavri.exe \|^for %f' <<<"$commands")" = 7 ] ||
  fail "not the 7 commands of README.txt:"$'\n'"$commands"
gzip -c "$folder/examples/1hpv.pdb" >"$folder/pdb1hpv.ent.gz"
mkdir "$folder/entries"
gzip -c "$folder/examples/1hpv.cif" >"$folder/entries/1hpv.cif.gz"
gzip -c "$folder/examples/3al1_md_bfac.cif" >"$folder/entries/3al1_md_bfac.cif.gz"
expect_same() { # the file the command left, the expected one of tests/expected
  cmp "$folder/$1" "$source/tests/expected/$2" || fail "$1 of README.txt's commands differs from $2"
}
while IFS= read -r line; do
  # Each from a .bat file, as README.txt tells (%%f for %f there): wine would hand the quotes
  # of a line given to cmd /c over escaped.
  printf '@%s\r\n' "${line//%f/%%f}" >"$folder/run.bat"
  (cd "$folder" && "$build/run-under-wine" cmd /c run.bat >"$work/console" 2>&1) ||
    { cat "$work/console"; fail "$line"; }
  case $line in
  *' -d reports'*)
    expect_same reports/1hpv.B-residue.txt 1hpv_B-residue_names.txt
    expect_same reports/3al1_md_bfac.B-residue.txt 3al1_B-residue_names.txt
    rm -r "$folder/reports"
    ;;
  esac
done <<<"$commands"
expect_same B-residue.txt 1hpv_B-residue_names.txt
expect_same rmsf-residue.txt 3al1_rmsf-residue.txt
expect_same rmsf-atomic.txt 1hpv_rmsf-atomic.txt
expect_same pdb1hpv-B-residue.txt 1hpv_B-residue_names.txt
[ "$(head -n 1 "$folder/1hpv.tsv")" = $'residue\tresidue_name\tchain\tinsertion_code\tmodel\tatoms\tmean_b_factor' ] &&
  [ "$(wc -l <"$folder/1hpv.tsv")" = $(($(wc -l <"$source/tests/expected/1hpv_B-residue_names.txt") + 1)) ] ||
  fail "1hpv.tsv is not the table of the residues: $(head -n 2 "$folder/1hpv.tsv")"
echo "the ZIP holds what a Windows user needs, and README.txt's runs work"
