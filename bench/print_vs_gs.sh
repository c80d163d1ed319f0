#!/usr/bin/env bash
# Prints the same text pages through `kelv print` and through Ghostscript's pxlcolor
# device (from a PDF that rsvg-convert makes of the pages), on one core, and prints the
# processor time (the median of RUNS runs of each, taken in turn, 5 unless set), peak memory
# and job size of each with their ratios (kelv / Ghostscript).
#   [RUNS=N] bench/print_vs_gs.sh [BUILD_OUT] [PAGES...]   (default: build/release/out; 1, 20, 100 and 1000 pages)
# A PAGES of `photo` prints the photo page instead: a 3000 x 2000 picture (18 MB of samples,
# a smooth scene with noise, as a camera gives) over most of an A4 page with a line of text,
# the picture a PNG file and the printer's default band compression (none: the image goes
# uncompressed); `photo-jpeg` the same page with the picture a JPEG file and JPEG band
# compression (item 330 = 2).
# Aims: 1, 20, 100 and 1000 pages in at most 0.20x Ghostscript's processor time on a quiet
# machine (0.30x at load 8 or more) and jobs at most its size; from 1 to 1000 pages kelv's time grows with the pages and its memory stays
# flat; the photo page in at most 0.10x, within Ghostscript's peak memory. Installs
# ghostscript, librsvg2-bin and (for the photo page) libjpeg-turbo-progs when missing.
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
packages=()
command -v gs >/dev/null || packages+=(ghostscript)
command -v rsvg-convert >/dev/null || packages+=(librsvg2-bin)
case " ${counts[*]} " in *" photo"*) command -v cjpeg >/dev/null || packages+=(libjpeg-turbo-progs) ;; esac
if [ ${#packages[@]} -gt 0 ]; then
  apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null; }
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-vs-gs.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$out/kelv" --root "$work/root" printer add Bench --driver-dir "$out" --model "$out/KVC5500.DDD" >/dev/null
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work/root/c/Windows/Fonts/"

# One A4 page of 60 lines of 10-point text.
page() { "$here/../scripts/text-page.sh" "$1" > "$work/page-$1.svg"; }

# The photo page with its picture as a PNG ($1 = png) or JPEG ($1 = jpg) file beside it.
photo_page() {
  local kind=$1
  if [ ! -f "$work/photo.ppm" ]; then
    # A 3000 x 2000 picture: gradients in red, green and blue with the low bits of each
    # sample scrambled, as a camera's noise does.
    python3 - "$work/photo" <<'PY'
import random, struct, sys, zlib
w, h = 3000, 2000
rng = random.Random(1)
noise = [rng.getrandbits(8 * w * 3) & int.from_bytes(b"\x0f" * (w * 3), "little") for _ in range(7)]
red = bytes(x * 255 // w for x in range(w))
blue = bytes((x * 255) // (w + h) for x in range(w + h))
rows = []
for y in range(h):
    row = bytearray(w * 3)
    row[0::3] = red
    row[1::3] = bytes([y * 255 // h]) * w
    row[2::3] = blue[y:y + w]
    rows.append((int.from_bytes(row, "little") ^ noise[y % 7]).to_bytes(w * 3, "little"))
with open(sys.argv[1] + ".ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.writelines(rows)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1] + ".png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows), 6)) + chunk(b"IEND", b""))
PY
    cjpeg -quality 90 "$work/photo.ppm" > "$work/photo.jpg"
  fi
  cat > "$work/photo-$kind.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="210mm" height="297mm" viewBox="0 0 794 1123">
  <image x="40" y="60" width="714" height="476" xlink:href="photo.$kind"/>
  <text x="48" y="600" font-family="DejaVu Sans" font-size="13">A photo page: a 3000 x 2000 picture.</text>
</svg>
SVG
}

# The median of a list of numbers.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

printf '%-10s %10s %10s %8s %9s %9s %12s %12s %8s\n' pages "kelv ms" "gs ms" "cpu x" "kelv MB" "gs MB" "kelv bytes" \
  "gs bytes" "size x"
for count in "${counts[@]}"; do
  files=() settings=()
  case $count in
    photo) photo_page png; files=("$work/photo-png.svg") ;;
    photo-jpeg) photo_page jpg; files=("$work/photo-jpg.svg") settings=(--set 330=2) ;;
    *)
      for n in $(seq 1 "$count"); do
        [ -f "$work/page-$n.svg" ] || page "$n"
        files+=("$work/page-$n.svg")
      done ;;
  esac
  rsvg-convert -f pdf -o "$work/doc.pdf" "${files[@]}"
  # Runs of the two alternate, so that both meet the same machine; processor time (user +
  # system, ms, on core 0) is the median of each one's runs, memory its largest peak.
  kelv_times=() gs_times=() kelv_mb=0 gs_mb=0
  for run in $(seq 1 "$runs"); do
    read -r ms mb < <("$out/run_usage" 1 0 "$out/kelv" --root "$work/root" print Bench "${files[@]}" "${settings[@]}" -o "$work/kelv.prn")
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
    printf "%-10s %10.1f %10.1f %8.2f %9.1f %9.1f %12d %12d %8.2f\n", p, k, g, (g > 0 ? k / g : 0), km, gm, ks, gsz,
      ks / gsz }'
done
