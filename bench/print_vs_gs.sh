#!/usr/bin/env bash
# Prints the same text pages through `kelv print` and through Ghostscript's pxlcolor
# device (from a PDF that rsvg-convert makes of the pages), on one core, and prints the
# processor time (the median of RUNS runs of each, taken in turn, 5 unless set), peak memory
# and job size of each with their ratios (kelv / Ghostscript).
#   [RUNS=N] bench/print_vs_gs.sh [BUILD_OUT] [PAGES...]   (default: build/release/out; 1, 20, 100 and 1000 pages)
# Aims: 1, 20, 100 and 1000 pages in at most 0.35x Ghostscript's processor time and jobs at
# most its size; from 1 to 1000 pages kelv's time grows with the pages and its memory stays
# flat. Installs ghostscript and librsvg2-bin when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../build/release/out
if [ $# -gt 0 ] && [ -d "$1" ]; then
  out=$1
  shift
fi
out=$(cd "$out" && pwd)
counts=("$@")
runs=${RUNS:-5}
[ -x "$out/run_usage" ] || { echo "print_vs_gs.sh: $out/run_usage is missing: build the release preset" >&2; exit 1; }
[ ${#counts[@]} -gt 0 ] || counts=(1 20 100 1000)
if ! command -v gs >/dev/null || ! command -v rsvg-convert >/dev/null; then
  apt-get install -y --no-install-recommends ghostscript librsvg2-bin >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends ghostscript librsvg2-bin >/dev/null; }
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-vs-gs.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$out/kelv" --root "$work/root" printer add Bench --driver-dir "$out" --model "$out/KVC5500.DDD" >/dev/null
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work/root/c/Windows/Fonts/"

# One A4 page of 60 lines of 10-point text.
page() {
  local n=$1 y=60 line
  {
    echo '<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" viewBox="0 0 794 1123">'
    for line in $(seq 1 60); do
      echo "  <text x=\"48\" y=\"$y\" font-family=\"DejaVu Sans\" font-size=\"13\">Page $n, line $line: the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.</text>"
      y=$((y + 17))
    done
    echo '</svg>'
  } > "$work/page-$n.svg"
}

# The median of a list of numbers.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

printf '%-6s %10s %10s %8s %9s %9s %12s %12s %8s\n' pages "kelv ms" "gs ms" "cpu x" "kelv MB" "gs MB" "kelv bytes" \
  "gs bytes" "size x"
for count in "${counts[@]}"; do
  files=()
  for n in $(seq 1 "$count"); do
    [ -f "$work/page-$n.svg" ] || page "$n"
    files+=("$work/page-$n.svg")
  done
  rsvg-convert -f pdf -o "$work/doc.pdf" "${files[@]}"
  # Runs of the two alternate, so that both meet the same machine; processor time (user +
  # system, ms, on core 0) is the median of each one's runs, memory its largest peak.
  kelv_times=() gs_times=() kelv_mb=0 gs_mb=0
  for run in $(seq 1 "$runs"); do
    read -r ms mb < <("$out/run_usage" 1 0 "$out/kelv" --root "$work/root" print Bench "${files[@]}" -o "$work/kelv.prn")
    kelv_times+=("$ms")
    kelv_mb=$(awk -v a="$kelv_mb" -v b="$mb" 'BEGIN { print (b > a ? b : a) }')
    read -r ms mb < <("$out/run_usage" 1 0 gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlcolor -r600 \
      -sOutputFile="$work/gs.pxl" "$work/doc.pdf")
    gs_times+=("$ms")
    gs_mb=$(awk -v a="$gs_mb" -v b="$mb" 'BEGIN { print (b > a ? b : a) }')
  done
  kelv_cpu=$(median "${kelv_times[@]}")
  gs_cpu=$(median "${gs_times[@]}")
  kelv_size=$(stat -c %s "$work/kelv.prn")
  gs_size=$(stat -c %s "$work/gs.pxl")
  awk -v p="$count" -v k="$kelv_cpu" -v g="$gs_cpu" -v km="$kelv_mb" -v gm="$gs_mb" -v ks="$kelv_size" \
    -v gsz="$gs_size" 'BEGIN {
    printf "%-6s %10.1f %10.1f %8.2f %9.1f %9.1f %12d %12d %8.2f\n", p, k, g, (g > 0 ? k / g : 0), km, gm, ks, gsz,
      ks / gsz }'
done
