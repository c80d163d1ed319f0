#!/usr/bin/env bash
# Prints each SVG 1.1 suite page of Debian's librsvg2-tests (reftests/svg1.1) that has a
# reference picture through `kelv print`, draws the job back at 96 dpi with `kelv render`
# and compares it with the page's -ref.png. The root's size is set to the reference's
# (the pages say 100%, which would fill the paper). Pixels are compared by the means of
# their 3 x 3 neighbourhoods (an edge anti-aliased a fraction of a pixel elsewhere counts
# little), leaving out those near drawn text (printed in another face than the
# reference's); a page matches when at most LIMIT per mille of the others differ by more
# than THRESHOLD in a channel.
#   scripts/svg_reftest_check.sh [-j N] [-t THRESHOLD] [-l LIMIT] [BUILD_OUT] [FIXTURES] [PAGE...]
#     -j N        N pages at a time (default 1)
#     -t, -l      default 64 and 10 (1%)
#     BUILD_OUT   default build/dev/out
#     FIXTURES    default /usr/libexec/installed-tests/RSVG/fixtures (installs
#                 librsvg2-tests when missing)
#     PAGE        only these pages (names without .svg, such as shapes-rect-01-t)
# One line per page: the outcome (match, differ, refused, failed), the per mille of
# differing pixels outside text and in all, how many warnings `kelv print` gave (features
# it does not draw; a face standing in for another is not counted) and what `kelv render`
# could only draw approximately; then the counts. For the pages that differ, the drawn
# page and a picture of the differences (red, orange near text) are kept in
# $TMPDIR/kelv-svg-reftest/. Exit status 1 when a page that printed without a warning
# differs from its reference, or a page failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=1 threshold=64 limit=10
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    -t) threshold=$2; shift 2 ;;
    -l) limit=$2; shift 2 ;;
    *) break ;;
  esac
done
out=$(cd "${1:-$here/../build/dev/out}" && pwd)
fixtures=${2:-/usr/libexec/installed-tests/RSVG/fixtures}
shift 2 || shift $# || true
if [ ! -d "$fixtures" ]; then
  apt-get install -y librsvg2-tests >/dev/null || { apt-get update >/dev/null && apt-get install -y librsvg2-tests >/dev/null; }
fi
suite="$fixtures/reftests/svg1.1"
[ -d "$suite" ] || { echo "no SVG 1.1 suite pages at $suite" >&2; exit 1; }
keep="${TMPDIR:-/tmp}/kelv-svg-reftest"
rm -rf "$keep" && mkdir -p "$keep"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-svg-reftest.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The pages name their pictures and fonts relative to their folder: the copies keep that.
# Copied, not linked: kelv print reads pictures only from a page's folder and below, and
# follows no link out of it.
mkdir -p "$work/pages/svg1.1"
for name in images resources; do
  [ -e "$suite/$name" ] && cp -r "$suite/$name" "$work/pages/svg1.1/$name"
done
[ -e "$fixtures/reftests/resources" ] && cp -r "$fixtures/reftests/resources" "$work/pages/resources"

# One worker: its own root and printer, one line per page of its list.
worker() {
  local n=$1 page ref size w h copy status outcome message per_mille all warned limits compared
  local dir="$work/w$n"
  mkdir -p "$dir"
  "$out/kelv" --root "$dir/root" printer add Suite --driver-dir "$out" --model "$out/KVC5500.DDD" >/dev/null
  while IFS= read -r page; do
    ref="$suite/$page-ref.png"
    size=$(od -An -tu1 -j16 -N8 "$ref" | awk '{ printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
    w=${size% *} h=${size#* }
    copy="$work/pages/svg1.1/$page.w$n.svg"
    # The root element's width and height become the reference's size in pixels.
    W=$w H=$h perl -0pe 's{<svg\b([^>]*)>}{ my $a = $1; $a =~ s/\s(width|height)\s*=\s*("[^"]*"|\x27[^\x27]*\x27)//g;
                                            "<svg width=\"$ENV{W}\" height=\"$ENV{H}\"$a>" }e' \
      "$suite/$page.svg" > "$copy"
    set +e
    timeout 60 "$out/kelv" --root "$dir/root" print Suite "$copy" -o "$dir/job.prn" >"$dir/out" 2>"$dir/err"
    status=$?
    set -e
    # A face that stands in for one the page names is not a feature left out.
    warned=$(grep ': warning: ' "$dir/err" | grep -vc ' stands in$' || true)
    message=$(grep -v ': warning: ' "$dir/err" | head -n 1 | sed "s|$work/pages/svg1.1/||g; s|\.w$n\.svg|.svg|g" | tr '\t' ' ' || true)
    per_mille=- all=- limits=
    if [ "$status" -eq 1 ] && [ -n "$message" ]; then
      outcome=refused
    elif [ "$status" -ne 0 ]; then
      outcome="failed($status)"
    else
      set +e
      compared=$("$out/kelv" render "$dir/job.prn" -o "$dir/pages" --dpi 96 --compare "$ref" --threshold "$threshold" 2>&1)
      status=$?
      set -e
      limits=$(printf '%s\n' "$compared" | sed -n 's/^limit: //p' | paste -sd ';' -)
      # "compared: ...: D of N pixels differ by more than T; outside text E of M"
      all=$(printf '%s\n' "$compared" | awk '/^compared:/ { for (i = 1; i <= NF; ++i) if ($i == "of") { printf "%.1f", 1000 * $(i-1) / $(i+1); exit } }')
      per_mille=$(printf '%s\n' "$compared" | awk '/^compared:/ { printf "%.1f", 1000 * $(NF-2) / ($NF > 0 ? $NF : 1) }')
      if [ "$status" -ne 0 ] || [ -z "$per_mille" ]; then
        outcome=failed message="kelv render: $(printf '%s\n' "$compared" | grep -v '^limit:' | head -n 1)"
      elif awk -v p="$per_mille" -v l="$limit" 'BEGIN { exit !(p <= l) }'; then
        outcome=match
      else
        outcome=differ
        cp "$dir/pages/page-1.png" "$keep/$page.png"
        cp "$dir/pages/diff-1.png" "$keep/$page-diff.png"
      fi
      message=$(grep ': warning: ' "$dir/err" | sed 's/^kelv print: warning: //; s/^[^ ]*:[0-9][0-9]*\(:[0-9][0-9]*\)\{0,1\}: //' |
                sort -u | head -n 3 | paste -sd ';' - || true)
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$page" "$outcome" "$per_mille" "$warned" "$limits" "$message" "$all"
    rm -f "$dir/job.prn" "$copy"
  done < "$work/list.$n" > "$work/results.$n"
}

if [ $# -gt 0 ]; then printf '%s\n' "$@" > "$work/all"; else
  find "$suite" -name '*-ref.png' | sed 's|.*/||; s|-ref\.png$||' | sort |
    while read -r page; do [ -f "$suite/$page.svg" ] && echo "$page"; done > "$work/all"
fi
for n in $(seq 1 "$jobs"); do awk -v n="$n" -v j="$jobs" 'NR % j == n % j' "$work/all" > "$work/list.$n"; done
for n in $(seq 1 "$jobs"); do worker "$n" & done
wait
results="$work/results.tsv"  # page, outcome, ‰ differing outside text, warnings, render limits, message, ‰ in all
cat "$work"/results.[0-9]* | sort > "$results"

printf '%-34s %-10s %8s %8s %5s  %s\n' page outcome "‰ outside" "‰ all" warn "render limits | warnings or refusal"
awk -F'\t' '{ printf "%-34s %-10s %8s %8s %5s  %s | %s\n", $1, $2, $3, $7, $4, $5, $6 }' "$results"
echo
awk -F'\t' -v t="$threshold" -v l="$limit" '
  { n++; c[$2]++; if ($2 == "match" || $2 == "differ") { if ($4 == 0) { clean++; if ($2 == "match") clean_match++ } } }
  END {
    printf "%d pages: %d printed and compared (%d match, %d differ), %d refused, %d failed\n",
           n, c["match"] + c["differ"], c["match"], c["differ"], c["refused"], n - c["match"] - c["differ"] - c["refused"]
    printf "printed without a warning: %d, of which %d match (over %d in a channel on at most %d per mille of pixels)\n",
           clean, clean_match, t, l
  }' "$results"
cp "$results" "$keep/results.tsv"
echo "Every page: $keep/results.tsv; pictures of the pages that differ: $keep/"
awk -F'\t' '($2 == "differ" && $4 == 0) || $2 ~ /^failed/ { bad = 1 } END { exit bad }' "$results"
