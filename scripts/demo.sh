#!/usr/bin/env bash
# The main job: installs the sample printer in a fresh root and shows what the
# driver knows of it.
set -euo pipefail
out=$(cd "$1" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/kelv-demo.XXXXXX")
trap 'rm -rf "$root"' EXIT
kelv() { "$out/kelv" --root "$root" "$@"; }
echo "== kelv printer add \"Kelv Demo\" --model KVC5500.DDD"
kelv printer add "Kelv Demo" --driver-dir "$out" --model "$out/KVC5500.DDD"
echo "== kelv printer list"
kelv printer list
echo "== kelv settings \"Kelv Demo\""
kelv settings "Kelv Demo"
echo "== kelv settings \"Kelv Demo\" --set 20=1200 --set 270=1   (1200 dpi, then colour: a conflict)"
kelv settings "Kelv Demo" --set 20=1200 --set 270=1
echo "== kelv caps \"Kelv Demo\"   (what a print dialog asks the driver)"
kelv caps "Kelv Demo"
