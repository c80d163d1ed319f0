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
echo "== kelv settings \"Kelv Demo\" --set 14=0x04B004B0 --set 270=2   (1200 x 1200 dpi, then colour: a conflict)"
kelv settings "Kelv Demo" --set 14=0x04B004B0 --set 270=2
# Three SVG pages, the second in landscape through its own kelv:set, printed through the
# printer's device context as an application would.
cat > "$root/page1.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm">
  <rect x="48" y="48" width="480" height="96" fill="#1a5fb4"/>
  <rect x="48" y="192" width="240" height="240" fill="#e01b24"/>
</svg>
SVG
cat > "$root/page2.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" xmlns:kelv="urn:kelv" kelv:set="7=2">
  <rect x="96" y="96" width="720" height="48" fill="black"/>
</svg>
SVG
cat > "$root/page3.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg">
  <rect x="48" y="48" width="96" height="96" fill="#2ec27e"/>
</svg>
SVG
echo "== kelv print \"Kelv Demo\" page1.svg page2.svg page3.svg -o print.prn --set 8=9 --set 19=A4 --show-device"
kelv print "Kelv Demo" "$root/page1.svg" "$root/page2.svg" "$root/page3.svg" -o "$root/print.prn" \
  --set 8=9 --set 19=A4 --show-device
# The job just printed, kept as a stored print file, sent again as a job of its own with
# a fresh job header.
echo "== kelv print \"Kelv Demo\" --resend print.prn"
kelv print "Kelv Demo" --resend "$root/print.prn"
# A five-page document printed as whole KORVA jobs: duplex, 2-up and two copies; then
# the same pages as a booklet. `kelv dump` lists each job (comments left out here).
for n in 1 2 3 4 5; do
  cat > "$root/doc$n.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm">
  <rect x="$((48 * n))" y="48" width="480" height="96" fill="#1a5fb4"/>
</svg>
SVG
done
doc=("$root"/doc1.svg "$root"/doc2.svg "$root"/doc3.svg "$root"/doc4.svg "$root"/doc5.svg)
echo "== kelv print \"Kelv Demo\" doc1..5.svg -o duplex.prn --set 16=2 --set 295=2 --set 12=2   (duplex, 2-up, 2 copies)"
kelv print "Kelv Demo" "${doc[@]}" -o "$root/duplex.prn" --set 16=2 --set 295=2 --set 12=2
echo "== kelv dump duplex.prn"
kelv dump "$root/duplex.prn" | grep -v '  EP '
echo "== kelv print \"Kelv Demo\" doc1..5.svg -o booklet.prn --set 321=2   (a booklet)"
kelv print "Kelv Demo" "${doc[@]}" -o "$root/booklet.prn" --set 321=2
echo "== kelv dump booklet.prn"
kelv dump "$root/booklet.prn" | grep -v '  EP '
echo "== kelv caps \"Kelv Demo\"   (what a print dialog asks the driver)"
kelv caps "Kelv Demo"
if [ -f /usr/share/color/icc/sRGB.icc ]; then
  echo "== kelv profile /usr/share/color/icc/sRGB.icc   (an ICC input profile as colour matching uses it)"
  kelv profile /usr/share/color/icc/sRGB.icc
fi
echo "== kelv dma \"Kelv Demo\" get 0x000E / set 0x0401 Office / get 0x0401   (settings through the settings-access API)"
kelv dma "Kelv Demo" get 0x000E
kelv dma "Kelv Demo" set 0x0401 Office
kelv dma "Kelv Demo" get 0x0401
echo "== kelv ui \"Kelv Demo\" sample --snapshot   (a property sheet through compstui, a PNG per page)"
kelv ui "Kelv Demo" sample --snapshot "$root/sheet"
echo "== kelv jobheader \"Kelv Demo\" --set 12=2 --out job.prn   (the PJL job header of two copies)"
kelv jobheader "Kelv Demo" --set 12=2 --out "$root/job.prn"
echo "== kelv dump job.prn"
kelv dump "$root/job.prn"
echo "== kelv faxcover \"Kelv Demo\" --to ... --subject ... --comment ...   (the fax cover sheet's placed texts)"
kelv faxcover "Kelv Demo" --to "0301234,Berg,Berg & Sons" --subject "Quarterly report" \
  --comment 'Figures attached.\nPlease call back.' --set 1820="Kelv Office"
# Printer management: a supported printer played by snmpsim on port 161 of a
# private network namespace (where the demo may make one), read through the TNV API.
data="$(cd "$(dirname "$0")/.." && pwd)/printmgmt/testdata/brevant.snmprec"
if command -v snmpsimd >/dev/null && unshare -n true 2>/dev/null; then
  mkdir -p "$root/snmp/data" "$root/snmp/cache"
  cp "$data" "$root/snmp/data/"
  chmod -R a+rX "$root/snmp" && chmod a+w "$root/snmp/cache" && chmod a+x "$root"
  export out root
  unshare -n bash -c '
    ip link set lo up
    user=(); [ "$(id -u)" = 0 ] && user=(--process-user=nobody --process-group=nogroup)
    snmpsimd --data-dir="$root/snmp/data" --cache-dir="$root/snmp/cache" \
      --agent-udpv4-endpoint=127.0.0.1:161 --logging-method=null "${user[@]}" >/dev/null 2>&1 &
    agent=$!
    trap "kill $agent 2>/dev/null" EXIT
    kelv() { "$out/kelv" --root "$root" "$@"; }
    for i in $(seq 50); do kelv devices --address 127.0.0.1 -c brevant --timeout 200 2>/dev/null | grep -q Brevant && break; sleep 0.2; done
    echo "== kelv devices --address 127.0.0.1 -c brevant"
    kelv devices --address 127.0.0.1 -c brevant
    echo "== kelv device 127.0.0.1 options -c brevant"
    kelv device 127.0.0.1 options -c brevant
    echo "== kelv device 127.0.0.1 status -c brevant"
    kelv device 127.0.0.1 status -c brevant
    echo "== kelv device 127.0.0.1 jobs -c brevant"
    kelv device 127.0.0.1 jobs -c brevant
    echo "== kelv device 127.0.0.1 cancel AB -c brevant"
    kelv device 127.0.0.1 cancel AB -c brevant
  '
else
  echo "== (kelv devices/device: skipped, snmpsimd or a private network namespace is not available)"
fi
