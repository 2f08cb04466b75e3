#!/usr/bin/env bash
# What the README and the manual page promise a first reader: the README's first two commands
# exactly as a new user copies them, what kavri reads named in the first lines and in the
# manual's NAME, no install line that only works through sudo (a root shell has none), and
# none of the sentences that once said less than kavri does.
#
# Arguments: the source folder, the built manual page.
set -euo pipefail
source=$1 page=$2
readme=$source/README.md
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The first fenced block of the README: the build-and-run line and the build-and-test line.
first_block=$(awk '/^```/ { if (on) exit; on = 1; next } on' "$readme")
expected='cmake --preset default && cmake --build --preset default && ./build/default/kavri
cmake --workflow --preset default'
[ "$first_block" = "$expected" ] ||
  fail "the README's first commands are:"$'\n'"$first_block"$'\n'"and not:"$'\n'"$expected"

# The first paragraph that says what kavri is names both formats and gzip.
opening=$(awk '/^kavri is / { on = 1 } on && /^$/ { exit } on' "$readme")
for word in PDB mmCIF gzip; do
  grep -q "$word" <<<"$opening" || fail "the README's opening does not name $word:"$'\n'"$opening"
done
name=$(awk '/^\.SH NAME/ { getline; print; exit }' "$page")
grep -q 'mmCIF' <<<"$name" || fail "the manual's NAME reads: $name"

# A command line that starts with sudo fails in a root shell; the text says "as root, or with
# sudo" instead.
if grep -n -E '^(sudo |`sudo )|`sudo ' "$readme"; then
  fail "the README has install lines that need sudo"
fi
grep -q 'as root, or with sudo' "$readme" || fail "the README does not say how to run as root"

# Sentences that said less than kavri does.
for stale in 'nothing at run time but' 'kavri takes no settings' 'only under a UTF-8 code page'; do
  if grep -n "$stale" "$readme"; then
    fail "the README still says '$stale'"
  fi
done
# The pandas snippet runs the kavri of the PATH, and says so around it.
awk '/^The mean B-factors of every residue into pandas/ { on = 1 } on { print; if (++n > 14) exit }' \
  "$readme" | grep -q 'PATH' || fail "the pandas snippet does not say which kavri it runs"
echo "the README and the manual page say what kavri reads and how to install it"
