#!/usr/bin/env bash
# The main job: installs the sample printer in a fresh root and shows it.
set -euo pipefail
out=$(cd "$1" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/kelv-demo.XXXXXX")
trap 'rm -rf "$root"' EXIT
kelv() { "$out/kelv" --root "$root" "$@"; }
echo "== kelv printer add \"Kelv Demo\""
kelv printer add "Kelv Demo" --driver-dir "$out"
echo "== kelv printer list"
kelv printer list
