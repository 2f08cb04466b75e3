#!/usr/bin/env bash
# The installed tool, tested as a distribution's package test does it: kavri installed into a
# temporary prefix by `cmake --install`, the .deb and the .tar.gz that cpack makes unpacked
# into two more; from each, the installed kavri runs the help text's examples from a fresh
# folder on the installed examples, and its reports must be the expected ones byte for byte;
# then --version and `man -l` on the installed page.
#
# Arguments: the build folder, the source folder, the project version, cmake, cpack.
set -euo pipefail
build=$1 source=$2 version=$3 cmake=$4 cpack=$5

for tool in dpkg-deb dpkg-shlibdeps file man gzip tar; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian packages dpkg, dpkg-dev, file, man-db)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kavri-installed-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
quietly() { # runs a command, showing its output only when it fails
  "$@" >"$work/log" 2>&1 || { cat "$work/log"; fail "$*"; }
}

quietly "$cmake" --install "$build" --prefix "$work/prefix"
quietly "$cpack" --config "$build/CPackConfig.cmake" -B "$work/packages"
debs=("$work"/packages/kavri_"$version"_*.deb)
tars=("$work"/packages/kavri-"$version"-*.tar.gz)
[ -f "${debs[0]}" ] || fail "cpack made no .deb: $(ls "$work/packages")"
[ -f "${tars[0]}" ] || fail "cpack made no .tar.gz: $(ls "$work/packages")"
deb=${debs[0]}
quietly dpkg-deb -x "$deb" "$work/deb"
mkdir "$work/tar"
quietly tar -xzf "${tars[0]}" -C "$work/tar" --strip-components=1

# Exactly these files and nothing else: no test program, no benchmark.
expect_files() { # root, then the expected files
  local root=$1
  shift
  local found expected
  found=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  [ "$found" = "$expected" ] || fail "$root holds:"$'\n'"$found"$'\n'"and not:"$'\n'"$expected"
}
examples=(1hpv.cif 1hpv.pdb 3al1_md_bfac.cif 3al1_md_bfac.pdb 3al1_md_rmsf.xvg README.md)
plain=(bin/kavri share/man/man1/kavri.1 share/doc/kavri/README.md share/doc/kavri/copyright
  share/doc/kavri/LICENSE share/doc/kavri/docs/1hpv-B-residue.svg
  "${examples[@]/#/share/doc/kavri/examples/}")
expect_files "$work/prefix" "${plain[@]}"
expect_files "$work/tar" "${plain[@]}"
# A Debian package keeps its licence in its copyright file alone.
expect_files "$work/deb" usr/bin/kavri usr/share/man/man1/kavri.1.gz usr/share/doc/kavri/README.md \
  usr/share/doc/kavri/copyright usr/share/doc/kavri/changelog.gz \
  usr/share/doc/kavri/docs/1hpv-B-residue.svg "${examples[@]/#/usr/share/doc/kavri/examples/}"
cmp "$work/prefix/share/doc/kavri/LICENSE" "$source/LICENSE" || fail "the installed LICENSE"
grep -q '^License: Expat$' "$work/deb/usr/share/doc/kavri/copyright" ||
  fail "the copyright file names no licence of kavri"
# kavri holds gemmi's CIF parser (MPL-2.0, which asks that a binary say where the source is)
# and PEGTL (Expat): every tree's copyright file names them, with the text of MPL-2.0.
for notices in "$work"/{prefix,tar}/share/doc/kavri/copyright "$work/deb/usr/share/doc/kavri/copyright"; do
  for line in '^License: MPL-2.0$' '^ Mozilla Public License Version 2.0$' \
    'github.com/project-gemmi/gemmi' 'source package gemmi' '^ also holds PEGTL' \
    'github.com/taocpp/PEGTL' '^           2007-2022 Dr. Colin Hirsch and Daniel Frey$'; do
    grep -q -- "$line" "$notices" || fail "$notices lacks $line"
  done
done

# The package's fields: its dependencies come from the binary, never from a list kept by hand.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kavri ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends: $(field Depends)"
[[ "$(field Maintainer)" == *@* ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -gt 1 ] || fail "Description without a long part"
top=$(gzip -dc "$work/deb/usr/share/doc/kavri/changelog.gz" | head -n 1)
[[ "$top" == "kavri ($version) "* ]] || fail "the changelog's top entry is '$top', not $version"

# Runs the shell lines of a text from a fresh folder that holds the tree's examples, with the
# tree's kavri first on the path, and compares the reports they leave with the expected ones.
run_examples() { # root, the lines, how many runs they are, then report:expected pairs
  local root=$1 runs=$2 count=$3 folder pair
  shift 3
  [ "$(grep -c '^printf\|^  printf' <<<"$runs")" = "$count" ] ||
    fail "not $count runs in:"$'\n'"$runs"
  folder=$(mktemp -d "$work/run-XXXXXX")
  ln -s "$root/share/doc/kavri/examples" "$folder/examples"
  (cd "$folder" && PATH="$root/bin:$PATH" bash -e -o pipefail -c "$runs" >console.txt) ||
    fail "these runs failed in $folder:"$'\n'"$runs"
  [ "$(grep -c $'^ Press any key to exit\r$' "$folder/console.txt")" = "$count" ] ||
    fail "not $count closing lines from:"$'\n'"$runs"
  for pair in "$@"; do
    cmp "$folder/${pair%%:*}" "$source/tests/expected/${pair#*:}" ||
      fail "${pair%%:*} of the installed kavri differs from tests/expected/${pair#*:}"
  done
}

# One installed tree: its kavri, its README, its examples and its manual page.
check_tree() { # root, manual page
  local root=$1 page=$2 kavri=$1/bin/kavri readme=$1/share/doc/kavri/README.md
  echo "== $root"
  # The installed README speaks of the installed tool, and its image is installed beside it.
  if grep -n -E '\./build/|<!--|cmake --preset' "$readme"; then
    fail "$readme speaks of the source tree"
  fi
  local image
  for image in $(grep -o '](docs/[^)]*)' "$readme" | sed 's/^](//; s/)$//'); do
    [ -f "$root/share/doc/kavri/$image" ] || fail "$readme shows $image, which is not installed"
  done
  # So does the examples' README, without the tests' files, which are not installed.
  if grep -n -E 'tests/|<!--' "$root/share/doc/kavri/examples/README.md"; then
    fail "$root/share/doc/kavri/examples/README.md speaks of the source tree"
  fi
  [ "$("$kavri" --version)" = "kavri $version" ] || fail "$kavri --version: $("$kavri" --version)"

  # The runs of --help, as a user copies them, with the installed kavri first on the path.
  local runs
  runs=$("$kavri" --help | awk '/^One run of each mode/ { on = 1; next } on && /^$/ { exit }
                                on && /^  / { print }')
  run_examples "$root" "$runs" 3 B-residue.txt:1hpv_B-residue_names.txt \
    rmsf-residue.txt:3al1_rmsf-residue.txt rmsf-atomic.txt:1hpv_rmsf-atomic.txt

  local text
  text=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$page" 2>"$work/man-warnings") ||
    fail "man -l $page"
  [ ! -s "$work/man-warnings" ] || { cat "$work/man-warnings"; fail "man warns about $page"; }
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$heading" <<<"$text" || fail "man -l $page shows no $heading"
  done
  grep -q "kavri $version" <<<"$text" || fail "man -l $page does not name kavri $version"

  # The manual's examples as the page shows them; the last run reads mode 3's report back.
  runs=$(awk '/^EXAMPLES/ { on = 1; next } /^[A-Z]/ { on = 0 } on' <<<"$text" |
    sed 's/^       //' | grep -E '^(printf |    \| )')
  run_examples "$root" "$runs" 5 B-residue.txt:1hpv_B-residue_names.txt \
    rmsf-residue.txt:1hpv_round-trip_rmsf-residue.txt rmsf-atomic.txt:1hpv_rmsf-atomic.txt
}
check_tree "$work/prefix" "$work/prefix/share/man/man1/kavri.1"
check_tree "$work/tar" "$work/tar/share/man/man1/kavri.1"
check_tree "$work/deb/usr" "$work/deb/usr/share/man/man1/kavri.1.gz"
echo "the installed kavri $version works from the install, the .deb and the .tar.gz"
