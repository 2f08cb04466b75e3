#!/bin/sh
# Runs the console cases of the Windows tests in a terminal of their own, where wine makes a
# console: `console-cases.sh SCRIPT RUNNER PROGRAM FILTER`. What wine writes to that terminal is
# full of its escape codes, so it is kept in console-cases.terminal beside the results, and the
# log shows a plain copy instead: each case, how it ended, and its messages (a skip says why).
# Exits with the status of the test program, or 77 where no pseudo-terminal can be had.
set -u
script=$1 runner=$2 program=$3 filter=$4
if ! "$script" -qec true /dev/null >/dev/null 2>&1; then
  echo 'no pseudo-terminal for script: the console cases are skipped'
  exit 77
fi
results=console-cases.xml
rm -f "$results"
"$script" -qec "'$runner' '$program' --gtest_filter='$filter' --gtest_output=xml:$results" \
  /dev/null >console-cases.terminal 2>&1
status=$?
if [ ! -f "$results" ]; then
  echo "the test program left no results (status $status); what it printed:"
  cat -v console-cases.terminal
  exit "${status:-1}"
fi
# One <testcase> element a case; its <failure> and <skipped> elements carry the messages, with
# the XML's own escapes for quotes, angle brackets and line ends.
{
  tr -d '\r\n' <"$results" | sed -e 's/<testcase /\n&/g'
  echo
} | sed -n 's/^<testcase name="\([^"]*\)".* classname="\([^"]*\)".*/\2.\1 &/p' |
  while IFS= read -r line; do
    name=${line%% *}
    case $line in
    *'<failure '*) verdict=FAILED ;;
    *'<skipped '* | *'result="skipped"'*) verdict=SKIPPED ;;
    *) verdict=OK ;;
    esac
    seconds=$(printf '%s\n' "$line" | sed -n 's/^[^>]* time="\([^"]*\)".*/\1/p')
    echo "$verdict $name (${seconds:-?} s)"
    printf '%s\n' "$line" | grep -o '<\(failure\|skipped\) message="[^"]*"' |
      sed -e 's/^<[a-z]* message="//' -e 's/"$//' -e 's/&#x0A;/\n    /g' -e 's/&quot;/"/g' \
        -e "s/&apos;/'/g" -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g' -e 's/^/    /'
  done
exit "$status"
