#!/usr/bin/env bash
# Prints a set of hostile SVG pages through `kelv print`, one at a time on one core, and
# draws each job that prints back with `kelv render`; per page it prints the page's size,
# whether it printed or was refused (with the first line of the message), the processor
# time and peak memory of kelv print, the job's size, and the time and peak memory of
# kelv render.
#   bench/svg_hostile.sh [BUILD_OUT] [PAGE...]   (default: build/release/out; every page)
# Aim: every page prints or is refused within 300 MB and 10 s, in kelv print and in kelv
# render, its job no larger than the bound docs/kelv-print.md states.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../build/release/out
if [ $# -gt 0 ] && [ -d "$1" ]; then
  out=$1
  shift
fi
out=$(cd "$out" && pwd)
[ -x "$out/run_usage" ] || { echo "svg_hostile.sh: $out/run_usage is missing: build the release preset" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$out/kelv" --root "$work/root" printer add Bench --driver-dir "$out" --model "$out/KVC5500.DDD" >/dev/null

mkdir -p "$work/pages" "$work/private"
python3 - "$work/pages" "$work/private" <<'EOF'
import base64, os, struct, sys, zlib
pages, private = sys.argv[1], sys.argv[2]

def write(name, text):
    with open(os.path.join(pages, name), "w") as f:
        f.write(text)

def png(width, height, level):
    raw = bytearray()
    row = bytes((x * 7 + 13) % 251 for x in range(width * 3))
    for y in range(height):
        raw += b"\0" + row[y % 3:] + row[:y % 3]
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), level)) + chunk(b"IEND", b""))

rects = lambda n: "".join("<rect x='%d' y='%d' width='3' height='3'/>\n" % (i % 700, i // 700 * 4) for i in range(n))
decls = lambda n: " ".join("fill:#%06x;" % i for i in range(n))
write("css-20000-rects.svg", "<svg><style>rect{%s}</style>\n%s</svg>\n" % (decls(1000), rects(20000)))
write("css-1000-selectors.svg",
      "<svg><style>%s{%s}</style>\n%s</svg>\n" % (",".join("rect.c%d" % i for i in range(1000)), decls(1000),
                                                  "".join("<rect class='c%d' width='3' height='3'/>\n" % i for i in range(1000))))
write("css-6M-declarations.svg", "<svg><style>rect{%s}</style><rect width='9' height='9'/></svg>\n" % ("fill:red;" * 6000000))
write("clips-nested-20000.svg",
      "<svg><clipPath id='a'><circle cx='400' cy='400' r='390'/></clipPath>"
      "<clipPath id='b'><circle cx='300' cy='300' r='290'/></clipPath>\n"
      "<g clip-path='url(#a)'><g clip-path='url(#b)'>\n%s</g></g></svg>\n" % rects(20000))
write("data-uri-garbage-62MB.svg",
      "<svg><image width='100' height='100' href='data:image/png;base64,%s'/></svg>\n" % ("QUFB" * (62000000 // 4)))
picture = png(4000, 3600, 0)
write("data-uri-png-43MB.svg",
      "<svg><image width='700' height='630' href='data:image/png;base64,%s'/></svg>\n" % base64.b64encode(picture).decode())
with open(os.path.join(private, "scan.png"), "wb") as f:
    f.write(png(64, 64, 9))
write("picture-elsewhere.svg",
      "<svg><image width='100' height='100' href='%s/scan.png'/>"
      "<image y='100' width='100' height='100' href='../private/scan.png'/>"
      "<image y='200' width='100' height='100' href='file://%s/scan.png'/></svg>\n" % (private, private))
write("text-20000px.svg", "<svg><text x='10' y='20000' font-size='20000'>I</text></svg>\n")
write("stroke-1e12.svg", "<svg><rect width='10' height='10' stroke='black' stroke-width='1e12'/></svg>\n")
write("unknown-100000.svg", "<svg>%s</svg>\n" % ("<blink/>" * 100000))
write("rotate-1e308.svg", "<svg><rect transform='rotate(1e308)' width='10' height='10'/></svg>\n")
EOF

pages=("$@")
if [ ${#pages[@]} -eq 0 ]; then
  for p in "$work"/pages/*.svg; do pages+=("$(basename "$p" .svg)"); done
fi
printf '%-26s %9s  %-8s %9s %8s %11s %9s %8s  %s\n' page bytes result print-ms MB job-bytes render-ms MB message
for name in "${pages[@]}"; do
  page=$work/pages/$name.svg
  job=$work/$name.prn
  # sh waits for kelv, so its peak is kelv's; a refusal is a result, not a failure.
  read -r ms mb < <("$out/run_usage" 1 0 sh -c 'log=$1; shift; "$@" >"$log" 2>&1 || true' sh "$work/log" \
    "$out/kelv" --root "$work/root" print Bench "$page" -o "$job")
  message=$(head -1 "$work/log" | cut -c1-100)
  if [ -s "$job" ]; then
    result=printed
    job_bytes=$(stat -c %s "$job")
    read -r rms rmb < <("$out/run_usage" 1 0 sh -c '"$@" >/dev/null 2>&1 || true' sh \
      "$out/kelv" render "$job" -o "$work/render-$name" --dpi 96)
  else
    result=refused job_bytes=- rms=- rmb=-
  fi
  printf '%-26s %9s  %-8s %9s %8s %11s %9s %8s  %s\n' "$name" "$(stat -c %s "$page")" "$result" "$ms" "$mb" \
    "$job_bytes" "$rms" "$rmb" "${message#"$work/pages/"}"
  rm -rf "$job" "$work/render-$name"
done
