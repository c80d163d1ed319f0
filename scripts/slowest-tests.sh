#!/usr/bin/env bash
# Prints the slowest tests of the last ctest run in a build folder, so a test that has
# grown slow is seen the day it appears. Usage: slowest-tests.sh BUILD_DIR [COUNT]
set -u
log="${1:?build folder}/Testing/Temporary/LastTest.log"
count="${2:-20}"
[ -f "$log" ] || exit 0
echo "The $count slowest tests (seconds):"
awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^Test time =/{printf "%9.2f  %s\n", $4, name}' "$log" |
  sort -rn | head -n "$count"
