#!/bin/sh
# Enterprise objects for the test agent (snmpd "pass" protocol): -g OID gets,
# -n OID gets the next object, -s is refused as not writable.
base=.1.3.6.1.4.1.99999.1
long=$(printf 'L%.0s' $(seq 1 200))
value() {
  case "$1" in
    $base.1.0) echo "$base.1.0"; echo string; echo "KELV-MFP 9000" ;;
    $base.2.0) echo "$base.2.0"; echo integer; echo 42 ;;
    $base.3.0) echo "$base.3.0"; echo counter64; echo 4294967296 ;;
    $base.4.0) echo "$base.4.0"; echo ipaddress; echo 10.0.0.1 ;;
    $base.5.0) echo "$base.5.0"; echo string; echo "$long" ;;
    *) return 1 ;;
  esac
}
case "$1" in
  -g) value "$2" || echo NONE ;;
  -n)
    for o in 1 2 3 4 5; do
      candidate=$base.$o.0
      # The first object after the one asked for, in OID order.
      if [ "$(printf '%s\n%s\n' "$2" "$candidate" | sort -t. -k1,1n -k2,2n -k3,3n -k4,4n -k5,5n -k6,6n -k7,7n -k8,8n -k9,9n -k10,10n -k11,11n -k12,12n | head -n1)" = "$2" ] && [ "$2" != "$candidate" ]; then
        value "$candidate"; exit 0
      fi
    done
    echo NONE ;;
  -s) echo not-writable ;;
esac
