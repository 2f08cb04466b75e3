#!/usr/bin/env bash
# The first command of the README on a machine without GoogleTest: the configure step of the
# default preset's settings succeeds, says that kavri is built without its tests, and leaves
# kavri as the one program to build.
#
# Arguments: the source folder, cmake.
set -euo pipefail
source=$1 cmake=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri-no-gtest-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# CMAKE_DISABLE_FIND_PACKAGE_GTest makes find_package(GTest) fail as on a machine without it.
"$cmake" -S "$source" -B "$work/build" -D CMAKE_BUILD_TYPE=RelWithDebInfo \
  -D CMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1 || { cat "$work/log"; fail "configure"; }
tr -s ' \n' ' ' <"$work/log" | grep -q 'GoogleTest not found: kavri is built without its tests' ||
  { cat "$work/log"; fail "the configure step does not say that the tests are left out"; }
targets=$("$cmake" --build "$work/build" --target help)
grep -q '^\.\.\. kavri$' <<<"$targets" || fail "no target kavri:"$'\n'"$targets"
if grep -q 'kavri_tests\|kavri_fault_tests' <<<"$targets"; then
  fail "test programs without GoogleTest:"$'\n'"$targets"
fi
echo "without GoogleTest, kavri is configured alone, and the configure step says so"
