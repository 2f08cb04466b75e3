#!/usr/bin/env bash
# Builds and runs the proof of the Fixed writer's shortcut outside CTest: 10^9 random values of
# each kind (or N), compared with the standard conversion, and every tie and near-tie of the
# reports' ranges. Needs a build folder of the default preset for kavri's libraries.
#
# Usage: bench/prove-writer.sh [BUILD_FOLDER] [N] [THREADS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
program=$(mktemp)
c++ -std=c++20 -O2 -pthread -Isrc bench/tools/FixedWriterProof.cpp "$build/src/libkavri_core.a" \
  "$build/src/libkavri_platform.a" -o "$program" $(test -n "$(ls /usr/lib/*/libbacktrace.a 2>/dev/null)" && echo -lbacktrace)
status=0
"$program" "${2:-1000000000}" "${3:-4}" || status=$?
rm -f "$program"
exit $status
