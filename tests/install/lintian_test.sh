#!/usr/bin/env bash
# The .deb that cpack makes, checked by lintian as Debian checks every package: an error fails
# the test; warnings and notes are shown.
#
# Arguments: the build folder, cpack.
set -euo pipefail
build=$1 cpack=$2
for tool in lintian dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian packages lintian, dpkg-dev, file)"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri-lintian-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
debs=("$work"/kavri_*.deb)
# lintian warns that it runs as root, as CI does; that line is not about the package.
status=0
lintian --fail-on error --display-info --pedantic "${debs[0]}" >"$work/tags" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$work/tags" || true
if [ "$status" != 0 ]; then
  echo "FAILED: lintian reports errors (status $status)" >&2
  exit 1
fi
