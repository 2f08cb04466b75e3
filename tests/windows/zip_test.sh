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

for text in README.txt LICENSE.txt copyright.txt mingw-w64-runtime.txt; do
  if grep -q $'[^\r]$\|^$' "$folder/$text"; then
    fail "$text has lines that do not end in CR LF"
  fi
done
if grep -i -E 'apt-get|debian|sudo|printf|\./build' "$folder/README.txt"; then
  fail "README.txt speaks of Linux"
fi
grep -q 'MIT License' "$folder/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
grep -q '^License: ZPL-2.1' "$folder/copyright.txt" || fail "copyright.txt names no licence of the runtime"
grep -q 'winpthreads' "$folder/mingw-w64-runtime.txt" || fail "no notice of winpthreads"

# README.txt's first run from cmd: mode 1 on the example, the answers in a file.
printf '1\r\nexamples\\1hpv.pdb\r\nY\r\n\r\n' >"$folder/answers.txt"
(cd "$folder" && "$build/run-under-wine" cmd /c "type answers.txt | kavri.exe" >"$work/console" 2>&1) ||
  { cat "$work/console"; fail "type answers.txt | kavri.exe"; }
cmp "$folder/B-residue.txt" "$source/tests/expected/1hpv_B-residue_names.txt" ||
  fail "the run of README.txt gave another B-residue.txt"
echo "the ZIP holds what a Windows user needs, and README.txt's run works"
