#!/usr/bin/env bash
# The training prints of the release build (cmake/KelvPrintPath.cmake): jobs of 1 and 20
# pages of text through the instrumented build in OUT, on the sample printer in a root of
# their own. The counts of what they ran are left in PROFILE, whose counts of before go
# first; the printer's installing is not counted.
#   scripts/print-training.sh OUT PROFILE
set -euo pipefail
usage="usage: scripts/print-training.sh OUT PROFILE   (the instrumented build's out folder, the counts' folder)"
case "${1:-}" in -h | --help) echo "$usage"; exit 0 ;; esac
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
out=$(cd "$1" && pwd)
profile=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-training.XXXXXX")
trap 'rm -rf "$work"' EXIT
kelv() { "$out/kelv" --root "$work/root" "$@"; }
mkdir -p "$profile"
find "$profile" -maxdepth 1 -name '*.gcda' -type f -delete
# The installing's counts go below the scratch folder, thrown away.
GCOV_PREFIX="$work/installing" kelv printer add Training --driver-dir "$out" --model "$out/KVC5500.DDD" >/dev/null
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ ! -f "$font" ] || cp "$font" "$work/root/c/Windows/Fonts/"

"$(dirname "$0")/text-page.sh" 1 > "$work/page.svg"
pages=()
for _ in $(seq 1 20); do pages+=("$work/page.svg"); done
kelv print Training "$work/page.svg" -o "$work/one.prn" >/dev/null
kelv print Training "${pages[@]}" -o "$work/twenty.prn" >/dev/null
