#!/usr/bin/env bash
# The built manual page, rendered by groff with every warning on: a broken macro, an unknown
# escape or a line groff cannot set fails the test with groff's own words.
set -euo pipefail
page=$1
if ! command -v groff >/dev/null; then
  echo "SKIPPED: groff is not installed (Debian package groff-base)"
  exit 77
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  echo "FAILED: groff warns about $page" >&2
  exit 1
fi
