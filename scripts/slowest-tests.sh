#!/usr/bin/env bash
# Prints the slowest tests of the last ctest run in a build folder, so a test that has
# grown slow is seen the day it appears: the slowest ctest entries (whole programs and
# fuzzers) and the slowest single cases, read from the programs' result files, with every
# case over the 5 s a case may take. Usage: slowest-tests.sh BUILD_DIR [COUNT]
set -u
build="${1:?build folder}"
count="${2:-20}"
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  echo "The $count slowest test programs (seconds):"
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time =/{printf "%9.2f  %s\n", $4, name}' "$log" |
    sort -rn | head -n "$count"
fi
results="$build/test-results"
ls "$results"/*.xml >/dev/null 2>&1 || exit 0
cases=$(for f in "$results"/*.xml; do
  sed -n 's/.*<testcase name="\([^"]*\)".* time="\([0-9.]*\)".* classname="\([^"]*\)".*/\2 \3.\1/p' "$f"
done | sort -rn)
echo "The $count slowest test cases (seconds):"
printf '%s\n' "$cases" | head -n "$count" | awk '{printf "%9.2f  %s\n", $1, $2}'
over=$(printf '%s\n' "$cases" | awk '$1 > 5')
if [ -n "$over" ]; then
  echo "Cases over 5 s:"
  printf '%s\n' "$over" | awk '{printf "%9.2f  %s\n", $1, $2}'
fi
exit 0
