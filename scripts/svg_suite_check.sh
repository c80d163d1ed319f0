#!/usr/bin/env bash
# Prints every SVG page of Debian's librsvg2-tests through `kelv print`, one job per page,
# and sorts the pages into printed, refused with a message, and failed (a crash, a
# signal, or an exit without a message), with the processor time of each (aim: under
# 2 s in the dev build).
#   scripts/svg_suite_check.sh [-j N] [BUILD_OUT] [FIXTURES] [FOLDER...]
#     -j N       N pages at a time, each worker with a root of its own (default 1)
#     BUILD_OUT  default build/dev/out
#     FIXTURES   default /usr/libexec/installed-tests/RSVG/fixtures (installs
#                librsvg2-tests when missing)
#     FOLDER     only these folders under FIXTURES (such as reftests/svg1.1 crash)
# The SVG 1.1 pages (reftests/svg1.1) and the rest of the package (the corpus: crash,
# error, icon and reference pages) are counted apart; the refused pages are listed with
# their reasons, grouped, and every failed or slow page by name. Exit status 1 when a
# page failed or took 2 s or more.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=1
if [ "${1:-}" = "-j" ]; then jobs=$2; shift 2; fi
out=$(cd "${1:-$here/../build/dev/out}" && pwd)
fixtures=${2:-/usr/libexec/installed-tests/RSVG/fixtures}
shift 2 || shift $# || true
if [ ! -d "$fixtures" ]; then
  apt-get install -y librsvg2-tests >/dev/null || { apt-get update >/dev/null && apt-get install -y librsvg2-tests >/dev/null; }
fi
folders=()
for folder in "$@"; do folders+=("$fixtures/$folder"); done
[ ${#folders[@]} -gt 0 ] || folders=("$fixtures")
work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-svg-suite.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One worker: its own root and printer, the pages of its list, one line per page.
worker() {
  local n=$1 file group status seconds message outcome
  local dir="$work/w$n"
  mkdir -p "$dir"
  "$out/kelv" --root "$dir/root" printer add Suite --driver-dir "$out" --model "$out/KVC5500.DDD" >/dev/null
  while IFS= read -r file; do
    case "$file" in */reftests/svg1.1/*) group=svg1.1 ;; *) group=corpus ;; esac
    set +e
    # Processor time (user + system), so that a loaded machine does not count.
    seconds=$( { TIMEFORMAT='%U %S'; time timeout 60 "$out/kelv" --root "$dir/root" print Suite "$file" \
                 -o "$dir/job.prn" >"$dir/out" 2>"$dir/err"; echo "status $?" >"$dir/status"; } 2>&1 |
               awk '{ printf "%.2f", $1 + $2 }')
    status=$(awk '{ print $2 }' "$dir/status")
    set -e
    message=$(grep -v ': warning: ' "$dir/err" | head -n 1 | sed "s|$fixtures/||g" | tr '\t' ' ' || true)
    if [ "$status" -eq 0 ]; then
      outcome=printed
    elif [ "$status" -eq 1 ] && [ -n "$message" ]; then
      outcome=refused
    else
      outcome="failed($status)"
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$group" "$outcome" "$seconds" "${file#"$fixtures"/}" "$message"
    rm -f "$dir/job.prn"
  done < "$work/list.$n" > "$work/results.$n"
}

find "${folders[@]}" -name '*.svg' | sort > "$work/all"
for n in $(seq 1 "$jobs"); do awk -v n="$n" -v j="$jobs" 'NR % j == n % j' "$work/all" > "$work/list.$n"; done
for n in $(seq 1 "$jobs"); do worker "$n" & done
wait
results="$work/results.tsv"   # group, outcome, processor seconds, file, first message line
cat "$work"/results.* | sort -t$'\t' -k4 > "$results.all" && mv "$results.all" "$results"

for group in svg1.1 corpus; do
  awk -F'\t' -v g="$group" '$1 == g {
      n++; c[$2]++; if ($3 > max) { max = $3; slowest = $4 } total += $3
    } END {
      printf "%s: %d pages: %d printed, %d refused, %d failed; slowest %.2f s (%s), mean %.2f s\n",
             g, n, c["printed"], c["refused"], n - c["printed"] - c["refused"], max, slowest, n ? total / n : 0
    }' "$results"
done
echo
echo "Refusals by reason (file:line:col and quoted values left out):"
awk -F'\t' '$2 == "refused" { m = $5; sub(/^kelv print: /, "", m); sub(/^[^ ]*:[0-9]+:[0-9]+: /, "", m);
  sub(/^[^ ]*: /, "", m); gsub(/"[^"]*"/, "\"...\"", m); print m }' "$results" | sort | uniq -c | sort -rn
echo
echo "Failed or 2 s and over:"
awk -F'\t' '$2 !~ /^(printed|refused)$/ || $3 >= 2 { printf "  %s %s s %s %s\n", $2, $3, $4, $5 }' "$results"
cp "$results" "${TMPDIR:-/tmp}/kelv-svg-suite.tsv"
echo
echo "Every page: ${TMPDIR:-/tmp}/kelv-svg-suite.tsv"
awk -F'\t' '$2 !~ /^(printed|refused)$/ || $3 >= 2 { bad = 1 } END { exit bad }' "$results"
