#!/usr/bin/env bash
# Prints the same text pages through `kelv print` and through Ghostscript's pxlcolor
# device (from a PDF that rsvg-convert makes of the pages), on one core, and prints the
# processor time and job size of each with their ratios (kelv / Ghostscript).
#   bench/print_vs_gs.sh [BUILD_OUT] [PAGES...]   (default: build/release/out, 1 and 100 pages)
# Aims: 100 pages in at most 0.5x Ghostscript's processor time and a job at most 1.5x its
# size; a one-page job under 100 KB. Installs ghostscript and librsvg2-bin when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "${1:-$here/../build/release/out}" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 100)
if ! command -v gs >/dev/null || ! command -v rsvg-convert >/dev/null; then
  apt-get install -y ghostscript librsvg2-bin >/dev/null || { apt-get update >/dev/null && apt-get install -y ghostscript librsvg2-bin >/dev/null; }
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

# Processor time (user + system, seconds) of a command run on core 0.
cpu() {
  local TIMEFORMAT='%U %S'
  { time taskset -c 0 "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }'
}

printf '%-6s %10s %10s %8s %12s %12s %8s\n' pages "kelv s" "gs s" "cpu x" "kelv bytes" "gs bytes" "size x"
for count in "${counts[@]}"; do
  files=()
  for n in $(seq 1 "$count"); do
    [ -f "$work/page-$n.svg" ] || page "$n"
    files+=("$work/page-$n.svg")
  done
  rsvg-convert -f pdf -o "$work/doc.pdf" "${files[@]}"
  kelv_cpu=$(cpu "$out/kelv" --root "$work/root" print Bench "${files[@]}" -o "$work/kelv.prn")
  gs_cpu=$(cpu gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlcolor -r600 -sOutputFile="$work/gs.pxl" "$work/doc.pdf")
  kelv_size=$(stat -c %s "$work/kelv.prn")
  gs_size=$(stat -c %s "$work/gs.pxl")
  awk -v p="$count" -v k="$kelv_cpu" -v g="$gs_cpu" -v ks="$kelv_size" -v gsz="$gs_size" 'BEGIN {
    printf "%-6s %10.2f %10.2f %8.2f %12d %12d %8.2f\n", p, k, g, (g > 0 ? k / g : 0), ks, gsz, ks / gsz }'
done
