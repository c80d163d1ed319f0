#!/usr/bin/env bash
# One A4 page of 60 lines of 10-point text in DejaVu Sans, as SVG on standard output: the
# text page of bench/print_vs_gs.sh and of the release build's training prints.
#   scripts/text-page.sh N   (N, the page's number, heads each line)
set -euo pipefail
case "${1:-}" in -h | --help) echo "usage: scripts/text-page.sh N   (an SVG text page numbered N on standard output)"; exit 0 ;; esac
[ $# -eq 1 ] || { echo "usage: scripts/text-page.sh N" >&2; exit 2; }
n=$1
y=60
echo '<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" viewBox="0 0 794 1123">'
for line in $(seq 1 60); do
  echo "  <text x=\"48\" y=\"$y\" font-family=\"DejaVu Sans\" font-size=\"13\">Page $n, line $line: the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.</text>"
  y=$((y + 17))
done
echo '</svg>'
